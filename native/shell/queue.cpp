// The page's calls: checked when they arrive, then handed to the program one at a time, first
// in, first out, from the top-level loop.
#include "shell/internal.h"
#include "shell/reply.h"

namespace shell {
namespace {

using nlohmann::json;

constexpr guint frame_wait_ms = 100;

// Holds the page's pending call until it is answered; one dropped unanswered fails the call.
struct PendingCall {
    WebKitURISchemeRequest* request;
    bool answered = false;
    explicit PendingCall(WebKitURISchemeRequest* r)
        : request(static_cast<WebKitURISchemeRequest*>(g_object_ref(r))) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() {
        if (!answered) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED,
                                                "the application dropped the call");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
        }
        g_object_unref(request);
    }
};

Responder responder_for(WebKitURISchemeRequest* request) {
    auto pending = std::make_shared<PendingCall>(request);
    return make_responder([pending](bool ok, std::string text) {
        if (!json::accept(text)) {
            ok = false;
            text = json("the command answered with text that is not JSON").dump();
        }
        std::string answer = (ok ? "{\"ok\":" : "{\"err\":") + text + "}";
        pending->answered = true;
        answer_call(pending->request, answer);
    });
}

void refuse(const Responder& responder, const std::string& message) {
    reject(responder, json(message).dump());
}

void end_wait(App& app) {
    if (app.wait.timer) g_source_remove(app.wait.timer);
    app.wait = FrameWait{};
    app.wait.head_ready = true;
    schedule_pump(app);
}

double now_ms() {
    return static_cast<double>(g_get_real_time()) / 1000.0;
}

// Ends the wait once the view has begun a draw after the first frame since the head's call
// began: that frame holds what the page drew before the call.
void check_wait(App& app) {
    if (!app.wait.active || app.jobs.empty()) return;
    const Job& head = app.jobs.front();
    WindowState* window = find_window(app, head.label);
    if (window && head.frame_ms > 0 && window->drawn_ms > head.frame_ms) end_wait(app);
}

// The page's report of when the first frame after a call began, sent once that frame is
// committed. A report naming no queued call of this window is dropped.
void frame_began(App& app, const std::string& label, const std::string& key, double ms) {
    if (key.empty() || !(ms > 0)) return;
    for (Job& job : app.jobs)
        if (job.label == label && job.frame_key == key && job.frame_ms == 0) job.frame_ms = ms;
    check_wait(app);
}

// Runs before the view paints: a draw that begins before the frame does not show it.
gboolean on_view_draw(GtkWidget*, cairo_t*, gpointer data) {
    WindowState& window = *static_cast<WindowState*>(data);
    window.drawn_ms = now_ms();
    check_wait(*window.app);
    return FALSE;
}

// The body of a call: the page's own bytes, held in memory, so reading does not block.
std::optional<std::vector<std::uint8_t>> call_body(WebKitURISchemeRequest* http) {
    std::vector<std::uint8_t> body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(http);
    if (!stream) return body;
    std::uint8_t chunk[16384];
    gssize got;
    while ((got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0)
        body.insert(body.end(), chunk, chunk + got);
    g_object_unref(stream);
    if (got < 0) return std::nullopt;
    return body;
}

WindowState* window_of(App& app, WebKitWebView* view) {
    for (auto& window : app.windows)
        if (view && window->view == view) return window.get();
    return nullptr;
}

// The header's value, or null when the request has none.
const char* header_value(WebKitURISchemeRequest* http, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(http);
    return headers ? soup_message_headers_get_one(headers, name) : nullptr;
}

std::string header(WebKitURISchemeRequest* http, const char* name) {
    const char* value = header_value(http, name);
    return value ? value : "";
}

std::string own_origin() {
    return std::string(scheme) + "://" + scheme_host;
}

// A sandboxed frame showing a page of the scheme sends that page as its referrer, but its
// origin is opaque and it says so: "Origin: null". The page's own calls carry no Origin.
bool from_other_origin(WebKitURISchemeRequest* http) {
    const char* origin = header_value(http, "Origin");
    return origin && origin != own_origin();
}

void frame_report(WindowState& window, const std::vector<std::uint8_t>& body) {
    json report = json::parse(body.begin(), body.end(), nullptr, false);
    if (report.is_object() && report.contains("frame") && report["frame"].is_string() &&
        report.contains("began") && report["began"].is_number())
        frame_began(*window.app, window.label, report["frame"].get<std::string>(),
                    report["began"].get<double>());
}

gboolean on_wait_timeout(gpointer data) {
    App& app = *static_cast<App*>(data);
    app.wait.timer = 0;
    end_wait(app);
    return G_SOURCE_REMOVE;
}

bool shows_frames(GtkWidget* window) {
    GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
    return gdk && gtk_widget_get_mapped(window) &&
           !(gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
}

// Waits, at most frame_wait_ms, until the view has drawn after the first frame since the call
// began; the page reports when that was, by the wall clock the draws are timed with. Often
// that draw came before the call reached the head: then nothing is waited for. A window that
// shows nothing (minimised, hidden) is not waited for: its page renders no frames. Neither is
// a close.
void start_wait(App& app, const Job& job) {
    app.wait.active = true;
    WindowState* window = find_window(app, job.label);
    if (!job.command || !window || !window->view || !shows_frames(window->window)) {
        end_wait(app);
        return;
    }
    app.wait.timer = g_timeout_add(frame_wait_ms, on_wait_timeout, &app);
    check_wait(app);
}

void run_command(App& app, Request request) {
    Responder responder = request.responder;
    std::string command = request.command;
    bool handled = false;
    try {
        handled = app.builder.handler && app.builder.handler(std::move(request));
    } catch (const std::exception& error) {
        // Nothing may unwind through the toolkit's C frames; the call fails with the message.
        refuse(responder, error.what());
        return;
    }
    if (!handled) refuse(responder, "Command " + command + " not found");
}

void hand_over(App& app) {
    Job job = std::move(app.jobs.front());
    app.jobs.pop_front();
    WindowState* window = find_window(app, job.label);
    if (!window) return;
    app.busy = true;
    if (!job.command) {
        close_window(app, *window);
    } else if (window->window) {
        // What was painted must reach the display before the command may block the loop.
        gdk_display_flush(gdk_display_get_default());
        run_command(app, std::move(*job.command));
    }
    app.busy = false;
}

gboolean pump(gpointer data) {
    App& app = *static_cast<App*>(data);
    app.pump_source = 0;
    if (app.busy || app.exiting || app.jobs.empty() || app.wait.active) return G_SOURCE_REMOVE;
    // A nested loop (a dialog inside a command, say) hands nothing over; the outer one will.
    if (g_main_depth() > 1) {
        schedule_pump(app);
        return G_SOURCE_REMOVE;
    }
    if (!app.wait.head_ready) {
        start_wait(app, app.jobs.front());
        return G_SOURCE_REMOVE;
    }
    app.wait.head_ready = false;
    hand_over(app);
    schedule_pump(app);
    return G_SOURCE_REMOVE;
}

}  // namespace

void watch_draws(WindowState& window) {
    g_signal_connect(window.view, "draw", G_CALLBACK(on_view_draw), &window);
}

void schedule_pump(App& app) {
    if (app.pump_source) return;
    // From inside a nested loop, look again a little later rather than spin.
    app.pump_source = g_main_depth() > 1 ? g_timeout_add(10, pump, &app) : g_idle_add(pump, &app);
}

void enqueue(App& app, Job job) {
    app.jobs.push_back(std::move(job));
    schedule_pump(app);
}

void receive_call(App& app, WebKitURISchemeRequest* http) {
    Responder responder = responder_for(http);
    // Every navigation off the scheme is refused, so the view's address is the page's, and a
    // frame's document can only send its own address as the referrer, or none.
    WindowState* found = window_of(app, webkit_uri_scheme_request_get_web_view(http));
    if (!found || !is_app_uri(webkit_web_view_get_uri(found->view)) ||
        !is_app_uri(webkit_uri_scheme_request_get_uri(http)) ||
        !is_app_uri(header(http, "Referer").c_str()) || from_other_origin(http)) {
        refuse(responder, "this page may not call the application's commands");
        return;
    }
    WindowState& window = *found;
    const char* raw_path = webkit_uri_scheme_request_get_path(http);
    std::string_view path = raw_path ? raw_path : "";
    auto body = call_body(http);
    gchar* name = path.starts_with("/invoke/") ? g_uri_unescape_string(raw_path + 8, nullptr)
                                               : nullptr;
    if (body && path == "/frame") {
        frame_report(window, *body);
        resolve(responder, "null");
        return;
    }
    if (!body || !name) {
        g_free(name);
        refuse(responder, "the shell received a malformed call");
        return;
    }
    Request request{name, json::object(), responder, own_origin()};
    g_free(name);
    if (is_builtin_command(request.command)) {
        refuse(responder, "Command " + request.command +
                              " not allowed: the application grants no built-in permission");
        return;
    }
    if (header(http, "Content-Type") == "application/octet-stream") {
        request.args = std::move(*body);
    } else if (!body->empty()) {
        json args = json::parse(body->begin(), body->end(), nullptr, false);
        if (args.is_discarded()) {
            refuse(responder, "the shell received a malformed call");
            return;
        }
        request.args = std::move(args);
    }
    enqueue(app, Job{window.label, std::move(request), header(http, "Shell-Frame"), 0});
}

}  // namespace shell
