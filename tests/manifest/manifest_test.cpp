// The manifest that start-up hands to the shell.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

#include "manifest/manifest.h"
#include "manifest/window_icon.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

const fs::path root = ZIZ_SOURCE_DIR;

shell::AppManifest make() {
    auto manifest = ziz::create_app_manifest(ziz::embedded_assets);
    EXPECT_TRUE(manifest) << manifest.error();
    return std::move(*manifest);
}

// Position, Size and Color are plain records of numbers without padding.
template <class T>
void expect_same(const std::optional<T>& a, const std::optional<T>& b, const char* name) {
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

    const shell::WindowSpec d;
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

TEST(Manifest, IdentityAndPackageInformation) {
    auto m = make();
    EXPECT_EQ(m.product_name, "ZIZ Ivoro");
    EXPECT_EQ(m.version, "0.1.1");
    EXPECT_EQ(m.identifier, "com.zeridiza.vpn.desktop");
    EXPECT_EQ(m.package.name, "ZIZ Ivoro");
    const shell::SemVer& v = m.package.version;
    EXPECT_EQ(std::tie(v.major, v.minor, v.patch), std::make_tuple(0u, 1u, 1u));
    EXPECT_EQ(v.pre_release, "");
    EXPECT_EQ(v.build, "");
    EXPECT_EQ(m.package.authors, "ZIZ Ivoro");
    EXPECT_EQ(m.package.description, "ZIZ Ivoro desktop client");
    EXPECT_EQ(m.package.crate_name, "ziz-ivoro-desktop");
}

TEST(Manifest, SettingsAreTheFixedOnes) {
    auto m = make();
    EXPECT_FALSE(m.security.csp);
    EXPECT_FALSE(m.security.dev_csp);
    EXPECT_TRUE(m.security.headers.empty());
    EXPECT_TRUE(m.security.capabilities.empty());
    EXPECT_FALSE(m.security.freeze_prototype);
    EXPECT_FALSE(m.security.asset_protocol.enabled);
    EXPECT_TRUE(m.security.asset_protocol.scope.empty());
    EXPECT_FALSE(m.security.isolation);
    EXPECT_TRUE(m.global_script_interface);

    EXPECT_EQ(m.build.frontend_dist, "../src");
    EXPECT_FALSE(m.build.dev_url);
    EXPECT_FALSE(m.build.before_dev_command || m.build.before_build_command || m.build.before_bundle_command);

    const std::vector<std::string> icons{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                         "icons/icon.icns", "icons/icon.ico"};
    EXPECT_EQ(m.bundle.icons, icons);
    for (const auto& icon : m.bundle.icons) EXPECT_TRUE(fs::is_regular_file(root / "native" / icon)) << icon;
    EXPECT_TRUE(m.plugins.empty());
    EXPECT_FALSE(m.app_icon);
}

TEST(Manifest, GrantsNothingAndCarriesTheShellsTenPermissions) {
    auto m = make();
    const shell::Capabilities& c = m.capabilities;
    EXPECT_TRUE(c.allowed_commands.empty() && c.denied_commands.empty());
    EXPECT_TRUE(c.command_scopes.empty() && c.global_scopes.empty());
    EXPECT_FALSE(c.has_app_acl);
    auto builtin = shell::builtin_permissions();
    ASSERT_EQ(c.descriptions.size(), 10u);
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
    EXPECT_EQ(m.default_window_icon->rgba.data(), ziz::window_icon_rgba.data());

    EXPECT_EQ(m.assets.entries.data(), ziz::embedded_assets.entries.data());
    EXPECT_EQ(m.assets.global_script_hashes.data(), ziz::embedded_assets.global_script_hashes.data());

    ASSERT_EQ(m.global_scripts.size(), 1u);
    EXPECT_EQ(m.global_scripts[0].data(), shell::bridge_script().data());
    EXPECT_EQ(m.global_scripts[0].size(), shell::bridge_script().size());
}

TEST(Manifest, AssetLookupsAnswerOnlyTheExactKeys) {
    if (!fs::exists(root / "src")) GTEST_SKIP() << "the web folder src/ is not there yet";
    auto m = make();
    for (const char* name : {"index.html", "main.js", "styles.css"}) {
        SCOPED_TRACE(name);
        auto file = test::read_file<test::Bytes>(root / "src" / name);
        ASSERT_TRUE(file);
        EXPECT_EQ(shell::asset_get(m.assets, std::string("/") + name), file);

        std::string upper = std::string("/") + name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& miss : {std::string(name), upper, "/" + std::string(name) + "/", "//" + std::string(name)})
            EXPECT_FALSE(shell::asset_get(m.assets, miss)) << miss;
    }
    EXPECT_FALSE(shell::asset_get(m.assets, ""));
    EXPECT_FALSE(shell::asset_get(m.assets, "/"));
}

}  // namespace
