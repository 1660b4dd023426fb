// One native window and its web view, made from a window description.
#include <cmath>

#include "shell/internal.h"

namespace shell {
namespace {

int pixels(double logical) {
    // Rounds to the nearest whole pixel, halves away from zero: 800.5 gives 801.
    return static_cast<int>(std::lround(logical));
}

// Builds the window's website data store: ephemeral when incognito, otherwise on disk, with a
// custom proxy when one is given. The caller owns the returned reference.
std::expected<WebKitWebsiteDataManager*, std::string> data_manager(const App& app,
                                                                   const WindowSpec& spec) {
    WebKitNetworkProxySettings* proxy = nullptr;
    if (spec.proxy_url) {
        // Null for an address that is not a URL: the view would go out without the proxy.
        proxy = webkit_network_proxy_settings_new(spec.proxy_url->c_str(), nullptr);
        if (!proxy)
            return std::unexpected("the web view proxy address of window " + spec.label +
                                   " is not valid: " + *spec.proxy_url);
    }
    WebKitWebsiteDataManager* manager = nullptr;
    if (spec.incognito) {
        manager = webkit_website_data_manager_new_ephemeral();
    } else {
        // The shell's default: folders named after the application's identifier.
        std::string data = spec.data_directory.value_or(
            std::string(g_get_user_data_dir()) + "/" + app.manifest.identifier);
        std::string cache = spec.data_directory.value_or(
            std::string(g_get_user_cache_dir()) + "/" + app.manifest.identifier);
        manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                  "base-cache-directory", cache.c_str(), nullptr);
    }
    if (proxy) {
        webkit_website_data_manager_set_network_proxy_settings(
            manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        // Freed on both the incognito and the on-disk path once it has been applied.
        webkit_network_proxy_settings_free(proxy);
    }
    return manager;
}

WebKitUserContentManager* content_manager(const App& app) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Each global script is added in manifest order, injected into every frame at document start.
    for (std::string_view source : app.manifest.global_scripts) {
        // Copied because a string_view need not end in NUL, which c_str needs.
        std::string text(source);
        WebKitUserScript* script = webkit_user_script_new(
            text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    add_control_styles(manager);
    return manager;
}

WebKitSettings* view_settings(const WindowSpec& spec) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, spec.javascript_enabled);
    // Developer tools stay off unless the description turns them on.
    webkit_settings_set_enable_developer_extras(settings, spec.devtools.value_or(false));
    if (spec.user_agent) webkit_settings_set_user_agent(settings, spec.user_agent->c_str());
    return settings;
}

gboolean on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    // Only Ctrl combinations count; FALSE lets every other key reach the view.
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
    double zoom = webkit_web_view_get_zoom_level(view);
    switch (event->keyval) {
        // Each step multiplies or divides by 1.2: two presses of Ctrl++ from 1.0 give 1.44, and
        // Ctrl+0 returns to 1.0.
        case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: zoom *= 1.2; break;
        case GDK_KEY_minus: case GDK_KEY_KP_Subtract: zoom /= 1.2; break;
        case GDK_KEY_0: case GDK_KEY_KP_0: zoom = 1.0; break;
        default: return FALSE;
    }
    webkit_web_view_set_zoom_level(view, zoom);
    return TRUE;
}

// The window manager's functions of a window that cannot be maximised, minimised or closed.
void on_realize(GtkWidget* widget, gpointer data) {
    const WindowSpec& spec = *static_cast<const WindowSpec*>(data);
    // A window with every function allowed keeps the window manager's defaults.
    if (spec.resizable && spec.minimizable && spec.maximizable && spec.closable) return;
    // Moving is always allowed: a window that only cannot be closed gets MOVE, RESIZE, MINIMIZE
    // and MAXIMIZE.
    int functions = GDK_FUNC_MOVE;
    if (spec.resizable) functions |= GDK_FUNC_RESIZE;
    if (spec.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (spec.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (spec.closable) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& state = *static_cast<WindowState*>(data);
    // Only the first close request queues the job for this label; further clicks before that job
    // runs are ignored.
    if (!state.closing) {
        state.closing = true;
        enqueue(*state.app, Job{state.label, std::nullopt, {}, 0});
    }
    return TRUE;  // the shell closes the window in its turn
}

// Clears the widget pointers so nothing later uses destroyed widgets, and queues the same close
// job when destruction came without a delete event.
void on_destroy(GtkWidget*, gpointer data) {
    auto& state = *static_cast<WindowState*>(data);
    state.window = nullptr;
    state.view = nullptr;
    if (!state.closing) {
        state.closing = true;
        enqueue(*state.app, Job{state.label, std::nullopt, {}, 0});
    }
}

void apply_size(GtkWindow* window, const WindowSpec& spec) {
    double width = spec.width, height = spec.height;
    // Clamped to the work area of the primary monitor, or of the first monitor when none is
    // primary: 1920x1200 on a 1920x1040 work area becomes 1920x1040.
    if (spec.prevent_overflow) {
        GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
        if (!monitor) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
        if (monitor) {
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            width = std::min(width, static_cast<double>(area.width));
            height = std::min(height, static_cast<double>(area.height));
        }
    }
    gtk_window_set_default_size(window, pixels(width), pixels(height));
    if (!spec.resizable) {
        // The child gets a fixed size request as well, holding a non-resizable window at this
        // size.
        gtk_widget_set_size_request(gtk_bin_get_child(GTK_BIN(window)), pixels(width), pixels(height));
    }
    GdkGeometry hints{};
    // Only the hints given are flagged; with neither a minimum nor a maximum, no hints are set.
    int mask = 0;
    if (spec.min_size) {
        hints.min_width = pixels(spec.min_size->width);
        hints.min_height = pixels(spec.min_size->height);
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (spec.max_size) {
        hints.max_width = pixels(spec.max_size->width);
        hints.max_height = pixels(spec.max_size->height);
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

// Applies the description's window options. The parent is found by label among the windows made so
// far, so a parent created later, or already closed, leaves the window without a transient parent.
void apply_window_rows(App& app, GtkWindow* window, const WindowSpec& spec) {
    gtk_window_set_title(window, spec.title.c_str());
    apply_size(window, spec);
    if (spec.position) gtk_window_move(window, pixels(spec.position->x), pixels(spec.position->y));
    if (spec.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, spec.resizable);
    gtk_window_set_deletable(window, spec.closable);
    gtk_window_set_decorated(window, spec.decorations);
    gtk_window_set_focus_on_map(window, spec.focus);
    gtk_window_set_accept_focus(window, spec.focusable);
    if (spec.fullscreen) gtk_window_fullscreen(window);
    if (spec.maximized) gtk_window_maximize(window);
    gtk_window_set_keep_above(window, spec.always_on_top);
    gtk_window_set_keep_below(window, spec.always_on_bottom);
    if (spec.visible_on_all_workspaces) gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
    // skip_taskbar hides the window from the pager too.
    gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
    // A process-wide GTK setting: the last window that sets a theme decides it for every window.
    if (spec.theme)
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     *spec.theme == Theme::dark, nullptr);
    if (spec.window_class) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_window_set_wmclass(window, spec.window_class->c_str(), spec.window_class->c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (spec.parent) {
        WindowState* parent = find_window(app, *spec.parent);
        if (parent && parent->window) gtk_window_set_transient_for(window, GTK_WINDOW(parent->window));
    }
    if (spec.transparent) {
        GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_window_get_screen(window));
        if (visual) gtk_widget_set_visual(GTK_WIDGET(window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }
    if (const auto& icon = app.manifest.default_window_icon) {
        // Rows are width * 4 bytes of RGBA, so a 32x32 icon needs 4096 bytes. The pixbuf wraps the
        // icon's memory without copying and has no destroy function, so those bytes must outlive
        // the window's use of the icon.
        GdkPixbuf* pixels_of = gdk_pixbuf_new_from_data(
            const_cast<guchar*>(icon->rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
            static_cast<int>(icon->height), static_cast<int>(icon->width * 4), nullptr, nullptr);
        gtk_window_set_icon(window, pixels_of);
        g_object_unref(pixels_of);
    }
}

void apply_view_rows(WebKitWebView* view, const WindowSpec& spec) {
    // Transparency wins over a colour: a transparent window always gets (0,0,0,0); otherwise
    // Color{255,0,0,128} gives red at alpha about 0.5.
    if (spec.transparent || spec.background_color) {
        GdkRGBA rgba{0, 0, 0, 0};
        if (spec.background_color && !spec.transparent) {
            const Color& c = *spec.background_color;
            rgba = {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
        }
        webkit_web_view_set_background_color(view, &rgba);
    }
}

}  // namespace

// Linear search returning the first match, or null, so of two windows with the same label only the
// first is found.
WindowState* find_window(App& app, std::string_view label) {
    for (auto& window : app.windows)
        if (window->label == label) return window.get();
    return nullptr;
}

// Builds context, view and window in that order, adds the WindowState to app.windows before
// loading the first page, and shows the window last. Both failures return before any GTK window
// exists.
std::expected<void, std::string> create_window(App& app, const WindowSpec& spec) {
    auto state = std::make_unique<WindowState>();
    state->app = &app;
    state->label = spec.label;

    auto manager = data_manager(app, spec);
    if (!manager) return std::unexpected(manager.error());
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(*manager);
    g_object_unref(*manager);
    // Registered per context, since each window gets a context of its own.
    register_scheme(context, app);
    WebKitUserContentManager* content = content_manager(app);
    WebKitSettings* settings = view_settings(spec);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, "settings",
                                              settings, nullptr));
    // Local references are released once the view is made from them, including when the view could
    // not be made.
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);
    if (!view) return std::unexpected("cannot create the web view of window " + spec.label);
    // The navigation policy is attached before the first page is requested below.
    refuse_foreign_navigation(view);
    apply_view_rows(view, spec);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    apply_window_rows(app, GTK_WINDOW(window), spec);
    // The handler reads spec when the window is realized, so the WindowSpec passed in must still
    // be alive then.
    g_signal_connect(window, "realize", G_CALLBACK(on_realize), const_cast<WindowSpec*>(&spec));
    // The state pointer stays valid after the move into app.windows: only the unique_ptr moves,
    // not the WindowState.
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), state.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), state.get());
    if (spec.zoom_hotkeys_enabled)
        g_signal_connect(window, "key-press-event", G_CALLBACK(on_zoom_key), view);
    state->window = window;
    state->view = view;
    watch_draws(*state);
    app.windows.push_back(std::move(state));

    std::string url = spec.url;
    // One leading slash is dropped, so "/index.html" and "index.html" give the same URI.
    if (!url.empty() && url[0] == '/') url.erase(0, 1);
    webkit_web_view_load_uri(view, (std::string(scheme) + "://" + scheme_host + "/" + url).c_str());
    gtk_widget_show(GTK_WIDGET(view));
    if (spec.visible) gtk_widget_show(window);
    // Only a visible window that takes the focus is presented.
    if (spec.visible && spec.focus) gtk_window_present(GTK_WINDOW(window));
    return {};
}

}  // namespace shell
