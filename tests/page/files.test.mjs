// The page files as bytes: CRLF line ends (the embedded assets are these exact bytes), and the
// crash-report host kept equal to the native default API host.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { SRC_DIR } from "./harness.mjs";

const ROOT = join(SRC_DIR, "..");

test("the three page files end every line with CRLF", async () => {
  for (const name of ["index.html", "main.js", "styles.css"]) {
    const text = (await readFile(join(SRC_DIR, name))).toString("latin1");
    assert.ok(text.endsWith("\r\n"), name + " ends with CRLF");
    assert.equal(text.split("\n").length, text.split("\r\n").length, name + " has no bare LF");
    assert.equal(text.split("\r").length, text.split("\r\n").length, name + " has no bare CR");
  }
});

test("TELEMETRY_URL is /telemetry/crash on the host of the native DEFAULT_API_BASE_URL", async () => {
  const script = await readFile(join(SRC_DIR, "main.js"), "utf8");
  const header = await readFile(join(ROOT, "native", "src", "api", "api.h"), "utf8");
  const telemetry = script.match(/^const TELEMETRY_URL = "([^"]+)";\r$/m);
  const base = header.match(/^inline constexpr std::string_view DEFAULT_API_BASE_URL = "([^"]+)";$/m);
  assert.ok(telemetry, "TELEMETRY_URL in main.js");
  assert.ok(base, "DEFAULT_API_BASE_URL in api.h");
  const page = new URL(telemetry[1]);
  const native = new URL(base[1]);
  assert.equal(page.protocol, "https:");
  assert.equal(page.host, native.host);
  assert.equal(page.pathname, "/telemetry/crash");
  assert.equal(page.search, "");
});
