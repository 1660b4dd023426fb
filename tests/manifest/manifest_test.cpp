// The manifest that start-up hands to the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "manifest/manifest.h"
#include "manifest/window_icon.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// ZIZ_SOURCE_DIR comes from the build; page, script and icon files are read relative to it.
const fs::path root = ZIZ_SOURCE_DIR;

// Builds a fresh manifest from the embedded asset table for each test, reporting the error text if
// creation fails.
shell::AppManifest make() {
    auto manifest = ziz::create_app_manifest(ziz::embedded_assets);
    EXPECT_TRUE(manifest) << manifest.error();
    return std::move(*manifest);
}

// Position, Size and Color are plain records of numbers without padding.
template <class T>
void expect_same(const std::optional<T>& a, const std::optional<T>& b, const char* name) {
    // Presence must match first; the bytes are compared only when both hold a value.
    ASSERT_EQ(a.has_value(), b.has_value()) << name;
    if (a) {
        EXPECT_EQ(std::memcmp(&*a, &*b, sizeof(T)), 0) << name;
    }
}

TEST(Manifest, HasTheOneWindowMainWithEveryOtherOptionTheShellsDefault) {
    auto manifest = make();
    ASSERT_EQ(manifest.windows.size(), 1u);
    const shell::WindowSpec& w = manifest.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "ZIZ Ivoro");
    EXPECT_EQ(w.width, 420.0);
    EXPECT_EQ(w.height, 680.0);

    // A default-constructed WindowSpec holds the shell's defaults, so every option not set above
    // must equal it.
    const shell::WindowSpec d;
// #field turns the field's name into the failure message, so a mismatch names its option.
#define SAME(field) EXPECT_EQ(w.field, d.field) << #field
    SAME(label); SAME(url); SAME(create); SAME(center); SAME(prevent_overflow);
    SAME(resizable); SAME(maximizable); SAME(minimizable); SAME(closable); SAME(decorations);
    SAME(shadow); SAME(visible); SAME(focus); SAME(focusable); SAME(fullscreen); SAME(maximized);
    SAME(always_on_top); SAME(always_on_bottom); SAME(visible_on_all_workspaces); SAME(skip_taskbar);
    SAME(content_protected); SAME(transparent); SAME(theme); SAME(window_effects); SAME(window_class);
    SAME(parent); SAME(user_agent); SAME(additional_browser_args); SAME(proxy_url); SAME(incognito);
    SAME(data_directory); SAME(javascript_enabled); SAME(devtools); SAME(zoom_hotkeys_enabled);
    SAME(browser_extensions_enabled); SAME(use_https_scheme); SAME(background_throttling);
    SAME(drag_drop_enabled); SAME(scroll_bar_style); SAME(autofill);
#undef SAME
    expect_same(w.position, d.position, "position");
    expect_same(w.min_size, d.min_size, "min_size");
    expect_same(w.max_size, d.max_size, "max_size");
    expect_same(w.background_color, d.background_color, "background_color");
}

// The text between the page's <title> and </title>.
std::string page_title() {
    // A missing file reads as empty, which gives "<no title>" and so a clear mismatch instead of a
    // crash.
    const std::string page = test::read_file(root / "src/index.html").value_or("");
    const std::size_t begin = page.find("<title>"), end = page.find("</title>");
    if (begin == std::string::npos || end == std::string::npos) return "<no title>";
    // 7 is the length of "<title>"; e.g. "<title>ZIZ Ivoro</title>" gives begin 0 and end 16, so
    // substr(7, 9) is "ZIZ Ivoro".
    return page.substr(begin + 7, end - begin - 7);
}

TEST(Manifest, IdentityAndPackageInformation) {
    auto m = make();
    EXPECT_EQ(m.product_name, "ZIZ Ivoro");
    // One name wherever the user meets the program.
    EXPECT_EQ(m.windows.at(0).title, m.product_name);
    EXPECT_EQ(m.package.name, m.product_name);
    EXPECT_EQ(page_title(), m.product_name);
    // ZIZ_VERSION and the MAJOR, MINOR and PATCH macros come from the build definitions.
    EXPECT_EQ(m.version, ZIZ_VERSION);
    // The running copy's mark has this name: a copy of another build must find it.
    EXPECT_EQ(m.identifier, ziz::APP_IDENTIFIER);
    EXPECT_EQ(ziz::APP_IDENTIFIER, "com.zeridiza.vpn.desktop");
    const shell::SemVer& v = m.package.version;
    // std::tie against make_tuple checks all three numbers at once, with the build's macros
    // widened to uint64_t.
    EXPECT_EQ(std::tie(v.major, v.minor, v.patch),
              std::make_tuple(std::uint64_t{ZIZ_VERSION_MAJOR}, std::uint64_t{ZIZ_VERSION_MINOR},
                              std::uint64_t{ZIZ_VERSION_PATCH}));
    // A plain MAJOR.MINOR.PATCH version: no pre-release or build suffix.
    EXPECT_EQ(v.pre_release, "");
    EXPECT_EQ(v.build, "");
}

// What an icon file holds, from its first bytes: "png WIDTHxHEIGHT", "icns", "ico" or "?".
std::string icon_kind(const test::Bytes& b) {
    // The eight-byte PNG signature.
    const test::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto be32 = [&b](std::size_t at) {
        // Reads four bytes big-endian, as PNG stores its numbers; the first byte is widened to
        // uint32_t before the 24-bit shift.
        return std::to_string(std::uint32_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
    };
    // 24 bytes reach the end of the height: 8 of signature, 4 of chunk length and 4 of type, then
    // width at 16 and height at 20.
    if (b.size() >= 24 && std::equal(png.begin(), png.end(), b.begin()))
        return "png " + be32(16) + "x" + be32(20);  // the IHDR chunk comes first
    if (b.size() >= 4 && std::string(b.begin(), b.begin() + 4) == "icns") return "icns";
    // An .ico file opens with a reserved 0 and then type 1, each as a little-endian 16-bit number.
    if (b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0) return "ico";
    return "?";
}

// What an icon's file name promises: "32x32.png" a PNG of 32 by 32 pixels, "@2x" twice that.
std::string kind_named(const std::string& icon) {
    const std::string name = fs::path(icon).filename();
    if (name.ends_with(".icns")) return "icns";
    if (name.ends_with(".ico")) return "ico";
    if (!name.ends_with(".png")) return "?";
    const int scale = name.find("@2x") != std::string::npos ? 2 : 1;
    const int width = std::stoi(name), height = std::stoi(name.substr(name.find('x') + 1));
    return "png " + std::to_string(scale * width) + "x" + std::to_string(scale * height);
}

// The page's script is served byte for byte, so it keeps a literal of its own.
TEST(Manifest, PageScriptCarriesTheSameVersion) {
    auto file = test::read_file(root / "src" / "main.js");
    ASSERT_TRUE(file);
    const std::string script(file->begin(), file->end());
    // The leading newline ties the match to a line that begins with the declaration.
    const std::string_view opening = "\nconst APP_VERSION = \"";
    const std::size_t at = script.find(opening);
    ASSERT_NE(at, std::string::npos) << "no APP_VERSION in main.js";
    // The version is the text up to the next double quote.
    const std::size_t begin = at + opening.size(), end = script.find('"', begin);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(script.substr(begin, end - begin), make().version);
}

TEST(Manifest, SettingsAreTheFixedOnes) {
    auto m = make();
    // Every security option is off or empty; only the global script interface is on.
    EXPECT_FALSE(m.security.csp);
    EXPECT_FALSE(m.security.dev_csp);
    EXPECT_TRUE(m.security.headers.empty());
    EXPECT_TRUE(m.security.capabilities.empty());
    EXPECT_FALSE(m.security.freeze_prototype);
    EXPECT_FALSE(m.security.asset_protocol.enabled);
    EXPECT_TRUE(m.security.asset_protocol.scope.empty());
    EXPECT_FALSE(m.security.isolation);
    EXPECT_TRUE(m.global_script_interface);

    // Relative to the native package: the folder whose files the build embeds.
    EXPECT_EQ(fs::weakly_canonical(root / "native" / m.build.frontend_dist),
              fs::weakly_canonical(root / "src"));
    // No dev server, and no command runs before dev, build or bundle.
    EXPECT_FALSE(m.build.dev_url);
    EXPECT_FALSE(m.build.before_dev_command || m.build.before_build_command || m.build.before_bundle_command);

    // Files of the native package, each the picture its name says: a 32- and a 128-pixel
    // image, the 128 one at double resolution, an Apple icon set and a Windows icon file.
    std::multiset<std::string> kinds;
    // Each icon's bytes must be what its name promises, and the multiset gathers the kinds so the
    // whole set, duplicates counted, is compared after the loop.
    for (const auto& icon : m.bundle.icons) {
        auto file = test::read_file<test::Bytes>(root / "native" / icon);
        ASSERT_TRUE(file) << icon;
        EXPECT_EQ(icon_kind(*file), kind_named(icon)) << icon;
        kinds.insert(icon_kind(*file));
    }
    // The 128 file's @2x name makes it a 256-pixel image, hence "png 256x256".
    EXPECT_EQ(kinds, (std::multiset<std::string>{"png 32x32", "png 128x128", "png 256x256", "icns",
                                                  "ico"}));
    EXPECT_TRUE(m.plugins.empty());
    EXPECT_FALSE(m.app_icon);
}

TEST(Manifest, GrantsNothingAndCarriesTheShellsPermissions) {
    auto m = make();
    const shell::Capabilities& c = m.capabilities;
    // An empty grant: no allowed or denied commands and no scopes.
    EXPECT_TRUE(c.allowed_commands.empty() && c.denied_commands.empty());
    EXPECT_TRUE(c.command_scopes.empty() && c.global_scopes.empty());
    EXPECT_FALSE(c.has_app_acl);
    auto builtin = shell::builtin_permissions();  // its ten: tests/shell
    // Descriptions must match the shell's built-in list in count, order and text.
    ASSERT_EQ(c.descriptions.size(), builtin.size());
    for (std::size_t i = 0; i < builtin.size(); ++i) {
        EXPECT_EQ(c.descriptions[i].identifier, builtin[i].identifier);
        EXPECT_EQ(c.descriptions[i].description, builtin[i].description);
    }
}

TEST(Manifest, UsesTheIconTheAssetsAndTheBridgeScriptInPlace) {
    auto m = make();
    ASSERT_TRUE(m.default_window_icon);
    EXPECT_EQ(m.default_window_icon->width, 32u);
    EXPECT_EQ(m.default_window_icon->height, 32u);
    EXPECT_EQ(m.default_window_icon->rgba.size(), 4096u);
    // Comparing data pointers rather than contents shows the manifest refers to the same icon
    // bytes as window_icon_rgba.
    EXPECT_EQ(m.default_window_icon->rgba.data(), ziz::window_icon_rgba.data());

    // The same pointer check for the asset table and its script hashes.
    EXPECT_EQ(m.assets.entries.data(), ziz::embedded_assets.entries.data());
    EXPECT_EQ(m.assets.global_script_hashes.data(), ziz::embedded_assets.global_script_hashes.data());

    ASSERT_EQ(m.global_scripts.size(), 1u);
    // Data and size together show the one global script is the shell's bridge script itself.
    EXPECT_EQ(m.global_scripts[0].data(), shell::bridge_script().data());
    EXPECT_EQ(m.global_scripts[0].size(), shell::bridge_script().size());
}

TEST(Manifest, AssetLookupsAnswerOnlyTheExactKeys) {
    // Skipped, not failed, when the web folder is absent.
    if (!fs::exists(root / "src")) GTEST_SKIP() << "the web folder src/ is not there yet";
    auto m = make();
    for (const char* name : {"index.html", "main.js", "styles.css"}) {
        SCOPED_TRACE(name);
        auto file = test::read_file<test::Bytes>(root / "src" / name);
        ASSERT_TRUE(file);
        // asset_get must return the unpacked file bytes for the exact slash key, though the table
        // stores brotli.
        EXPECT_EQ(shell::asset_get(m.assets, std::string("/") + name), file);

        std::string upper = std::string("/") + name;
        // The cast through unsigned char keeps toupper defined for bytes above 127.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Near misses: no leading slash, upper case, a trailing slash, a doubled slash; each must
        // find nothing, so lookups do not normalise keys.
        for (const std::string& miss : {std::string(name), upper, "/" + std::string(name) + "/", "//" + std::string(name)})
            EXPECT_FALSE(shell::asset_get(m.assets, miss)) << miss;
    }
    EXPECT_FALSE(shell::asset_get(m.assets, ""));
    // Neither an empty key nor the bare root names an asset.
    EXPECT_FALSE(shell::asset_get(m.assets, "/"));
}

}  // namespace
