// A bare web view: one WebKitGTK window of the program's size on a one-line page that asks the
// service at VPN_API_URL for its server list as soon as it loads. Nothing else.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

int main() {
    const char* base = g_getenv("VPN_API_URL");
    if (!base || !gtk_init_check(nullptr, nullptr)) return 1;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare web view");
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 680);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // Served from the service's own origin, so the request is a same-origin one.
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<script>fetch('/servers')</script>",
                              (std::string(base) + "/").c_str());
    gtk_widget_show_all(window);
    gtk_main();
}
