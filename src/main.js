// The page's whole behaviour. It reaches the native program only through the shell's invoke;
// the IP lookup and crash reports are the web view's own requests.
"use strict";

// The bridge's invoke may rely on its object, so keep it bound.
const invoke = window.__SHELL__.core.invoke.bind(window.__SHELL__.core);

// Fixed here on purpose: VPN_API_URL never redirects crash reports.
const TELEMETRY_URL = "https://api.zeridiza.example/telemetry/crash";
const APP_VERSION = "0.1.1";
const DESKTOP_OS = detectOs(navigator.userAgent || "");
const IP_ECHO_URL = "https://api.ipify.org?format=json";

function detectOs(userAgent) {
  const ua = userAgent.toLowerCase();
  if (ua.includes("mac")) return "mac"; // before "win": "darwin" holds it
  if (ua.includes("win")) return "windows";
  return "other";
}

function asText(value) {
  return value === undefined || value === null ? "" : String(value);
}

// Fire and forget: a report that fails is dropped, never retried and never reported again.
function reportCrash(message, detail) {
  try {
    const body = JSON.stringify({
      platform: DESKTOP_OS,
      appVersion: APP_VERSION,
      message: (asText(message) || "Unknown error").slice(0, 1000),
      detail: asText(detail).slice(0, 8000),
    });
    fetch(TELEMETRY_URL, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body,
      keepalive: true,
    }).catch(() => {});
  } catch (_) {
    // Nothing to do: the page works on without the report.
  }
}

try {
  window.addEventListener("error", (event) => {
    const error = event.error;
    reportCrash(event.message, error && error.stack ? error.stack : "");
  });
  window.addEventListener("unhandledrejection", (event) => {
    const reason = event.reason;
    const message = reason && reason.message ? reason.message : String(reason);
    reportCrash(message, reason && reason.stack ? reason.stack : "");
  });
} catch (_) {
  // The page still works without crash reports.
}

const $ = (id) => document.getElementById(id);
const powerBtn = $("power");
const statusEl = $("status");
const detailEl = $("detail");
const errorEl = $("error");
const retryBtn = $("retry");
const serverSel = $("server");
const serverField = $("serverField");
let connected = false;
let busy = false;
// Counts clicks on the power button: an IP lookup answered after a later click is stale.
let clicks = 0;

// Texts from the native side or the service always go in as text, never as markup.
function setError(msg) {
  errorEl.textContent = msg || "";
  retryBtn.classList.toggle("hidden", !msg);
}

function setDetail(msg) {
  detailEl.textContent = msg || "";
}

function render() {
  powerBtn.textContent = busy ? "…" : connected ? "DISCONNECT" : "CONNECT";
  powerBtn.classList.toggle("on", connected);
  if (busy) {
    statusEl.textContent = connected ? "Disconnecting…" : "Connecting… approve the prompt";
  } else {
    statusEl.textContent = connected ? "Connected — you're protected" : "Not connected";
  }
  powerBtn.disabled = busy || serverSel.options.length === 0;
}

function cleanMessage(err) {
  return String(err).replace(/^Error:\s*/, "");
}

async function showPublicIp(prefix) {
  const click = clicks;
  try {
    const res = await fetch(IP_ECHO_URL, { cache: "no-store" });
    const data = await res.json();
    // Only while the tunnel is still up and no command runs.
    if (data.ip && connected && click === clicks) setDetail(prefix + " " + data.ip);
  } catch (_) {
    // Best effort: the detail line stays as it was.
  }
}

function serverLabel(server) {
  const place = server.city || server.name || server.id;
  return place + " (" + (server.countryCode || "") + ")";
}

async function loadServers() {
  setError("");
  try {
    const servers = await invoke("servers");
    // Build the whole list first, so a bad answer cannot leave it half replaced.
    const options = servers.map((server) => {
      const option = document.createElement("option");
      option.value = server.id;
      option.text = serverLabel(server);
      return option;
    });
    // One fragment, not one argument per option: the stack bounds how many arguments a call takes.
    const list = document.createDocumentFragment();
    for (const option of options) list.appendChild(option);
    serverSel.replaceChildren(list);
    serverField.classList.toggle("hidden", options.length === 0);
  } catch (err) {
    setError(cleanMessage(err));
  } finally {
    render();
  }
}

async function refreshStatus() {
  try {
    connected = (await invoke("status")) === "connected";
  } catch (_) {
    connected = false;
  }
  if (connected) showPublicIp("Your IP:");
  render();
}

async function init() {
  setError("");
  statusEl.textContent = "Loading…";
  await refreshStatus();
  await loadServers();
}

async function onPowerClick() {
  if (busy) return;
  busy = true;
  clicks++;
  setError("");
  setDetail("");
  render();
  try {
    if (connected) {
      await invoke("disconnect");
      connected = false;
      setDetail("");
    } else {
      await invoke("connect", { serverId: serverSel.value });
      connected = true;
      showPublicIp("Your IP:");
    }
  } catch (err) {
    setError(cleanMessage(err));
  } finally {
    busy = false;
    render();
  }
}

powerBtn.addEventListener("click", onPowerClick);
retryBtn.addEventListener("click", () => {
  if (!busy) init();
});

init();
