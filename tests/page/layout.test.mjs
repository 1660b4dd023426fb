// The page as the style sheet lays it out, before and after the script has run.
import { test } from "node:test";
import assert from "node:assert/strict";
import { settled, useBrowser } from "./harness.mjs";

const open = useBrowser();

const nextFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test("before the script runs: heading, dimmed CONNECT, Loading…, caption over an empty list", async () => {
  const p = await open({ blockScript: true });
  try {
    const seen = await p.page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      const box = (el) => el.getBoundingClientRect();
      const caption = document.querySelector("#serverField > span");
      return {
        title: document.title,
        lang: document.documentElement.lang,
        heading: document.querySelector("header > h1").textContent,
        body: [...document.body.children].map((e) => e.tagName),
        main: [...document.querySelector("main").children].map((e) => e.id),
        field: [...$("serverField").children].map((e) => e.tagName),
        power: $("power").textContent,
        disabled: $("power").disabled,
        opacity: getComputedStyle($("power")).opacity,
        status: $("status").textContent,
        caption: caption.textContent,
        captionAbove: box(caption).bottom <= box($("server")).top,
        options: $("server").options.length,
        retryShown: $("retry").getClientRects().length > 0,
        retryText: $("retry").textContent,
        script: [...document.scripts].map((s) => ({ src: s.getAttribute("src"), type: s.type, inline: s.text })),
        detailHeight: box($("detail")).height,
        errorHeight: box($("error")).height,
      };
    });
    assert.deepEqual(seen, {
      title: "ZIZ Ivoro",
      lang: "en",
      heading: "ZIZ\u00a0Ivoro",
      body: ["HEADER", "MAIN", "SCRIPT"],
      main: ["power", "status", "detail", "error", "retry", "serverField"],
      field: ["SPAN", "SELECT"],
      power: "CONNECT",
      disabled: true,
      opacity: "0.6",
      status: "Loading…",
      caption: "Location",
      captionAbove: true,
      options: 0,
      retryShown: false,
      retryText: "Try again",
      script: [{ src: "main.js", type: "", inline: "" }],
      detailHeight: 16,
      errorHeight: 18,
    });
    assert.deepEqual(p.strays, []);
  } finally {
    await p.close();
  }
});

test("the power button grows under the pointer only while enabled", async () => {
  const transform = (page) => page.evaluate(() => getComputedStyle(document.getElementById("power")).transform);
  const blocked = await open({ blockScript: true });
  try {
    await blocked.page.hover("#power", { force: true });
    await nextFrames(blocked.page);
    const animations = await blocked.page.evaluate(() => document.getElementById("power").getAnimations().length);
    assert.deepEqual({ transform: await transform(blocked.page), animations }, { transform: "none", animations: 0 });
  } finally {
    await blocked.close();
  }

  const plan = { status: [{ value: "disconnected" }], servers: [{ value: [{ id: "a", name: "", city: "Athens", countryCode: "GR" }] }] };
  const enabled = await open({ plan });
  try {
    await settled(enabled.page);
    await enabled.page.hover("#power");
    await enabled.page.waitForFunction(() => getComputedStyle(document.getElementById("power")).transform === "matrix(1.02, 0, 0, 1.02, 0, 0)");
  } finally {
    await enabled.close();
  }
});
