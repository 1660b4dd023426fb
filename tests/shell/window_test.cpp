// Runs shell_test_app under the display and checks, from outside, what the window shows and
// what reaches the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
constexpr auto limit = std::chrono::seconds(30);

// The test program, its output read line by line.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string buffer;
    std::vector<std::string> lines;

    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }

    // Reads until a line starting with `prefix` arrives; nothing when the program ends first.
    std::optional<std::string> wait_line(const std::string& prefix) {
        for (const auto& line : lines)
            if (line.rfind(prefix, 0) == 0) return line;
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char chunk[4096];
            ssize_t n = read(out, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
                lines.push_back(buffer.substr(0, nl));
                buffer.erase(0, nl + 1);
                if (lines.back().rfind(prefix, 0) == 0) return lines.back();
            }
        }
        return std::nullopt;
    }

    // Reads the rest and waits for the end: the exit status, or -1.
    int wait_exit() {
        while (wait_line("\x01never")) {
        }
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::size_t index_of(const std::string& prefix) const {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return i;
        return lines.size();
    }
};

// What the test programs write (the web view's data and caches, the busy page's release
// mark): one folder for the test process, gone when it ends.
std::filesystem::path work_dir() {
    static const test::TempDir dir;
    return dir.path;
}

std::unique_ptr<Child> start(const std::string& scenario, bool with_display = true,
                             std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("XDG_DATA_HOME=", 0) == 0 || v.rfind("XDG_CACHE_HOME=", 0) == 0) continue;
        if (!with_display && (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0))
            continue;
        env.push_back(v);
    }
    env.push_back("XDG_DATA_HOME=" + work_dir().string());
    env.push_back("XDG_CACHE_HOME=" + work_dir().string());
    // The accessibility bus another test's program left on the display may be gone: its
    // warning would come before the lines the tests read.
    env.push_back("NO_AT_BRIDGE=1");
    for (auto& e : extra_env) env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::string program = SHELL_TEST_APP;
    std::vector<char*> argv{program.data(), const_cast<char*>(scenario.c_str()), nullptr};
    auto child = std::make_unique<Child>();
    int rc = posix_spawn(&child->pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    child->out = fds[0];
    if (rc != 0) child->pid = -1;
    return child;
}

// ---- X ------------------------------------------------------------------------------------------

// The display, once it takes the connection: an X server that its last client left resets
// itself, and refuses connections meanwhile.
Display* open_display() {
    const char* name = std::getenv("DISPLAY");
    auto deadline = Clock::now() + limit;
    Display* d = XOpenDisplay(nullptr);
    while (!d && name && *name && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        d = XOpenDisplay(nullptr);
    }
    return d;
}

struct Display_ {
    Display* d = open_display();
    ~Display_() {
        if (d) XCloseDisplay(d);
    }
};

std::vector<unsigned long> property(Display* d, Window w, const char* name, Atom type) {
    Atom actual;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        auto* longs = reinterpret_cast<unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
}

std::string text_property(Display* d, Window w, const char* name) {
    Atom actual;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, AnyPropertyType,
                           &actual, &format, &count, &after, &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return text;
}

// The mapped top-level window of the process.
Window find_window(Display* d, pid_t pid) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        Window root_return, parent, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count);
        for (unsigned int i = 0; i < count && !found; ++i) {
            auto pids = property(d, children[i], "_NET_WM_PID", XA_CARDINAL);
            XWindowAttributes attributes;
            if (!pids.empty() && pids[0] == static_cast<unsigned long>(pid) &&
                XGetWindowAttributes(d, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
        }
        if (children) XFree(children);
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// Waits until the window shows this colour at a point of its page.
bool shows_pixel(Display* d, Window w, unsigned long rgb, int x = 210, int y = 500) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap)) {
            unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
            XDestroyImage(image);
            if (pixel == rgb) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The window's pixels in a rectangle, as 0xRRGGBB, row by row.
std::vector<unsigned long> pixels(Display* d, Window w, int x, int y, int width, int height) {
    std::vector<unsigned long> out;
    if (XImage* image = XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap)) {
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                out.push_back(XGetPixel(image, column, row) & 0xffffff);
        XDestroyImage(image);
    }
    return out;
}

// The WCAG contrast ratio of two colours.
double contrast(unsigned long a, unsigned long b) {
    auto luminance = [](unsigned long rgb) {
        double sum = 0;
        for (auto [shift, weight] : {std::pair{16, 0.2126}, {8, 0.7152}, {0, 0.0722}}) {
            double c = ((rgb >> shift) & 0xff) / 255.0;
            sum += weight * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool has_atom(Display* d, Window w, const char* list, const char* atom) {
    Atom wanted = XInternAtom(d, atom, False);
    for (unsigned long a : property(d, w, list, XA_ATOM))
        if (a == wanted) return true;
    return false;
}

// Asks the window to close, as a window manager does.
void send_delete(Display* d, Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &event);
    XFlush(d);
}

// ---- Tests ------------------------------------------------------------------------------------

// The test program of one scenario under the display, and its window.
class ShellWindow : public testing::Test {
protected:
    // Starts the scenario's program under the display; false when it cannot.
    [[nodiscard]] bool open(const std::string& scenario, std::vector<std::string> extra_env = {}) {
        window_ = 0;
        child_.reset();
        if (!x_.d) return false;
        child_ = start(scenario, true, std::move(extra_env));
        return child_ && child_->pid > 0;
    }
    Child& child() { return *child_; }
    Display* display() { return x_.d; }
    // The program's mapped window, once it is there; 0 when it never came.
    Window window() {
        if (!window_) window_ = find_window(x_.d, child_->pid);
        return window_;
    }
    // The page's JSON facts, logged by the page as "log {...}".
    json logged(const std::string& key = "") {
        auto line = child_->wait_line("log " + (key.empty() ? "" : "{\"" + key + "\""));
        return line ? json::parse(line->substr(4)) : json();
    }
    // The page's width after the zoom-in shortcut and a key it listens for.
    json width_after_zoom_key() {
        std::string keys = "xdotool key --window " + std::to_string(window()) + " ctrl+plus x";
        EXPECT_EQ(std::system(keys.c_str()), 0);
        return logged("afterKeys")["afterKeys"];
    }
    // Closes the window as a window manager does and expects the orderly end.
    void close_and_expect_exit() {
        send_delete(x_.d, window());
        EXPECT_EQ(child_->wait_exit(), 0);
        std::size_t begin = child_->index_of("exit_requested begin"),
                    end = child_->index_of("exit_requested end"), exit = child_->index_of("event exit");
        EXPECT_LT(begin, end);
        EXPECT_LT(end, exit);
        EXPECT_LT(exit, child_->lines.size());
    }

private:
    Display_ x_;
    std::unique_ptr<Child> child_;
    Window window_ = 0;
};

TEST_F(ShellWindow, NoDisplayIsAPrintableBuildError) {
    auto child = start("rows", false);
    ASSERT_TRUE(child && child->pid > 0);
    EXPECT_EQ(child->wait_exit(), 101);
    ASSERT_FALSE(child->lines.empty());
    EXPECT_EQ(child->lines[0], "build failed: cannot open display: no DISPLAY is set");
}

// A start that fails inside the loop ends the process with status 1, but only once the handler
// has seen the exit event: the program may have work there to wait for.
TEST_F(ShellWindow, AFailedStartHandsOverTheExitEventBeforeTheEnd) {
    struct Case {
        const char* scenario;
        const char* message;
    };
    for (const auto& [scenario, message] : {
             Case{"bad-proxy", "failed to create window: the web view proxy address of window "
                               "main is not valid: no proxy address"},
             Case{"setup-fails", "failed to set up the application: the test's hook fails"},
         }) {
        ASSERT_TRUE(open(scenario)) << scenario;
        EXPECT_EQ(child().wait_exit(), 1) << scenario;
        const auto& lines = child().lines;
        std::size_t failed = child().index_of(message), exit = child().index_of("event exit");
        EXPECT_LT(failed, exit) << scenario;
        EXPECT_LT(exit, lines.size()) << scenario;
        EXPECT_EQ(child().index_of("event ready"), lines.size()) << scenario;
    }
}

TEST_F(ShellWindow, OpensTheDescribedWindowAndEndsOnClose) {
    ASSERT_TRUE(open("rows"));
    json facts = logged();
    ASSERT_TRUE(child().wait_line("call loaded"));
    // The window exists when the setup hook runs; the ready event follows, then the page.
    EXPECT_EQ(child().lines.at(0), "setup windows=1 title=Shell Test rows ✓");
    EXPECT_EQ(child().lines.at(1), "event ready");
    EXPECT_EQ(facts["innerWidth"], 420);
    EXPECT_EQ(facts["innerHeight"], 680);
    EXPECT_EQ(facts["scripts"], true);

    Display* d = display();
    Window w = window();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(text_property(d, w, "_NET_WM_NAME"), "Shell Test rows ✓");
    XWindowAttributes attributes;
    XGetWindowAttributes(d, w, &attributes);
    EXPECT_EQ(attributes.width, 420);
    EXPECT_EQ(attributes.height, 680);
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(d, w, &hints, &supplied);
    EXPECT_FALSE(hints.flags & PMaxSize);  // resizable
    EXPECT_TRUE(property(d, w, "_MOTIF_WM_HINTS", AnyPropertyType).empty());  // decorated
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_STICKY", "_NET_WM_STATE_FULLSCREEN"})
        EXPECT_FALSE(has_atom(d, w, "_NET_WM_STATE", state)) << state;
    XWMHints* wm = XGetWMHints(d, w);
    ASSERT_TRUE(wm);
    EXPECT_TRUE((wm->flags & InputHint) && wm->input);  // focusable
    XFree(wm);
    auto icon = property(d, w, "_NET_WM_ICON", XA_CARDINAL);
    ASSERT_GE(icon.size(), 2u + 16 * 16);
    EXPECT_EQ(icon[0], 16u);
    EXPECT_EQ(icon[1], 16u);
    EXPECT_EQ(icon[2] & 0xffffffffu, 0xff00a096u);  // ARGB of the teal pixel
    EXPECT_EQ(width_after_zoom_key(), 420);  // zoom shortcuts off

    close_and_expect_exit();
}

TEST_F(ShellWindow, AppliesTheRowsSetInTheDescription) {
    ASSERT_TRUE(open("rows-set"));
    json facts = logged();
    ASSERT_TRUE(child().wait_line("call loaded"));
    EXPECT_EQ(facts["innerWidth"], 420);
    EXPECT_EQ(facts["innerHeight"], 680);
    EXPECT_EQ(facts["userAgent"], "ShellTest/1.0");

    Display* d = display();
    Window w = window();
    ASSERT_NE(w, 0u);
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(d, w, &hints, &supplied);
    ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));  // not resizable
    EXPECT_EQ(hints.min_width, 420);
    EXPECT_EQ(hints.max_height, 680);
    // Motif hints: flags, functions, decorations.
    auto motif = property(d, w, "_MOTIF_WM_HINTS", AnyPropertyType);
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[2], 0u);                   // no decorations
    EXPECT_FALSE(motif[1] & (1 << 3));         // no minimise
    EXPECT_FALSE(motif[1] & (1 << 1));         // no resize
    EXPECT_TRUE(has_atom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(has_atom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(has_atom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_STICKY"));
    EXPECT_TRUE(shows_pixel(d, w, 0x0000ff));  // the view's background colour
    XWMHints* wm = XGetWMHints(d, w);
    ASSERT_TRUE(wm);
    EXPECT_TRUE((wm->flags & InputHint) && !wm->input);  // takes no focus
    XFree(wm);
    XClassHint klass{};
    ASSERT_TRUE(XGetClassHint(d, w, &klass));
    EXPECT_STREQ(klass.res_class, "shelltest");
    XFree(klass.res_name);
    XFree(klass.res_class);
    int x_root = 0, y_root = 0;
    Window ignored;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x_root, &y_root, &ignored);
    EXPECT_EQ(x_root, 50);
    EXPECT_EQ(y_root, 60);

    close_and_expect_exit();
}

TEST_F(ShellWindow, ZoomShortcutsWhenEnabled) {
    ASSERT_TRUE(open("zoom"));
    ASSERT_TRUE(child().wait_line("call loaded"));
    ASSERT_NE(window(), 0u);
    EXPECT_EQ(width_after_zoom_key(), 350);  // 420 at 1.2 times the size
    close_and_expect_exit();
}

TEST_F(ShellWindow, ServesAssetsByExactKey) {
    ASSERT_TRUE(open("assets"));
    json r = logged();
    EXPECT_EQ(r["/data.txt"]["status"], 200);
    EXPECT_EQ(r["/data.txt"]["text"], "first line\r\nsecond line ünï\r\n");
    EXPECT_EQ(r["/dir/nested.css"]["status"], 200);
    EXPECT_EQ(r["/dir/nested.css"]["text"], "body { color: red; }\r\n");
    for (const char* path : {"/DATA.TXT", "/missing.txt", "/data.txt/"})
        EXPECT_EQ(r[path]["status"], 404) << path;
    EXPECT_EQ(r["origin"], "shell://localhost");
    EXPECT_EQ(r["secure"], true);
    ASSERT_TRUE(child().wait_line("finished"));
    close_and_expect_exit();
}

TEST_F(ShellWindow, BridgeCarriesValuesErrorsAndBytes) {
    ASSERT_TRUE(open("bridge"));
    json r = logged();
    auto rejected = [&](const char* key, const std::string& message) {
        EXPECT_EQ(r[key]["err"], message) << key;
        EXPECT_EQ(r[key]["type"], "string") << key;
    };
    rejected("notFound", "Command nope not found");
    rejected("caseMatters", "Command Echo  not found");
    rejected("fail", "plain message");
    rejected("argType", "invalid args `serverId` for command `arg`: invalid type: integer `5`, "
                        "expected a string");
    rejected("argMissing", "invalid args `serverId` for command `arg`: command arg missing "
                           "required key serverId");
    rejected("argBytes", "invalid args `serverId` for command `arg`: command arg expected a value "
                         "for key serverId but the IPC call used a bytes payload");
    EXPECT_EQ(r["argOk"]["ok"], "");
    EXPECT_EQ(r["echo"]["ok"], json::parse(R"({"a":[1,"x",null],"b":{"c":1.5},"d":"ünï \"q\""})"));
    EXPECT_EQ(r["noArgs"]["ok"], json::object());
    EXPECT_EQ(r["u8"]["ok"], json::parse("[0,1,2,255]"));
    EXPECT_EQ(r["arrayBuffer"]["ok"], json::parse("[9,8,7,6,5]"));
    EXPECT_EQ(r["dataView"]["ok"], json::parse("[8,7,6]"));
    EXPECT_EQ(r["empty"]["ok"], json::array());
    EXPECT_EQ(r["plainArray"]["err"], "not bytes");
    EXPECT_EQ(r["bigint"]["type"], "string");  // refused before it is posted, not left pending
    EXPECT_EQ(r["frozen"], true);
    // First in, first out, and never inside the nested loop of the command before.
    EXPECT_EQ(r["order"], json::parse(R"([{"ok":"nested"},{"ok":null}])"));
    EXPECT_LT(child().index_of("nested end"), child().index_of("call after"));
    rejected("thrown", "thrown by the handler");
    // Built-in commands are refused by the shell and never reach the handler; a group the shell
    // lacks is a name like any other.
    for (const char* key : {"builtin", "builtinApp"}) {
        EXPECT_EQ(r[key]["type"], "string");
        EXPECT_NE(r[key]["err"].get<std::string>().find("not allowed"), std::string::npos);
    }
    EXPECT_EQ(child().index_of("call plugin:window"), child().lines.size());
    EXPECT_EQ(child().index_of("call plugin:app"), child().lines.size());
    rejected("otherGroup", "Command plugin:store|get not found");
    EXPECT_LT(child().index_of("call plugin:store|get"), child().lines.size());
    ASSERT_TRUE(child().wait_line("finished"));
    close_and_expect_exit();
}

TEST_F(ShellWindow, ForeignPagesAndFramesReachNoHandler) {
    ASSERT_TRUE(open("foreign"));
    // A frame of the application's own reaches the handler; the page itself stays.
    ASSERT_TRUE(child().wait_line("call frame_ok origin=shell://localhost"));
    // A sandboxed frame showing a page of the application's own sends that page as its
    // referrer, but its origin is opaque: its calls are settled, and refused.
    json sandboxed = logged("sandboxed")["sandboxed"];
    for (const char* call : {"invoke", "fetch"})
        EXPECT_TRUE(sandboxed[call].contains("err")) << call << ": " << sandboxed.dump();
    ASSERT_TRUE(child().wait_line("finished"));
    EXPECT_EQ(child().index_of("call evil"), child().lines.size());
    close_and_expect_exit();
}

TEST_F(ShellWindow, TextSetBeforeABlockingCallIsOnScreen) {
    // One run of the busy page: the pixel at a point of the red busy box while the call blocks.
    auto busy_pixel = [this] {
        auto release = work_dir() / "shell_busy_release";
        std::filesystem::remove(release);
        if (!open("busy", {"SHELL_TEST_RELEASE=" + release.string()})) {
            ADD_FAILURE() << "the busy page did not start";
            return 0ul;
        }
        EXPECT_TRUE(child().wait_line("blocking"));
        Window w = window();
        EXPECT_NE(w, 0u);
        // Kept in the build folder for a look.
        std::string shot = std::string(SHELL_TEST_SHOTS) + "/shell_busy.png";
        std::string import = "import -window " + std::to_string(w) + " " + shot;
        EXPECT_EQ(std::system(import.c_str()), 0);
        auto pixel = pixels(display(), w, 210, 500, 1, 1);
        std::FILE* f = std::fopen(release.c_str(), "w");
        if (f) std::fclose(f);
        EXPECT_TRUE(child().wait_line("finished"));
        close_and_expect_exit();
        return pixel.empty() ? 0ul : pixel[0];
    };
    // The shell waits at most about 100 ms for the view: a machine too busy to present a frame
    // in that time shows the frame before, so a run may be repeated.
    unsigned long pixel = 0;
    for (int attempt = 0; attempt < 3 && pixel != 0xff0000u && !HasFatalFailure(); ++attempt)
        pixel = busy_pixel();
    EXPECT_EQ(pixel, 0xff0000u) << std::hex << pixel;  // the page's red busy box
}

// A call whose page change was drawn before its turn came is handed over at once, not after
// the wait's bound of about 100 ms: ten rounds of a 30 ms command and such a call.
TEST_F(ShellWindow, ACallWhoseChangeIsOnScreenIsNotHeldBack) {
    ASSERT_TRUE(open("queued"));
    json took = logged("queued")["queued"];
    ASSERT_TRUE(took.is_number());
    EXPECT_LT(took.get<double>(), 10 * (30 + 100) * 3 / 4);
    close_and_expect_exit();
}

// A window that shows nothing draws no frame: its commands are not held back, and its
// destruction by the toolkit still ends the run in order.
TEST_F(ShellWindow, HiddenWindowServesCommandsAndEndsWhenDestroyed) {
    ASSERT_TRUE(open("hidden", {"SHELL_TEST_DESTROY=1", "SHELL_TEST_RELEASE=/"}));
    EXPECT_EQ(child().wait_exit(), 0);
    for (const char* line : {"call painted", "call block", "finished", "exit_requested end",
                             "event exit"})
        EXPECT_LT(child().index_of(line), child().lines.size()) << line;
}

// WebKitGTK's theme would paint its own light face over a drop-down list that the page colours,
// under the page's light text. The shell draws such a list from the page's styles, with a
// drop-down mark in the text colour; a page that asks for the engine's own look keeps it, and
// a list the page leaves alone stays readable.
TEST_F(ShellWindow, DropDownListsTakeThePageStyles) {
    ASSERT_TRUE(open("controls"));
    ASSERT_TRUE(child().wait_line("call loaded"));
    Display* d = display();
    Window w = window();
    ASSERT_NE(w, 0u);

    EXPECT_TRUE(shows_pixel(d, w, 0x102030, 150, 30));  // the styled face, past its text
    auto mark = pixels(d, w, 185, 15, 24, 30);           // the styled list's right end
    EXPECT_TRUE(std::ranges::any_of(mark, [](unsigned long p) { return contrast(p, 0x102030) > 10; }));

    auto own = pixels(d, w, 150, 90, 1, 1);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_GT(contrast(own[0], 0x102030), 4.5) << std::hex << own[0];  // the engine's light face

    auto face = pixels(d, w, 150, 150, 1, 1);
    ASSERT_EQ(face.size(), 1u);
    auto text = pixels(d, w, 12, 132, 120, 36);
    double best = 0;
    for (unsigned long p : text) best = std::max(best, contrast(p, face[0]));
    EXPECT_GE(best, 4.5) << std::hex << face[0];

    close_and_expect_exit();
}

}  // namespace
