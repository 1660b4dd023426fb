// The page's own crash reports: one POST per uncaught error or unhandled rejection, cut to size,
// and never a trouble of their own.
import { test } from "node:test";
import assert from "node:assert/strict";
import { view, settled, TELEMETRY_URL, useBrowser } from "./harness.mjs";

const PLAN = {
  status: [{ value: "disconnected" }],
  servers: [{ value: [{ id: "ams-1", name: "", city: "Amsterdam", countryCode: "NL" }] }],
};

const open = useBrowser();

// Opens the page, sets off one crash with `trigger` (run in the page) and returns what was sent.
async function crash(trigger, options = {}) {
  const p = await open({ plan: PLAN, ...options });
  try {
    await settled(p.page);
    const before = await view(p.page);
    await p.page.evaluate(trigger);
    await p.page.waitForFunction(() => window.__fake.fetches.length >= 1);
    await p.waitForFetchDone(1, "sent");
    const fetches = await p.fetches();
    assert.equal(fetches.length, 1, "exactly one request");
    assert.equal(fetches[0].url, TELEMETRY_URL);
    assert.deepEqual(p.strays, []);
    assert.equal(p.reports.length, 1);
    return { report: p.reports[0], fetches, before, after: await view(p.page), events: await p.pageEvents() };
  } finally {
    await p.close();
  }
}

const body = (report) => JSON.parse(report.body);

test("an uncaught error sends one POST with platform, appVersion, message and detail in order", async () => {
  const { report } = await crash(() => setTimeout(() => { throw new Error("boom"); }));
  assert.equal(report.method, "POST");
  assert.equal(report.headers["content-type"], "application/json");
  const sent = body(report);
  assert.deepEqual(Object.keys(sent), ["platform", "appVersion", "message", "detail"]);
  assert.equal(sent.platform, "other");
  assert.equal(sent.appVersion, "0.1.1");
  assert.equal(sent.message, "Uncaught Error: boom");
  assert.match(sent.detail, /^Error: boom\n\s+at /);
  assert.equal(report.body, JSON.stringify(sent), "compact JSON");
});

test("messages and details of errors and rejections", async () => {
  const cases = [
    { name: "error event without message or error", trigger: () => window.dispatchEvent(new ErrorEvent("error", { message: "" })), message: "Unknown error", detail: "" },
    { name: "error event with an error lacking a stack", trigger: () => window.dispatchEvent(new ErrorEvent("error", { message: "odd", error: { stack: "" } })), message: "odd", detail: "" },
    { name: "rejected Error", trigger: () => { Promise.reject(new Error("nope")); }, message: "nope", detail: /^Error: nope\n\s+at / },
    { name: "rejected Error without message", trigger: () => { Promise.reject(new TypeError("")); }, message: "TypeError", detail: /^TypeError\n\s+at / },
    { name: "rejected string", trigger: () => { Promise.reject("plain reason"); }, message: "plain reason", detail: "" },
    { name: "rejected empty string", trigger: () => { Promise.reject(""); }, message: "Unknown error", detail: "" },
    { name: "rejected undefined", trigger: () => { Promise.reject(undefined); }, message: "undefined", detail: "" },
    { name: "rejected object with message and stack", trigger: () => { Promise.reject({ message: "m", stack: "s" }); }, message: "m", detail: "s" },
  ];
  for (const c of cases) {
    const sent = body((await crash(c.trigger)).report);
    assert.equal(sent.message, c.message, c.name);
    if (c.detail instanceof RegExp) assert.match(sent.detail, c.detail, c.name);
    else assert.equal(sent.detail, c.detail, c.name);
  }
});

test("message cut to 1000 and detail to 8000 UTF-16 code units", async () => {
  // A leading "a" makes unit 1000 the first half of a surrogate pair: a cut by code points would
  // end elsewhere.
  const { report } = await crash(() => {
    const message = "a" + "😀".repeat(750);
    window.dispatchEvent(new ErrorEvent("error", { message, error: { stack: "b" + "😀".repeat(4500) } }));
  });
  const sent = body(report);
  assert.equal(sent.message.length, 1000);
  assert.equal(sent.message, ("a" + "😀".repeat(750)).slice(0, 1000));
  assert.equal(sent.detail.length, 8000);
  assert.equal(sent.detail, ("b" + "😀".repeat(4500)).slice(0, 8000));

  const short = body((await crash(() => window.dispatchEvent(new ErrorEvent("error", { message: "x".repeat(1000), error: { stack: "y".repeat(8000) } })))).report);
  assert.equal(short.message, "x".repeat(1000));
  assert.equal(short.detail, "y".repeat(8000));
});

test("the platform comes from the user agent, mac before windows", async () => {
  const cases = [
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)", "mac"],
    ["Mozilla/5.0 (Macintosh; Darwin) AppleWebKit/605.1.15", "mac"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)", "other"],
  ];
  for (const [userAgent, platform] of cases) {
    const { report } = await crash(() => window.dispatchEvent(new ErrorEvent("error", { message: "x" })), { userAgent });
    assert.equal(body(report).platform, platform, userAgent);
  }
});

test("a report that cannot be sent changes nothing and sets off no further report", async () => {
  const cases = [
    { trigger: () => setTimeout(() => { throw new Error("boom"); }), errors: 1, rejections: 0 },
    { trigger: () => { Promise.reject("lost"); }, errors: 0, rejections: 1 },
  ];
  for (const { trigger, errors, rejections } of cases) {
    const result = await crash(trigger, { telemetry: "fail" });
    assert.equal(result.fetches[0].failed, true);
    assert.deepEqual(result.after, result.before);
    // Only the triggering event: the failed request raises neither an error nor a rejection.
    assert.deepEqual({ errors: result.events.errors.length, rejections: result.events.rejections.length }, { errors, rejections });
  }
});
