// main.js against a fake bridge: start-up, the location list, the power button, errors, the IP
// lookup and crash reports.
import { test } from "node:test";
import assert from "node:assert/strict";
import { view, settled, screenshot, waitUntil, useBrowser } from "./harness.mjs";

const SERVERS = [
  { id: "ams-1", name: "Amsterdam One", city: "Amsterdam", countryCode: "NL" },
  { id: "fra-1", name: "Frankfurt", city: "", countryCode: "DE" },
];
const OK = {
  status: [{ value: "disconnected" }],
  servers: [{ value: SERVERS }],
};
const CONNECTED = "Connected — you're protected";

const open = useBrowser();

async function withPage(options, body) {
  const p = await open(options);
  try {
    await body(p);
    assert.deepEqual(p.strays, [], "no request may leave the machine");
  } finally {
    await p.close();
  }
}

const click = (page, id) => page.evaluate((i) => document.getElementById(i).click(), id);

test("start asks status, then servers once status has answered, and builds the list", async () => {
  const plan = { ...OK, status: [{ hold: true }] };
  await withPage({ plan }, async (p) => {
    await p.waitForCalls(1);
    assert.deepEqual(await p.calls(), [{ cmd: "status", args: null, pendingAtCall: 0, settled: false }]);
    const loading = await view(p.page);
    assert.equal(loading.status, "Loading…");
    assert.equal(loading.disabled, true);
    await screenshot(p.page, "loading");

    await p.settle(0, { value: "disconnected" });
    await settled(p.page);
    assert.deepEqual(
      (await p.calls()).map(({ cmd, args, pendingAtCall }) => ({ cmd, args, pendingAtCall })),
      [
        { cmd: "status", args: null, pendingAtCall: 0 },
        { cmd: "servers", args: null, pendingAtCall: 0 },
      ],
    );
    assert.deepEqual(await view(p.page), {
      power: "CONNECT",
      on: false,
      disabled: false,
      status: "Not connected",
      detail: "",
      error: "",
      retry: false,
      field: true,
      options: [
        { value: "ams-1", text: "Amsterdam (NL)", disabled: false },
        { value: "fra-1", text: "Frankfurt (DE)", disabled: false },
      ],
      selected: 0,
    });
    assert.equal(p.ipLookups.length, 0);
    await screenshot(p.page, "not-connected");
  });
});

test("each location shows its city, else name, else id, with the country code; texts stay text", async () => {
  const servers = [
    { id: "a", name: "Alpha", city: "Athens", countryCode: "GR" },
    { id: "b", name: "Bravo", city: "", countryCode: "BE" },
    { id: "c", name: "", city: "", countryCode: "" },
    { id: '"><img src=x onerror="window.__hit=1">', name: "", city: "<b>Bold</b>", countryCode: "<i>X</i>" },
  ];
  await withPage({ plan: { ...OK, servers: [{ value: servers }] } }, async (p) => {
    await settled(p.page);
    const v = await view(p.page);
    assert.deepEqual(v.options, [
      { value: "a", text: "Athens (GR)", disabled: false },
      { value: "b", text: "Bravo (BE)", disabled: false },
      { value: "c", text: "c ()", disabled: false },
      { value: servers[3].id, text: "<b>Bold</b> (<i>X</i>)", disabled: false },
    ]);
    assert.equal(v.selected, 0);
    const markup = await p.page.evaluate(() => ({
      elements: document.querySelectorAll("#server *").length,
      img: document.querySelectorAll("img, b, i").length,
      hit: window.__hit,
    }));
    assert.deepEqual(markup, { elements: 4, img: 0, hit: undefined });
  });
});

test("a list of 200,000 locations is shown whole, with its first chosen", async () => {
  // Past the arguments one call may take in Chromium (about 125,000; WebKitGTK takes about
  // 640,000); the page's style work for each option makes a far longer list slow to test.
  const count = 200_000;
  await withPage({ plan: { ...OK, servers: [{ hold: true }] } }, async (p) => {
    await p.waitForCalls(2);
    // Made in the page: handing the records through the test's channel would be slow.
    await p.page.evaluate((n) => {
      const servers = Array.from({ length: n }, (_, i) => ({ id: "s" + i, name: "", city: "City " + i, countryCode: "XX" }));
      window.__fake.settle(1, { value: servers });
    }, count);
    await settled(p.page);
    const shown = await p.page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      const options = $("server").options;
      return {
        error: $("error").textContent,
        length: options.length,
        first: options[0]?.text,
        last: options[options.length - 1]?.value,
        selected: $("server").selectedIndex,
        disabled: $("power").disabled,
        field: $("serverField").getClientRects().length > 0,
      };
    });
    assert.deepEqual(shown, { error: "", length: count, first: "City 0 (XX)", last: "s" + (count - 1), selected: 0, disabled: false, field: true });
  });
});

test("render: button text, class, status line and the disabled rule for each state", async () => {
  const rows = [
    { name: "idle, not connected", status: "disconnected", hold: null, power: "CONNECT", on: false, line: "Not connected", disabled: false },
    { name: "status other than connected", status: "Connected", hold: null, power: "CONNECT", on: false, line: "Not connected", disabled: false },
    { name: "idle, connected", status: "connected", hold: null, power: "DISCONNECT", on: true, line: CONNECTED, disabled: false },
    { name: "busy connecting", status: "disconnected", hold: "connect", power: "…", on: false, line: "Connecting… approve the prompt", disabled: true },
    { name: "busy disconnecting", status: "connected", hold: "disconnect", power: "…", on: true, line: "Disconnecting…", disabled: true },
    { name: "idle, no location", status: "disconnected", servers: [], hold: null, power: "CONNECT", on: false, line: "Not connected", disabled: true },
  ];
  for (const row of rows) {
    const plan = { status: [{ value: row.status }], servers: [{ value: row.servers ?? SERVERS }] };
    if (row.hold) plan[row.hold] = [{ hold: true }];
    await withPage({ plan }, async (p) => {
      await settled(p.page);
      if (row.hold) {
        await p.page.click("#power");
        await p.waitForCalls(3);
      }
      const v = await view(p.page);
      assert.deepEqual(
        { power: v.power, on: v.on, line: v.status, disabled: v.disabled },
        { power: row.power, on: row.on, line: row.line, disabled: row.disabled },
        row.name,
      );
    });
  }
});

test("an empty server list hides the caption and the list, without an error", async () => {
  await withPage({ plan: { ...OK, servers: [{ value: [] }] } }, async (p) => {
    await settled(p.page);
    const v = await view(p.page);
    assert.deepEqual(
      { field: v.field, options: v.options, disabled: v.disabled, error: v.error, retry: v.retry },
      { field: false, options: [], disabled: true, error: "", retry: false },
    );
  });
});

test("a failed servers at start shows the cleaned message with Try again and leaves the list empty", async () => {
  await withPage({ plan: { ...OK, servers: [{ reject: "Error:   request to the service failed" }] } }, async (p) => {
    await settled(p.page);
    const v = await view(p.page);
    assert.deepEqual(
      { error: v.error, retry: v.retry, field: v.field, options: v.options, disabled: v.disabled, status: v.status },
      { error: "request to the service failed", retry: true, field: true, options: [], disabled: true, status: "Not connected" },
    );
    await screenshot(p.page, "error");
  });
});

test("Try again repeats status and servers; a failed servers keeps the list, a new one selects its first", async () => {
  const plan = {
    status: [{ value: "disconnected" }],
    servers: [{ value: SERVERS }, { reject: "Error: service down" }, { value: [...SERVERS].reverse() }],
    connect: [{ reject: "Error: refused" }],
  };
  await withPage({ plan }, async (p) => {
    await settled(p.page);
    await p.page.selectOption("#server", "fra-1");
    await p.page.click("#power");
    await settled(p.page);
    assert.deepEqual((await p.calls())[2].args, { serverId: "fra-1" });
    let v = await view(p.page);
    assert.deepEqual({ error: v.error, retry: v.retry, power: v.power }, { error: "refused", retry: true, power: "CONNECT" });

    await p.page.click("#retry");
    await settled(p.page);
    v = await view(p.page);
    assert.deepEqual((await p.calls()).slice(3).map((c) => [c.cmd, c.pendingAtCall]), [["status", 0], ["servers", 0]]);
    assert.deepEqual(
      { error: v.error, retry: v.retry, field: v.field, values: v.options.map((o) => o.value), selected: v.selected },
      { error: "service down", retry: true, field: true, values: ["ams-1", "fra-1"], selected: 1 },
    );

    await p.page.click("#retry");
    await settled(p.page);
    v = await view(p.page);
    assert.deepEqual(
      { error: v.error, retry: v.retry, values: v.options.map((o) => o.value), selected: v.selected },
      { error: "", retry: false, values: ["fra-1", "ams-1"], selected: 0 },
    );
  });
});

test("a failed status shows Not connected and no error", async () => {
  await withPage({ plan: { ...OK, status: [{ reject: "Error: state unreadable" }] } }, async (p) => {
    await settled(p.page);
    const v = await view(p.page);
    assert.deepEqual(
      { power: v.power, status: v.status, error: v.error, retry: v.retry, disabled: v.disabled },
      { power: "CONNECT", status: "Not connected", error: "", retry: false, disabled: false },
    );
    assert.equal((await p.calls())[1].cmd, "servers");
    assert.equal(p.ipLookups.length, 0);
  });
});

test("a failed status on Try again turns a connected page to Not connected", async () => {
  const plan = { ...OK, status: [{ value: "connected" }, { reject: "Error: gone" }], disconnect: [{ reject: "Error: busy elsewhere" }] };
  await withPage({ plan }, async (p) => {
    await p.waitForFetchDone(1);
    await p.page.click("#power");
    await settled(p.page);
    assert.equal((await view(p.page)).power, "DISCONNECT");
    await p.page.click("#retry");
    await settled(p.page);
    const v = await view(p.page);
    assert.deepEqual(
      { power: v.power, on: v.on, status: v.status, error: v.error, retry: v.retry },
      { power: "CONNECT", on: false, status: "Not connected", error: "", retry: false },
    );
  });
});

test("rejection messages lose one leading Error: and the whitespace after it, nothing else", async () => {
  const cases = [
    ["Error: no session", "no session"],
    ["Error:\t \n  spaced", "spaced"],
    ["Error:tight", "tight"],
    ["Error: Error: twice", "Error: twice"],
    ["error: lower case", "error: lower case"],
    [" Error: after a blank", " Error: after a blank"],
    ["install failed. Error: inside", "install failed. Error: inside"],
    ["<b>not markup</b>", "<b>not markup</b>"],
  ];
  const plan = { ...OK, connect: cases.map(([reject]) => ({ reject })) };
  await withPage({ plan }, async (p) => {
    await settled(p.page);
    for (const [sent, shown] of cases) {
      await p.page.click("#power");
      await settled(p.page);
      const v = await view(p.page);
      assert.deepEqual(
        { error: v.error, retry: v.retry, power: v.power, on: v.on, status: v.status },
        { error: shown, retry: true, power: "CONNECT", on: false, status: "Not connected" },
        sent,
      );
      assert.equal(await p.page.evaluate(() => document.getElementById("error").children.length), 0);
    }
  });
});

test("while a connect is under way clicks on the power button and on Try again do nothing", async () => {
  const plan = { ...OK, connect: [{ hold: true }] };
  await withPage({ plan }, async (p) => {
    await settled(p.page);
    await p.page.click("#power");
    await p.waitForCalls(3);
    assert.deepEqual((await p.calls())[2].args, { serverId: "ams-1" });
    const busy = await view(p.page);
    assert.deepEqual(
      { power: busy.power, status: busy.status, disabled: busy.disabled, retry: busy.retry },
      { power: "…", status: "Connecting… approve the prompt", disabled: true, retry: false },
    );
    await screenshot(p.page, "busy");

    await p.page.click("#power", { force: true });
    await click(p.page, "power");
    await click(p.page, "retry");
    await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
    assert.deepEqual((await p.calls()).map((c) => c.cmd), ["status", "servers", "connect"]);
    assert.deepEqual(await view(p.page), busy);

    await p.settle(2, { value: {} });
    await p.waitForFetchDone(1);
    const v = await view(p.page);
    assert.deepEqual(
      { power: v.power, on: v.on, status: v.status, detail: v.detail, error: v.error, disabled: v.disabled },
      { power: "DISCONNECT", on: true, status: CONNECTED, detail: "Your IP: 203.0.113.7", error: "", disabled: false },
    );
    assert.deepEqual(p.ipLookups, [{ method: "GET", url: "https://api.ipify.org/?format=json" }]);
    await screenshot(p.page, "connected");
  });
});

test("a failed disconnect stays connected with the message; a good one shows not connected", async () => {
  const plan = { ...OK, status: [{ value: "connected" }], disconnect: [{ reject: "Error: uninstall failed: exit 1" }, { value: "disconnected" }] };
  await withPage({ plan }, async (p) => {
    await p.waitForFetchDone(1);
    assert.equal((await view(p.page)).detail, "Your IP: 203.0.113.7");

    await p.page.click("#power");
    await settled(p.page);
    let v = await view(p.page);
    assert.deepEqual(
      { power: v.power, on: v.on, status: v.status, detail: v.detail, error: v.error, retry: v.retry },
      { power: "DISCONNECT", on: true, status: CONNECTED, detail: "", error: "uninstall failed: exit 1", retry: true },
    );

    await p.page.click("#power");
    await settled(p.page);
    v = await view(p.page);
    assert.deepEqual(
      { power: v.power, on: v.on, status: v.status, detail: v.detail, error: v.error, retry: v.retry },
      { power: "CONNECT", on: false, status: "Not connected", detail: "", error: "", retry: false },
    );
    assert.deepEqual((await p.calls()).slice(2).map((c) => [c.cmd, c.args]), [["disconnect", null], ["disconnect", null]]);
    assert.equal(p.ipLookups.length, 1);
  });
});

test("an address that arrives after a disconnect began is dropped, whatever the disconnect's outcome", async () => {
  const failed = { power: "DISCONNECT", status: CONNECTED, error: "uninstall failed" };
  const done = { power: "CONNECT", status: "Not connected", error: "" };
  const rows = [
    { name: "answered while the disconnect runs, which succeeds", during: true, answer: { value: "disconnected" }, end: done },
    { name: "answered while the disconnect runs, which fails", during: true, answer: { reject: "Error: uninstall failed" }, end: failed },
    { name: "answered after a quick disconnect", during: false, answer: { value: "disconnected" }, end: done },
    { name: "answered after a quick failed disconnect", during: false, answer: { reject: "Error: uninstall failed" }, end: failed },
  ];
  for (const row of rows) {
    const plan = { ...OK, status: [{ value: "connected" }], disconnect: [row.during ? { hold: true } : row.answer] };
    await withPage({ plan, ip: { body: '{"ip":"203.0.113.7"}', hold: true } }, async (p) => {
      await settled(p.page);
      await waitUntil(p.ipLookupHeld, "the held IP lookup");
      await p.page.click("#power");
      await p.waitForCalls(3);
      if (row.during) {
        p.releaseIp();
        await p.waitForFetchDone(1);
        const v = await view(p.page);
        assert.deepEqual({ detail: v.detail, status: v.status }, { detail: "", status: "Disconnecting…" }, row.name);
        await p.settle(2, row.answer);
        await settled(p.page);
      } else {
        await settled(p.page);
        p.releaseIp();
        await p.waitForFetchDone(1);
      }
      const v = await view(p.page);
      assert.deepEqual({ power: v.power, status: v.status, error: v.error, detail: v.detail }, { ...row.end, detail: "" }, row.name);
    });
  }
});

test("an address from before a reconnect or a Try again that found the tunnel down is dropped", async () => {
  // Two lookups are held: the first is answered only after a disconnect and a new connect.
  const plan = { ...OK, connect: [{ value: {} }], disconnect: [{ value: "disconnected" }] };
  await withPage({ plan, ip: { body: '{"ip":"203.0.113.7"}', hold: true } }, async (p) => {
    await settled(p.page);
    for (let i = 0; i < 3; i++) {
      await p.page.click("#power");
      await settled(p.page);
    }
    await waitUntil(() => p.ipLookups.length === 2, "both IP lookups held");
    p.releaseIp();
    await p.waitForFetchDone(1);
    const v = await view(p.page);
    assert.deepEqual({ power: v.power, detail: v.detail }, { power: "DISCONNECT", detail: "" }, "the stale answer");
    p.releaseIp();
    await p.waitForFetchDone(2);
    assert.equal((await view(p.page)).detail, "Your IP: 203.0.113.7", "the current answer");
  });

  // status says connected, servers fails, and Try again's status finds the tunnel down.
  const retry = { status: [{ value: "connected" }, { value: "disconnected" }], servers: [{ reject: "Error: service down" }, { value: SERVERS }] };
  await withPage({ plan: retry, ip: { body: '{"ip":"203.0.113.7"}', hold: true } }, async (p) => {
    await settled(p.page);
    await waitUntil(p.ipLookupHeld, "the held IP lookup");
    await p.page.click("#retry");
    await settled(p.page);
    p.releaseIp();
    await p.waitForFetchDone(1);
    const v = await view(p.page);
    assert.deepEqual({ power: v.power, status: v.status, detail: v.detail }, { power: "CONNECT", status: "Not connected", detail: "" });
  });
});

test("the IP lookup shows the address only when it answers one", async () => {
  const cases = [
    { name: "address", ip: { body: '{"ip":"198.51.100.4"}' }, detail: "Your IP: 198.51.100.4" },
    { name: "markup stays text", ip: { body: '{"ip":"<b>1.2.3.4</b>"}' }, detail: "Your IP: <b>1.2.3.4</b>" },
    { name: "no network", ip: { abort: true }, detail: "" },
    { name: "no ip member", ip: { body: '{"address":"198.51.100.4"}' }, detail: "" },
    { name: "empty ip", ip: { body: '{"ip":""}' }, detail: "" },
    { name: "not JSON", ip: { body: "<html>oops</html>" }, detail: "" },
    { name: "JSON null", ip: { body: "null" }, detail: "" },
  ];
  for (const { name, ip, detail } of cases) {
    for (const via of ["status", "connect"]) {
      const plan = via === "status" ? { ...OK, status: [{ value: "connected" }] } : { ...OK, connect: [{ value: {} }] };
      await withPage({ plan, ip }, async (p) => {
        await settled(p.page);
        if (via === "connect") await p.page.click("#power");
        await p.waitForFetchDone(1);
        const v = await view(p.page);
        assert.deepEqual(
          { detail: v.detail, power: v.power, error: v.error, children: await p.page.evaluate(() => document.getElementById("detail").children.length) },
          { detail, power: "DISCONNECT", error: "", children: 0 },
          name + " after " + via,
        );
        assert.deepEqual(await p.pageEvents(), { rejections: [], errors: [] }, name);
      });
    }
  }
});
