// Serves src/ on 127.0.0.1, drives it in Debian's Chromium with a fake shell bridge, and catches
// every request bound off the machine (crash reports, IP lookup) before it leaves.
import { createServer } from "node:http";
import { before, after } from "node:test";
import { readFile, mkdir } from "node:fs/promises";
import { join, dirname, extname } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const SRC_DIR = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "src");
export const TELEMETRY_URL = "https://api.zeridiza.example/telemetry/crash";
const IP_ECHO_PREFIX = "https://api.ipify.org/";

const PROXY_VARS = ["http_proxy", "https_proxy", "all_proxy", "no_proxy"].flatMap((v) => [v, v.toUpperCase()]);
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8" };

export async function startServer() {
  const server = createServer(async (req, res) => {
    const name = new URL(req.url, "http://127.0.0.1").pathname.slice(1) || "index.html";
    try {
      if (!/^[a-z]+\.(html|js|css)$/.test(name)) throw new Error("not an asset");
      const body = await readFile(join(SRC_DIR, name));
      res.writeHead(200, { "content-type": TYPES[extname(name)], "cache-control": "no-store" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, origin: "http://127.0.0.1:" + server.address().port };
}

export async function launchBrowser() {
  const env = { ...process.env };
  for (const v of PROXY_VARS) delete env[v];
  // launch() gives the browser a fresh profile folder of its own and removes it afterwards.
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    env,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// The fake bridge, run in the page before main.js. `plan` maps a command to a queue of answers:
// {value}, {reject} or {hold}; the last answer repeats. A held call waits for settle(i, answer).
function installFakeBridge(plan) {
  const calls = [];
  const queues = Object.fromEntries(Object.entries(plan).map(([k, v]) => [k, [...v]]));
  const answerFor = (cmd) => {
    const q = queues[cmd] || [{ reject: "Command " + cmd + " not found" }];
    return q.length > 1 ? q.shift() : q[0];
  };
  const settle = (i, answer) => {
    const call = calls[i];
    if (call.settled) throw new Error("call " + i + " settled twice");
    call.settled = true;
    if ("reject" in answer) call.rejectFn(answer.reject);
    else call.resolveFn(structuredClone(answer.value));
  };
  // Every outside request of the page, with when it has run its course: a failed fetch, or the
  // body read by json() (the IP lookup); a crash report's answer is never read.
  const fetches = [];
  const realFetch = window.fetch;
  window.fetch = function (...args) {
    const entry = { url: String(args[0]), failed: false, fetched: false, read: false };
    fetches.push(entry);
    // Mirrors rather than chains, so a rejection the page leaves unhandled stays unhandled.
    const watch = (promise, onValue, onFailure) =>
      new Promise((resolve, reject) =>
        promise.then(
          (value) => {
            onValue(value);
            resolve(value);
          },
          (error) => {
            onFailure();
            reject(error);
          },
        ),
      );
    return watch(
      realFetch.apply(this, args),
      (res) => {
        entry.fetched = true;
        const json = res.json;
        res.json = function () {
          const done = () => (entry.read = true);
          return watch(json.call(this), done, done);
        };
      },
      () => (entry.failed = true),
    );
  };
  const pageEvents = { rejections: [], errors: [] };
  window.addEventListener("unhandledrejection", (e) => pageEvents.rejections.push(String(e.reason)));
  window.addEventListener("error", (e) => pageEvents.errors.push(e.message));
  window.__fake = {
    calls,
    pageEvents,
    fetches,
    settle,
    log: () => calls.map(({ cmd, args, pendingAtCall, settled }) => ({ cmd, args, pendingAtCall, settled })),
  };
  window.__SHELL__ = {
    core: {
      invoke(cmd, args) {
        return new Promise((resolveFn, rejectFn) => {
          const pendingAtCall = calls.filter((c) => !c.settled).length;
          const call = { cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)), pendingAtCall, settled: false, resolveFn, rejectFn };
          calls.push(call);
          const answer = answerFor(cmd);
          if (!answer.hold) settle(calls.length - 1, answer);
        });
      },
    },
  };
}

// One page at 420 x 680 with its own fake bridge and request log. `ip` answers the IP lookup:
// {body} (JSON text), {abort: true}, or {body, hold: true} (answered on releaseIp()).
// Serves src/ and launches one browser for the tests of the calling file; the function it
// returns opens the page in that browser.
export function useBrowser() {
  let server, origin, browser;
  before(async () => {
    ({ server, origin } = await startServer());
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });
  return (options) => openPage(browser, origin, options);
}

export async function openPage(browser, origin, { plan = {}, ip = { body: '{"ip":"203.0.113.7"}' }, telemetry = "ok", userAgent, blockScript = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 420, height: 680 }, userAgent });
  const reports = [];
  const ipLookups = [];
  const strays = [];
  const heldIp = [];
  await context.route("**/*", async (route) => {
    const request = route.request();
    const url = request.url();
    if (url.startsWith(origin + "/")) {
      if (blockScript && url.endsWith("/main.js")) return route.abort();
      return route.continue();
    }
    if (url === TELEMETRY_URL) {
      reports.push({ method: request.method(), headers: await request.allHeaders(), body: request.postData() });
      if (telemetry === "fail") return route.abort("internetdisconnected");
      return route.fulfill({ status: 204, headers: { "access-control-allow-origin": "*" } });
    }
    if (url.startsWith(IP_ECHO_PREFIX)) {
      ipLookups.push({ method: request.method(), url });
      if (ip.abort) return route.abort("internetdisconnected");
      if (ip.hold) await new Promise((resolve) => heldIp.push(resolve));
      return route.fulfill({ status: 200, headers: { "content-type": "application/json", "access-control-allow-origin": "*" }, body: ip.body });
    }
    strays.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  await page.addInitScript(installFakeBridge, plan);
  await page.goto(origin + "/index.html");
  return {
    page,
    context,
    reports,
    ipLookups,
    strays,
    calls: () => page.evaluate(() => window.__fake.log()),
    pageEvents: () => page.evaluate(() => window.__fake.pageEvents),
    fetches: () => page.evaluate(() => window.__fake.fetches),
    // Waits until the n-th outside request has run its course ("read": its body read or the
    // request failed; "sent": answered or failed) and the page has handled the outcome.
    waitForFetchDone: async (n, mode = "read") => {
      await page.waitForFunction(([k, m]) => {
        const f = window.__fake.fetches[k - 1];
        return f && (f.failed || (m === "read" ? f.read : f.fetched));
      }, [n, mode]);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
    },
    waitForCalls: (n) => page.waitForFunction((k) => window.__fake.calls.length >= k, n),
    ipLookupHeld: () => heldIp.length > 0,
    releaseIp: () => heldIp.shift()(),
    settle: (i, answer) => page.evaluate(([k, a]) => window.__fake.settle(k, a), [i, answer]),
    close: () => context.close(),
  };
}

// What the page shows, in one read.
export function view(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = (el) => el.getClientRects().length > 0;
    return {
      power: $("power").textContent,
      on: $("power").classList.contains("on"),
      disabled: $("power").disabled,
      status: $("status").textContent,
      detail: $("detail").textContent,
      error: $("error").textContent,
      retry: shown($("retry")),
      field: shown($("serverField")),
      options: [...$("server").options].map((o) => ({ value: o.value, text: o.text, disabled: o.disabled })),
      selected: $("server").selectedIndex,
    };
  });
}

// Waits until every call so far is answered and the page has drawn the outcome.
export async function settled(page) {
  await page.waitForFunction(() => window.__fake.calls.every((c) => c.settled));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
}

export async function waitUntil(check, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 10));
  }
}

export async function screenshot(page, name) {
  const dir = process.env.PAGE_SCREENSHOT_DIR;
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  await page.screenshot({ path: join(dir, name + ".png"), animations: "disabled" });
}
