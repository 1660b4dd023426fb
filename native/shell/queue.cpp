// The page's calls: checked when they arrive, then handed to the program one at a time, first
// in, first out, from the top-level loop.
#include "app.h"
#include "reply.h"

namespace shell {
namespace {

using nlohmann::json;

constexpr guint frame_wait_ms = 100;
constexpr const char* frame_world = "shell-frame";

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

// Built-in commands of the shell are named "plugin:GROUP|COMMAND"; nothing grants any group.
bool is_builtin(const std::string& command) {
    return command.rfind("plugin:", 0) == 0;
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
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
        refuse(responder, "the shell received a malformed call");
        return TRUE;
    }
    Request request{call["cmd"].get<std::string>(), json::object(), responder,
                    std::string(scheme) + "://" + scheme_host};
    if (is_builtin(request.command)) {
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
    enqueue(*window.app, Job{window.label, std::move(request)});
    return TRUE;
}

void end_wait(App& app) {
    FrameWait& wait = app.wait;
    if (wait.view && wait.draw_handler) g_signal_handler_disconnect(wait.view, wait.draw_handler);
    if (wait.view) g_object_unref(wait.view);
    if (wait.timer) g_source_remove(wait.timer);
    wait = FrameWait{wait.id + 1};
    wait.head_ready = true;
    schedule_pump(app);
}

void check_wait(App& app) {
    if (app.wait.active && app.wait.script_done && app.wait.painted) end_wait(app);
}

struct WaitTicket {
    App* app;
    std::uint64_t id;
};

double now_ms() {
    return static_cast<double>(g_get_real_time()) / 1000.0;
}

void on_frames_done(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<WaitTicket> ticket(static_cast<WaitTicket*>(data));
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    double first_frame = value && jsc_value_is_number(value) ? jsc_value_to_double(value) : 0;
    if (value) g_object_unref(value);
    App& app = *ticket->app;
    if (!app.wait.active || app.wait.id != ticket->id) return;
    app.wait.script_done = true;
    app.wait.first_frame_ms = first_frame;
    app.wait.painted = app.wait.last_draw_ms > first_frame;
    check_wait(app);
}

gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
    App& app = *static_cast<App*>(data);
    app.wait.last_draw_ms = now_ms();
    if (app.wait.script_done) app.wait.painted = app.wait.last_draw_ms > app.wait.first_frame_ms;
    check_wait(app);
    return FALSE;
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

// Waits, at most frame_wait_ms, until the view has drawn after the page rendered its first
// frame since the call: that frame holds what the page drew before the call. The page reports
// when that frame began, by the wall clock the draws are timed with, once a second frame shows
// the first one is committed. A window that shows nothing (minimised, hidden) is not waited for:
// its page renders no frames. Neither is a close.
void start_wait(App& app, const Job& job) {
    FrameWait& wait = app.wait;
    wait.active = true;
    WindowState* window = find_window(app, job.label);
    if (!job.command || !window || !window->view || !shows_frames(window->window)) {
        end_wait(app);
        return;
    }
    wait.view = GTK_WIDGET(g_object_ref(window->view));
    wait.draw_handler = g_signal_connect_after(wait.view, "draw", G_CALLBACK(on_view_drawn), &app);
    wait.timer = g_timeout_add(frame_wait_ms, on_wait_timeout, &app);
    webkit_web_view_call_async_javascript_function(
        window->view,
        "let first = 0;"
        "await new Promise(r => requestAnimationFrame(() => {"
        "  first = Date.now(); requestAnimationFrame(r); }));"
        "return first;",
        -1, nullptr, frame_world, nullptr, nullptr, on_frames_done, new WaitTicket{&app, wait.id});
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
