/*
 * Lists the shell's built-in permission groups with their descriptions and tells whether a command
 * name falls in one of those groups.
 */
#include "shell/shell.h"

#include <algorithm>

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

// A name counts as built-in only in the form plugin:GROUP|REST, with GROUP being a permission name
// less its core: prefix. "plugin:window|close" matches core:window and "plugin:core|x" matches
// core, while "plugin:window" (no bar) and "window|close" do not.
bool is_builtin_command(std::string_view command) {
    constexpr std::string_view prefix = "plugin:";
    if (!command.starts_with(prefix)) return false;
    command.remove_prefix(prefix.size());
    const std::size_t bar = command.find('|');
    if (bar == std::string_view::npos) return false;
    const std::string_view group = command.substr(0, bar);
    // The groups are the permissions' names without their "core:": "core" itself, "window", ...
    const auto permissions = builtin_permissions();
    return std::ranges::any_of(permissions, [group](const PermissionDescription& p) {
        std::string_view id = p.identifier;
        if (id.starts_with("core:")) id.remove_prefix(5);
        return id == group;
    });
}

}  // namespace shell
