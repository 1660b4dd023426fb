#include "shell.h"

namespace shell {

std::vector<PermissionDescription> builtin_permissions() {
    return {
        {"core", "Every built-in command group of the shell together."},
        {"core:app", "The application's name, version and life cycle."},
        {"core:event", "Sending and listening to events between the page and the program."},
        {"core:image", "Decoding and handing over images."},
        {"core:menu", "Creating and changing window and context menus."},
        {"core:path", "Resolving the user's and the application's folders."},
        {"core:resources", "Releasing objects the page holds on the native side."},
        {"core:tray", "The notification-area icon and its menu."},
        {"core:webview", "Creating, moving and changing web views."},
        {"core:window", "Creating, moving, sizing and closing windows."},
    };
}

}  // namespace shell
