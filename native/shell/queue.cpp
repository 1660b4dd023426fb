// The page's calls: checked when they arrive, then handed to the program one at a time, first
// in, first out, from the top-level loop.
#include "app.h"
#include "reply.h"

namespace shell {
namespace {

using nlohmann::json;

constexpr guint frame_wait_ms = 100;

// Holds the page's pending call until it is answered or the reply is dropped.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    PendingReply(WebKitScriptMessageReply* r, JSCValue* value)
        : reply(webkit_script_message_reply_ref(r)),
          context(static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

Responder responder_for(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, value);
    return make_responder([pending](bool ok, std::string text) {
        if (!json::accept(text)) {
            ok = false;
            text = json("the command answered with text that is not JSON").dump();
        }
        std::string answer = (ok ? "{\"ok\":" : "{\"err\":") + text + "}";
        JSCValue* reply_value = jsc_value_new_string(pending->context, answer.c_str());
        webkit_script_message_reply_return_value(pending->reply, reply_value);
        g_object_unref(reply_value);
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

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    WindowState& window = *static_cast<WindowState*>(data);
    Responder responder = responder_for(value, reply);
    // Every navigation off the scheme is refused, so the view's address is the caller's origin.
    const char* uri = window.view ? webkit_web_view_get_uri(window.view) : nullptr;
    if (!is_app_uri(uri)) {
        refuse(responder, "this page may not call the application's commands");
        return TRUE;
    }
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    json call = json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (call.is_object() && !call.contains("cmd") && call.contains("frame") &&
        call["frame"].is_string() && call.contains("began") && call["began"].is_number()) {
        frame_began(*window.app, window.label, call["frame"].get<std::string>(),
                    call["began"].get<double>());
        resolve(responder, "null");
        return TRUE;
    }
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
        refuse(responder, "the shell received a malformed call");
        return TRUE;
    }
    Request request{call["cmd"].get<std::string>(), json::object(), responder,
                    std::string(scheme) + "://" + scheme_host};
    if (is_builtin_command(request.command)) {
        refuse(responder, "Command " + request.command +
                              " not allowed: the application grants no built-in permission");
        return TRUE;
    }
    if (call.contains("bytes")) {
        if (!call["bytes"].is_string()) {
            refuse(responder, "the shell received a malformed call");
            return TRUE;
        }
        gsize size = 0;
        guchar* raw = g_base64_decode(call["bytes"].get_ref<const std::string&>().c_str(), &size);
        request.args = std::vector<std::uint8_t>(raw, raw + size);
        g_free(raw);
    } else if (call.contains("args")) {
        request.args = std::move(call["args"]);
    }
    std::string key = call.contains("frame") && call["frame"].is_string()
                          ? call["frame"].get<std::string>()
                          : std::string();
    enqueue(*window.app, Job{window.label, std::move(request), std::move(key), 0});
    return TRUE;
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

void connect_messages(WebKitUserContentManager* manager, WindowState& window) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, message_channel,
                                                                           nullptr);
    std::string signal = std::string("script-message-with-reply-received::") + message_channel;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &window);
}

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

}  // namespace shell
