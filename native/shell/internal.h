// The shell's inner records, shared by its GTK and WebKitGTK files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace shell {

inline constexpr const char* scheme = "shell";
inline constexpr const char* scheme_host = "localhost";

struct WindowState {
    App* app = nullptr;
    std::string label;
    GtkWidget* window = nullptr;  // null once destroyed
    WebKitWebView* view = nullptr;
    bool closing = false;
    double drawn_ms = 0;  // when the view last began to draw, by the wall clock
};

// Work handed over from the top-level loop, first in, first out: a page's command, or the
// close of a window.
struct Job {
    std::string label;
    std::optional<Request> command;  // none: close the window
    std::string frame_key;  // names the call in the page's frame report; empty when none
    double frame_ms = 0;    // when the first frame after the call began; 0 until reported
};

// The wait for the view to present what the page drew before the call at the head.
struct FrameWait {
    bool active = false;
    bool head_ready = false;  // the head job may be handed over
    guint timer = 0;
};

struct AppHandle {
    App* app = nullptr;
};

struct App {
    Builder builder;
    AppManifest manifest;
    AppHandle handle;
    RunEventHandler on_event = nullptr;
    std::vector<std::unique_ptr<WindowState>> windows;
    std::deque<Job> jobs;
    FrameWait wait;
    guint pump_source = 0;
    bool busy = false;  // a hook, an event handler or a command is running
    bool exiting = false;
};

// window.cpp
std::expected<void, std::string> create_window(App& app, const WindowSpec& spec);
WindowState* find_window(App& app, std::string_view label);

// controls.cpp
void add_control_styles(WebKitUserContentManager* manager);

// scheme.cpp
void register_scheme(WebKitWebContext* context, App& app);
bool is_app_uri(const char* uri);
void refuse_foreign_navigation(WebKitWebView* view);
void answer_call(WebKitURISchemeRequest* request, const std::string& json_text);

// queue.cpp
void receive_call(App& app, WebKitURISchemeRequest* request);  // a POST to the scheme
void watch_draws(WindowState& window);
void schedule_pump(App& app);
void enqueue(App& app, Job job);

// app.cpp
void close_window(App& app, WindowState& window);

}  // namespace shell
