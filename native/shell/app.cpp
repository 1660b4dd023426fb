// The application: building it, its event loop and its life cycle.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "shell/internal.h"

namespace shell {
namespace {

void hand_event(App& app, RunEvent event) {
    if (app.on_event) app.on_event(app.handle, event);
}

// Every end of the process that the shell makes: the handler may have to wait for work of the
// program's own that must be over before the exit handlers and static destructors run.
[[noreturn]] void end_process(App& app, int status) {
    hand_event(app, RunEvent::exit);
    std::exit(status);
}

std::expected<void, std::string> check_manifest(const AppManifest& manifest) {
    std::set<std::string> labels;
    for (const WindowSpec& spec : manifest.windows) {
        if (spec.parent && !labels.count(*spec.parent))
            return std::unexpected("window " + spec.label + " names an unknown parent window " +
                                   *spec.parent);
        if (!labels.insert(spec.label).second)
            return std::unexpected("two windows are labelled " + spec.label);
    }
    if (const auto& icon = manifest.default_window_icon;
        icon && (icon->width == 0 || icon->height == 0 ||
                 icon->rgba.size() != std::size_t{icon->width} * icon->height * 4))
        return std::unexpected("the window icon's pixels do not match its size");
    return {};
}

// Once the loop runs: the windows, then the setup hook, then the ready event.
gboolean start(gpointer data) {
    App& app = *static_cast<App*>(data);
    app.busy = true;
    for (const WindowSpec& spec : app.manifest.windows) {
        if (!spec.create) continue;
        if (auto made = create_window(app, spec); !made) {
            std::fprintf(stderr, "failed to create window: %s\n", made.error().c_str());
            end_process(app, 1);
        }
    }
    if (app.builder.setup) {
        if (auto ready = app.builder.setup(app.handle); !ready) {
            std::fprintf(stderr, "failed to set up the application: %s\n", ready.error().c_str());
            end_process(app, 1);
        }
    }
    hand_event(app, RunEvent::ready);
    app.busy = false;
    schedule_pump(app);
    return G_SOURCE_REMOVE;
}

}  // namespace

void AppDeleter::operator()(App* app) const {
    delete app;
}

Builder default_builder() {
    return {};
}

Builder setup(Builder builder, SetupHook hook) {
    builder.setup = hook;
    return builder;
}

Builder invoke_handler(Builder builder, CommandHandler handler) {
    builder.handler = handler;
    return builder;
}

std::expected<AppPtr, std::string> build(Builder builder, AppManifest manifest) {
    if (auto valid = check_manifest(manifest); !valid) return std::unexpected(valid.error());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return std::unexpected(std::string("cannot open display: ") +
                               (display && *display ? display : "no DISPLAY is set"));
    }
    AppPtr app(new App{builder, std::move(manifest), {}, nullptr, {}, {}, {}, 0, false, false});
    app->handle.app = app.get();
    return app;
}

// Closing the last window asks the program, then ends the loop.
void close_window(App& app, WindowState& window) {
    window.closing = true;
    if (window.window) gtk_widget_destroy(window.window);
    for (auto& other : app.windows)
        if (!other->closing) return;
    app.exiting = true;
    hand_event(app, RunEvent::exit_requested);
    gtk_main_quit();
}

void run(AppPtr app, RunEventHandler on_event) {
    App& running = *app.release();  // lives until the process ends
    running.on_event = on_event;
    g_idle_add(start, &running);
    gtk_main();
    end_process(running, 0);
}

}  // namespace shell
