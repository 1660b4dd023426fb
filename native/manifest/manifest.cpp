#include "manifest/manifest.h"

#include <string_view>
#include <utility>

#include "manifest/window_icon.h"

namespace ziz {
namespace {

constexpr std::string_view product_name = "ZIZ Ivoro";
constexpr std::string_view version = ZIZ_VERSION;  // the project's, given by the build

// Used in place by the package information.
constexpr std::string_view authors = "ZIZ Ivoro";
constexpr std::string_view description = "ZIZ Ivoro desktop client";
constexpr std::string_view crate_name = "ziz-ivoro-desktop";

// Relative to the native package. Carried as description only: nothing in the build or the
// program reads them.
constexpr std::string_view frontend_dist = "../src";
constexpr std::string_view bundle_icons[] = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
};

// Only the title and the inner size differ from the shell's defaults.
shell::WindowSpec main_window() {
    shell::WindowSpec window;
    window.title = product_name;
    window.width = 420.0;
    window.height = 680.0;
    return window;
}

}  // namespace

std::expected<shell::AppManifest, std::string> create_app_manifest(shell::EmbeddedAssets assets) {
    shell::AppManifest manifest;
    manifest.product_name = product_name;
    manifest.version = version;
    manifest.identifier = APP_IDENTIFIER;
    manifest.windows.push_back(main_window());
    manifest.global_script_interface = true;
    manifest.build.frontend_dist = frontend_dist;
    manifest.bundle.icons.assign(std::begin(bundle_icons), std::end(bundle_icons));

    // Parsed here, at run time: a build that put an invalid version in fails now.
    auto semver = shell::parse_semver(version);
    if (!semver) return std::unexpected("invalid package version " + std::string(version) + ": " +
                                        semver.error());
    manifest.package = {std::string(product_name), std::move(*semver), authors, description, crate_name};

    manifest.capabilities.descriptions = shell::builtin_permissions();

    manifest.default_window_icon = shell::Icon{window_icon_rgba, 32, 32};
    manifest.assets = std::move(assets);
    manifest.global_scripts = {shell::bridge_script()};
    return manifest;
}

}  // namespace ziz
