// The application's compiled-in description, handed to the window shell at start-up.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace ziz {

// The application's identifier, also the name of the mark of its running copy.
inline constexpr std::string_view APP_IDENTIFIER = "com.zeridiza.vpn.desktop";

// The web assets of src/, brotli-compressed when the program was built.
extern const shell::EmbeddedAssets embedded_assets;

// Assembles the manifest in memory. Fails only when the compiled-in version text is not a
// semantic version, a fault of the build.
std::expected<shell::AppManifest, std::string> create_app_manifest(shell::EmbeddedAssets assets);

}  // namespace ziz
