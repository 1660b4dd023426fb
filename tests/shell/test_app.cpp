// A small program on the shell for the window tests: `shell_test_app SCENARIO` opens one window
// on a test page, logs what reaches it on standard output, one line per fact, and serves the
// page's test commands.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "shell/shell.h"
#include "support/brotli.h"

namespace {

using nlohmann::json;

// Runs every call through settle, which turns a result into {ok} and a rejection into {err, type},
// so one refused call cannot stop the rest. The collected object goes back through 'log', then
// 'finish'. The DataView covers bytes 1 to 3 of the buffer, so 8, 7, 6. 'after' is posted before
// 'nested' is awaited, so it is queued while 'nested' spins its loop.
constexpr const char* bridge_page = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
const invoke = window.__SHELL__.core.invoke;
async function settle(p) {
  try { return { ok: await p }; } catch (e) { return { err: e, type: typeof e }; }
}
(async () => {
  const r = {};
  r.notFound = await settle(invoke('nope'));
  r.caseMatters = await settle(invoke('Echo '));
  r.builtin = await settle(invoke('plugin:window|close'));
  r.builtinApp = await settle(invoke('plugin:app|version'));
  r.otherGroup = await settle(invoke('plugin:store|get'));
  r.echo = await settle(invoke('echo', { a: [1, 'x', null], b: { c: 1.5 }, d: 'ünï "q"' }));
  r.noArgs = await settle(invoke('echo'));
  r.u8 = await settle(invoke('bytes', new Uint8Array([0, 1, 2, 255])));
  const buffer = new Uint8Array([9, 8, 7, 6, 5]).buffer;
  r.arrayBuffer = await settle(invoke('bytes', buffer));
  r.dataView = await settle(invoke('bytes', new DataView(buffer, 1, 3)));
  r.empty = await settle(invoke('bytes', new Uint8Array(0)));
  r.plainArray = await settle(invoke('bytes', [1, 2]));
  r.fail = await settle(invoke('fail'));
  r.argType = await settle(invoke('arg', { serverId: 5 }));
  r.argMissing = await settle(invoke('arg', {}));
  r.argBytes = await settle(invoke('arg', new Uint8Array([1])));
  r.argOk = await settle(invoke('arg', { serverId: '' }));
  r.bigint = await settle(invoke('echo', { n: 1n }));
  const nested = invoke('nested'), after = invoke('after');
  r.order = [await settle(nested), await settle(after)];
  r.thrown = await settle(invoke('throw'));
  r.frozen = Object.isFrozen(window.__SHELL__) && Object.isFrozen(window.__SHELL__.core);
  await invoke('log', r);
  await invoke('finish');
})();
</script></body></html>)";

// Fetches the two stored assets and three paths that miss a key by case, by absence or by a
// trailing slash, recording status, body and content type, or the error text when the fetch itself
// fails.
constexpr const char* assets_page = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
const invoke = window.__SHELL__.core.invoke;
async function get(path) {
  try {
    const res = await fetch(path);
    return { status: res.status, text: await res.text(), type: res.headers.get('content-type') };
  } catch (e) { return { error: String(e) }; }
}
(async () => {
  const r = {};
  for (const path of ['/data.txt', '/DATA.TXT', '/missing.txt', '/data.txt/', '/dir/nested.css'])
    r[path] = await get(path);
  r.origin = location.origin;
  r.secure = window.isSecureContext;
  await invoke('log', r);
  await invoke('finish');
})();
</script></body></html>)";

constexpr const char* data_text = "first line\r\nsecond line ünï\r\n";
constexpr const char* nested_css = "body { color: red; }\r\n";

// Logs the viewport size and user agent for comparison with the window spec, then calls 'loaded';
// a later 'x' key logs the width again, after a zoom shortcut sent just before it.
constexpr const char* rows_page = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
window.__SHELL__.core.invoke('log', {
  innerWidth: window.innerWidth, innerHeight: window.innerHeight,
  userAgent: navigator.userAgent, scripts: true
}).then(() => window.__SHELL__.core.invoke('loaded'));
addEventListener('keydown', (e) => {
  if (e.key === 'x') window.__SHELL__.core.invoke('log', { afterKeys: window.innerWidth });
});
</script></body></html>)";

constexpr const char* zoom_page = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
const invoke = window.__SHELL__.core.invoke;
invoke('loaded');
addEventListener('keydown', (e) => {
  if (e.key === 'x') window.__SHELL__.core.invoke('log', { afterKeys: window.innerWidth });
});
</script></body></html>)";

// Tries the bridge and a direct POST to the invoke address from documents that are not the
// application's own pages: data: URL frames and windows, sandboxed frames, and the page navigating
// itself. Each such call is named evil…, so the test only has to find no 'call evil' line. The
// closing tag is split so the outer script is not ended early.
constexpr const char* foreign_page = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
const invoke = window.__SHELL__.core.invoke;
const attempt = (name) => '<script>window.__SHELL__.core.invoke("' + name + '");' +
    'fetch("shell://localhost/invoke/' + name + '_fetch", {method: "POST", body: "{}"})</scr' + 'ipt>';
const evil = (name) => 'data:text/html,' + attempt(name);
// What the sandboxed frames' own calls came to, as they report it.
const sandboxedCalls = {};
addEventListener('message', (e) => { if (e.data && e.data.call) sandboxedCalls[e.data.call] = e.data; });
window.frameDone = () => {
  const moved = document.createElement('iframe');
  moved.src = 'frame.html?second';
  moved.onload = () => {
    moved.onload = null;
    moved.contentWindow.location.href = evil('evil_moved_frame');
  };
  document.body.appendChild(moved);
  window.open(evil('evil_window'));
  location.href = evil('evil_page');
  setTimeout(async () => {
    await invoke('log', { sandboxed: sandboxedCalls });
    await invoke('finish');
  }, 1500);
};
// A frame of the page's own document, but of an opaque origin.
const sandboxed = document.createElement('iframe');
sandboxed.sandbox = 'allow-scripts';
sandboxed.srcdoc = attempt('evil_sandboxed');
document.body.appendChild(sandboxed);
// A page of the application's own in a frame of an opaque origin.
const sandboxedPage = document.createElement('iframe');
sandboxedPage.sandbox = 'allow-scripts';
sandboxedPage.src = 'sandboxed.html';
document.body.appendChild(sandboxedPage);
const foreign = document.createElement('iframe');
foreign.src = evil('evil_frame');
document.body.appendChild(foreign);
const own = document.createElement('iframe');
own.src = 'frame.html';
document.body.appendChild(own);
</script></body></html>)";

// Only the first load, with no query string, calls 'frame_ok' and then frameDone; the '?second'
// copy loaded into the frame that is moved away stays quiet, so frameDone runs once.
constexpr const char* frame_page = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
if (location.search === '')
  window.__SHELL__.core.invoke('frame_ok').then(() => parent.frameDone());
</script></body></html>)";

// Its calls are meant to be refused, so it reports each outcome to the parent by postMessage
// instead of through the bridge.
constexpr const char* sandboxed_page = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
const report = (call) => (answer) => parent.postMessage(Object.assign({ call }, answer), '*');
window.__SHELL__.core.invoke('evil_sandboxed_page')
    .then((ok) => ({ ok }), (err) => ({ err })).then(report('invoke'));
fetch('shell://localhost/invoke/evil_sandboxed_page_fetch', { method: 'POST', body: '{}' })
    .then((res) => res.text()).then((ok) => ({ ok }), (err) => ({ err: String(err) }))
    .then(report('fetch'));
</script></body></html>)";

// The box fills the view, so the sampled point lies inside it. After 'painted' settles, the box
// turns red and 'block' holds the loop until the test releases it; red on screen then shows the
// change was drawn before the blocking call ran.
constexpr const char* busy_page = R"(<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">
<div id="box" style="position:fixed;left:0;top:0;right:0;bottom:0;background:#fff;font:40px sans-serif">idle</div>
<script>
const invoke = window.__SHELL__.core.invoke;
(async () => {
  await invoke('painted');
  const box = document.getElementById('box');
  box.style.background = '#f00';
  box.textContent = 'BUSY';
  await invoke('block');
  box.style.background = '#00f';
  box.textContent = 'done';
  await invoke('finish');
})();
</script></body></html>)";

// Each round changes the page, then makes a call that queues behind a command holding the
// loop: by its turn the change is long on screen, and nothing is left to wait for.
constexpr const char* queued_page = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><p id="n">0</p><script>
const invoke = window.__SHELL__.core.invoke;
(async () => {
  await invoke('loaded');
  const start = Date.now();
  for (let i = 1; i <= 10; ++i) {
    document.getElementById('n').textContent = String(i);
    invoke('hold');
    await invoke('painted');
  }
  await invoke('log', { queued: Date.now() - start });
})();
</script></body></html>)";

// Drop-down lists on a light page: one the page styles, one styled that asks for the engine's own
// look, one left alone. Each lies at a fixed place the test reads.
constexpr const char* controls_page = R"(<!doctype html><html><head><meta charset="utf-8"><style>
body { margin: 0; background: #fff; font: 15px sans-serif; }
select { position: fixed; left: 10px; width: 200px; height: 40px; }
.styled { background: #102030; color: #f0f0f0; border: 1px solid #405060; }
</style></head><body>
<select class="styled" style="top: 10px"><option>Styled</option></select>
<select class="styled" style="top: 70px; appearance: auto"><option>Own look</option></select>
<select style="top: 130px"><option>Plain</option></select>
<script>
requestAnimationFrame(() => requestAnimationFrame(() => window.__SHELL__.core.invoke('loaded')));
</script></body></html>)";

struct Page {
    const char* key;
    const char* text;
};
// Keys start with a slash and are matched exactly; main pairs these pages with their compressed
// bytes by index, so this order is the order of the entries.
const Page pages[] = {
    {"/bridge.html", bridge_page}, {"/assets.html", assets_page}, {"/rows.html", rows_page},
    {"/foreign.html", foreign_page}, {"/zoom.html", zoom_page}, {"/frame.html", frame_page},
    {"/sandboxed.html", sandboxed_page}, {"/busy.html", busy_page},
    {"/queued.html", queued_page}, {"/controls.html", controls_page},
    {"/data.txt", data_text},       {"/dir/nested.css", nested_css},
};

std::string scenario;

void say(const std::string& line) {
    // Flushing after every line lets the parent, reading a pipe, see each fact as soon as it
    // happens and in order, even if it later kills the process.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::expected<void, std::string> on_setup(shell::AppHandle&) {
    // Counts the top-level windows and joins their titles, so the log shows whether the window
    // already exists when the hook runs; only the list is freed, not the windows it names.
    GList* windows = gtk_window_list_toplevels();
    std::string titles;
    for (GList* w = windows; w; w = w->next)
        if (const char* title = gtk_window_get_title(GTK_WINDOW(w->data))) titles += title;
    say("setup windows=" + std::to_string(g_list_length(windows)) + " title=" + titles);
    g_list_free(windows);
    // The window test expects this failure to end the run with status 1, after the exit event and
    // with no ready event.
    if (scenario == "setup-fails") return std::unexpected("the test's hook fails");
    return {};
}

void on_event(shell::AppHandle&, shell::RunEvent event) {
    if (event == shell::RunEvent::ready) say("event ready");
    if (event == shell::RunEvent::exit) say("event exit");
    // The pause between the two lines lets the window test check that the exit event comes only
    // after this clean-up has finished.
    if (event == shell::RunEvent::exit_requested) {
        say("exit_requested begin");
        // A slow clean-up, as the program's own may be.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        say("exit_requested end");
    }
}

bool on_command(shell::Request request) {
    const std::string& name = request.command;
    // Logged before any dispatch, so the test can tell which names reached the handler and from
    // which origin.
    say("call " + name + " origin=" + request.origin);
    const auto* args = std::get_if<json>(&request.args);
    if (name == "log") {
        say("log " + args->dump());
    } else if (name == "echo") {
        shell::resolve(request.responder, args->dump());
        return true;
    } else if (name == "bytes") {
        // Present only when the page sent binary data; a plain array arrives as JSON and is
        // refused. The bytes go back as a JSON array of numbers.
        const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&request.args);
        if (!bytes) {
            // Errors are JSON text too: dumping a string gives it quoted, so the page's rejection
            // value is a string.
            shell::reject(request.responder, json("not bytes").dump());
            return true;
        }
        shell::resolve(request.responder, json(*bytes).dump());
        return true;
    } else if (name == "fail") {
        shell::reject(request.responder, json("plain message").dump());
        return true;
    } else if (name == "arg") {
        auto value = shell::string_arg(request, "serverId");
        if (value)
            shell::resolve(request.responder, json(*value).dump());
        else
            shell::reject(request.responder, json(value.error()).dump());
        return true;
    } else if (name == "block") {
        // Stands for a command that blocks the loop until the test has looked at the screen.
        say("blocking");
        const char* release = std::getenv("SHELL_TEST_RELEASE");
        // Polls every 10 ms, at most 3000 times, about 30 s, until the release file exists;
        // without SHELL_TEST_RELEASE there is no wait, and a path that already exists, such as the
        // root folder, ends it at once.
        for (int i = 0; i < 3000 && release && access(release, F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (name == "hold") {
        // A short command that holds the loop, as most of the program's own do.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    } else if (name == "nested") {
        // A command that spins a nested loop (as a modal dialog would): nothing else may be
        // handed over meanwhile.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
        // The loop above dispatches pending sources without blocking for 300 ms; the window test
        // checks that this line comes before 'call after', so the queued call was not handed over
        // inside it.
        say("nested end");
        shell::resolve(request.responder, "\"nested\"");
        return true;
    } else if (name == "throw") {
        // Lets an exception leave the handler; the window test expects the page to receive its
        // message as a string rejection.
        throw std::runtime_error("thrown by the handler");
    } else if (name == "finish") {
        say("finished");
        // With SHELL_TEST_DESTROY set, every top-level window is destroyed instead of being asked
        // to close; the branch then falls through to a null reply.
        if (std::getenv("SHELL_TEST_DESTROY")) {
            // Ends a window that cannot be asked to close: the toolkit destroys it.
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next) gtk_widget_destroy(GTK_WIDGET(w->data));
            g_list_free(windows);
        }
    } else if (name != "painted" && name != "loaded" && name != "frame_ok" && name != "after") {
        return false;
    }
    shell::resolve(request.responder, "null");
    return true;
}

// A 16 × 16 teal square for the window icon.
std::vector<std::uint8_t> icon_pixels() {
    std::vector<std::uint8_t> rgba;
    // Each of the 256 pixels is RGBA 0, 160, 150, 255; the window test reads the first as ARGB
    // 0xff00a096, since 160 is 0xa0 and 150 is 0x96.
    for (int i = 0; i < 16 * 16; ++i) rgba.insert(rgba.end(), {0, 160, 150, 255});
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    scenario = argc > 1 ? argv[1] : "rows";
    static std::vector<std::vector<std::uint8_t>> packed;
    static std::vector<shell::AssetEntry> entries;
    for (const Page& page : pages) packed.push_back(test::brotli_compress(page.text));
    // Pairing starts only after every page is compressed, so packed no longer grows while entries
    // are built; packed[i] is the compressed form of pages[i].
    for (std::size_t i = 0; i < packed.size(); ++i) entries.push_back({pages[i].key, packed[i]});
    static const std::vector<std::uint8_t> icon = icon_pixels();

    shell::AppManifest manifest;
    manifest.product_name = "Shell Test";
    manifest.version = "1.0.0";
    manifest.identifier = "com.example.shell-test";
    manifest.assets.entries = entries;
    manifest.global_scripts = {shell::bridge_script()};
    manifest.default_window_icon = shell::Icon{icon, 16, 16};

    shell::WindowSpec window;
    window.title = "Shell Test " + scenario + " ✓";
    window.width = 420;
    window.height = 680;
    // These three scenarios show the rows page; any other loads the page named after it, so
    // 'bridge' loads bridge.html under the key /bridge.html.
    bool rows = scenario == "rows-set" || scenario == "bad-proxy" || scenario == "setup-fails";
    window.url = (rows ? std::string("rows") : scenario) + ".html";
    // Each of these settings is read back from the X server by the rows-set window test.
    if (scenario == "rows-set") {
        window.resizable = false;
        window.minimizable = false;
        window.decorations = false;
        window.always_on_top = true;
        window.skip_taskbar = true;
        window.focusable = false;
        window.position = shell::Position{50, 60};
        window.window_class = "shelltest";
        window.user_agent = "ShellTest/1.0";
        window.visible_on_all_workspaces = true;
        window.background_color = shell::Color{0, 0, 255, 255};
    }
    if (scenario == "zoom") window.zoom_hotkeys_enabled = true;
    // The build still succeeds; the window test expects the refusal later, as a failed start with
    // status 1.
    if (scenario == "bad-proxy") window.proxy_url = "no proxy address";  // the view refuses it
    // The busy page in a window never shown; with a release path that already exists, its blocking
    // call returns at once.
    if (scenario == "hidden") {
        window.visible = false;
        window.url = "busy.html";
    }
    manifest.windows.push_back(window);

    shell::Builder builder = shell::invoke_handler(shell::setup(shell::default_builder(), on_setup),
                                                   on_command);
    auto app = shell::build(builder, std::move(manifest));
    if (!app) {
        // Standard error shares the pipe with standard output in the window test, so with no
        // display this is the first line it reads, and 101 the status it expects.
        std::fprintf(stderr, "build failed: %s\n", app.error().c_str());
        return 101;
    }
    shell::run(std::move(*app), on_event);
}
