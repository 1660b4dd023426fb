// A small desktop window shell: one native window per description, each hosting a web view
// that shows pages served from memory and talks to the program through named commands.
//
// It knows nothing of what the program does. The program describes itself in an AppManifest,
// installs a setup hook and a command handler on a builder, builds the application and hands
// the main thread to run(), which never returns.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell {

// ---- The application's description ------------------------------------------------------------

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;  // empty when none
    std::string build;        // empty when none
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]".
std::expected<SemVer, std::string> parse_semver(std::string_view text);

struct Size {
    double width = 0, height = 0;
};
struct Position {
    double x = 0, y = 0;
};
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};
enum class Theme { light, dark };
enum class ScrollBarStyle { default_style, fluent_overlay };

// One window and its web view. Every member's initial value is the shell's default for an
// option that a description leaves out. Sizes are logical pixels. Shadow, content protection,
// window effects, browser arguments and extensions, the https form of the scheme, throttling,
// drag and drop (always on), scroll bar style and autofill are carried but never applied: GTK
// and WebKitGTK have no counterpart for most of them.
struct WindowSpec {
    std::string label = "main";
    std::string url = "index.html";  // a path inside the application's assets
    std::string title = "Shell";
    double width = 800.0;   // inner size
    double height = 600.0;
    bool create = true;     // created when the application starts
    std::optional<Position> position;
    bool center = false;
    std::optional<Size> min_size, max_size;
    bool prevent_overflow = false;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool decorations = true;
    bool shadow = true;
    bool visible = true;
    bool focus = true;      // takes the focus when created
    bool focusable = true;
    bool fullscreen = false, maximized = false;
    bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool transparent = false;
    std::optional<Theme> theme;
    std::optional<Color> background_color;
    std::optional<std::string> window_effects;
    std::optional<std::string> window_class;
    std::optional<std::string> parent;
    std::optional<std::string> user_agent;
    std::optional<std::string> additional_browser_args;
    std::optional<std::string> proxy_url;
    bool incognito = false;
    std::optional<std::string> data_directory;
    bool javascript_enabled = true;
    std::optional<bool> devtools;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> background_throttling;
    bool drag_drop_enabled = true;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::default_style;
    bool autofill = true;
};

struct AssetProtocol {
    bool enabled = false;
    std::vector<std::string> scope;
};

struct SecurityConfig {
    std::optional<std::string> csp, dev_csp;
    std::map<std::string, std::string> headers;
    std::vector<std::string> capabilities;
    bool freeze_prototype = false;
    AssetProtocol asset_protocol;
    bool isolation = false;  // false: the page talks to the bridge directly
};

// The compiled-in web assets: exact keys ("/index.html") to brotli-compressed bytes.
struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> brotli;
};
struct EmbeddedAssets {
    std::span<const AssetEntry> entries;
    std::span<const std::string_view> global_script_hashes;  // for every page
};

// The unpacked bytes of the asset under exactly this key, or nothing.
std::optional<std::vector<std::uint8_t>> asset_get(const EmbeddedAssets& assets,
                                                   std::string_view key);
// The script hashes for one page: the common ones, then the page's own (none here).
std::vector<std::string_view> asset_script_hashes(const EmbeddedAssets& assets,
                                                  std::string_view page);

// A built-in command group of the shell, and what its permission stands for.
struct PermissionDescription {
    std::string identifier;   // "core", "core:window", ...
    std::string description;
};

struct Capabilities {
    std::vector<std::string> allowed_commands, denied_commands;
    std::vector<std::string> command_scopes, global_scopes;
    bool has_app_acl = false;  // the program keeps no permission list of its own
    std::vector<PermissionDescription> descriptions;
};

// The ten descriptions: the core and the nine groups of built-in commands.
std::vector<PermissionDescription> builtin_permissions();
// Whether the command is "plugin:GROUP|NAME" of one of those groups: refused, since nothing
// grants them. Any other name, "plugin:" ones included, is the program's to handle.
bool is_builtin_command(std::string_view command);

// How the program was built and bundled, as it describes itself: nothing reads either record.
struct BuildConfig {
    std::string frontend_dist;
    std::optional<std::string> dev_url;
    std::optional<std::string> before_dev_command, before_build_command, before_bundle_command;
};

struct BundleConfig {
    std::vector<std::string> icons;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view crate_name;
};

// Pixels in red, green, blue, alpha order, rows from the top.
struct Icon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
};

struct AppManifest {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSpec> windows;
    SecurityConfig security;
    bool global_script_interface = false;
    BuildConfig build;
    BundleConfig bundle;
    std::map<std::string, std::string> plugins;
    PackageInfo package;
    std::optional<Icon> app_icon;
    std::optional<Icon> default_window_icon;
    EmbeddedAssets assets;
    Capabilities capabilities;
    std::vector<std::string_view> global_scripts;  // run in every page before its own scripts
};

// The shell's bridge script: defines window.__SHELL__.core.invoke(cmd, args).
std::string_view bridge_script();

// ---- Commands from the page ---------------------------------------------------------------------

// The arguments of a call: a JSON value, or raw bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Settles the page's call exactly once; later calls do nothing. Both take a JSON text: the
// call resolves with that value or rejects with it. Call them on the main thread.
struct Reply;
struct Responder {
    std::shared_ptr<Reply> reply;
};
void resolve(const Responder& responder, std::string json_text);
void reject(const Responder& responder, std::string json_text);

struct Request {
    std::string command;
    Payload args;
    Responder responder;
    std::string origin;  // of the calling page
};

// Reads a named string argument. Fails with the shell's rejection text for the call,
// "invalid args `KEY` for command `COMMAND`: ...".
std::expected<std::string, std::string> string_arg(const Request& request, std::string_view key);

// ---- The application ---------------------------------------------------------------------------

struct App;        // a built application
struct AppHandle;  // what hooks and run events are given; the program need not look inside
struct AppDeleter {
    void operator()(App* app) const;
};
using AppPtr = std::unique_ptr<App, AppDeleter>;

// exit comes last, before every end of the process that the shell makes, a failed start
// included: there the handler can wait for work of its own that must be over before the
// process's exit handlers and static destructors run.
enum class RunEvent { ready, exit_requested, exit };

using SetupHook = std::expected<void, std::string> (*)(AppHandle& app);
// Takes the request over; answers true when it handled it. A request left unhandled is
// rejected by the shell with "Command NAME not found".
using CommandHandler = bool (*)(Request request);
using RunEventHandler = void (*)(AppHandle& app, RunEvent event);

struct Builder {
    SetupHook setup = nullptr;
    CommandHandler handler = nullptr;
};

Builder default_builder();
Builder setup(Builder builder, SetupHook hook);
Builder invoke_handler(Builder builder, CommandHandler handler);

// Builds the application; the error is printable.
std::expected<AppPtr, std::string> build(Builder builder, AppManifest manifest);

// Runs the event loop on the calling thread: once it is ready, creates the manifest's windows,
// calls the setup hook, then hands over the ready event. Closing the last window raises exit
// requested; once the handler has returned the loop stops, the exit event is handed over and
// the process ends with status 0. A window that cannot be made, or a setup hook that fails,
// hands the exit event over too and ends the process with status 1.
[[noreturn]] void run(AppPtr app, RunEventHandler on_event);

}  // namespace shell
