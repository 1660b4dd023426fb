/*
 * Tests, without a display, the shell's parts that need no window: semantic-version parsing, the
 * built-in permission list and which command names count as built-in, lookup of brotli-packed
 * assets, a responder that settles only once, and reading a string argument with its exact error
 * wording. Each test builds its input in place and compares the result or error text directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "shell/reply.h"
#include "shell/shell.h"
#include "support/brotli.h"

namespace {

using nlohmann::json;

TEST(ParseSemver, AcceptsTheFullForm) {
    struct Case {
        const char* text;
        std::uint64_t major, minor, patch;
        std::string pre_release, build;
    };
    // The second case splits at the first '-' and the first '+': later hyphens belong to the
    // pre-release, dots to either part. The third is the largest 64-bit value; one more is refused
    // below.
    const Case cases[] = {
        {"0.1.1", 0, 1, 1, "", ""},
        {"10.20.30-rc.1-x.0+build.007-a", 10, 20, 30, "rc.1-x.0", "build.007-a"},
        {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        auto v = shell::parse_semver(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(std::tie(v->major, v->minor, v->patch), std::tie(c.major, c.minor, c.patch)) << c.text;
        EXPECT_EQ(v->pre_release, c.pre_release) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
    }
}

TEST(ParseSemver, RefusesMalformedText) {
    // Refused: fewer or more than three numbers, leading zeros in a number or a numeric
    // pre-release part, empty parts, characters outside the allowed set, surrounding spaces, signs
    // before the version, and a major number past 64 bits.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "a.b.c",
                             "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-01", "1.2.3-a_b",
                             "1.2.3+a b", " 1.2.3", "1.2.3 ", "-1.2.3", "+1.2.3",
                             "18446744073709551616.0.0", "1..3"}) {
        EXPECT_FALSE(shell::parse_semver(text)) << text;
    }
}

TEST(BuiltinPermissions, CoreAndTheNineGroups) {
    auto all = shell::builtin_permissions();
    std::vector<std::string> ids;
    for (const auto& p : all) {
        ids.push_back(p.identifier);
        EXPECT_FALSE(p.description.empty()) << p.identifier;
    }
    // The list is exact and ordered: core first, then its groups in alphabetical order.
    EXPECT_EQ(ids, (std::vector<std::string>{"core", "core:app", "core:event", "core:image",
                                             "core:menu", "core:path", "core:resources",
                                             "core:tray", "core:webview", "core:window"}));
}

// Only the shell's own groups are built-in; any other name is left to the program's handler.
TEST(BuiltinPermissions, BuiltinCommandsAreThoseOfTheShellsGroups) {
    // A name is built-in when it is 'plugin:' followed by one of the shell's group names, core
    // included, up to the first bar; whatever follows the bar, even nothing or another bar, does
    // not matter.
    for (const char* name : {"plugin:core|x", "plugin:app|version", "plugin:event|listen",
                             "plugin:image|new", "plugin:menu|new", "plugin:path|resolve",
                             "plugin:resources|close", "plugin:tray|new", "plugin:webview|create",
                             "plugin:window|close", "plugin:window|", "plugin:window|a|b"})
        EXPECT_TRUE(shell::is_builtin_command(name)) << name;
    for (const char* name : {"plugin:store|get", "plugin:|close", "plugin:Window|close",
                             "plugin:windows|close", "plugin:core:window|close", "plugin:window",
                             "plugin:", "Plugin:window|close", " plugin:window|close",
                             "window|close", "status", ""})
        EXPECT_FALSE(shell::is_builtin_command(name)) << name;
}

TEST(Assets, ExactKeysUnpackedOnEveryLookup) {
    std::string page = "<!doctype html>\r\n<p>hi</p>\r\n";
    std::string big(200000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    auto page_z = test::brotli_compress(page), big_z = test::brotli_compress(big);
    // The first half of a valid stream, so unpacking fails and the lookup gives nothing rather
    // than part of the text.
    std::vector<std::uint8_t> corrupt = page_z;
    corrupt.resize(corrupt.size() / 2);
    std::vector<shell::AssetEntry> entries = {
        {"/index.html", page_z}, {"/big.js", big_z}, {"/cut.css", corrupt}};
    std::string_view hash = "'sha256-abc='";
    shell::EmbeddedAssets assets{entries, std::span(&hash, 1)};

    auto got = shell::asset_get(assets, "/index.html");
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->begin(), got->end()), page);
    got = shell::asset_get(assets, "/big.js");
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->begin(), got->end()), big);
    EXPECT_EQ(shell::asset_get(assets, "/index.html"), shell::asset_get(assets, "/index.html"));

    // Keys match only exactly: no slash is added, case counts, a trailing slash or the bare root
    // finds nothing, and the damaged entry reads as absent.
    for (const char* key : {"index.html", "/INDEX.HTML", "/index.html/", "/", "", "/cut.css"})
        EXPECT_FALSE(shell::asset_get(assets, key)) << key;

    EXPECT_EQ(shell::asset_script_hashes(assets, "/index.html"),
              std::vector<std::string_view>{hash});
}

TEST(Responder, SettlesOnce) {
    std::vector<std::pair<bool, std::string>> seen;
    auto responder = shell::make_responder(
        [&](bool ok, std::string text) { seen.emplace_back(ok, std::move(text)); });
    // The copy shares the once-only state: after the first resolve, the reject through the copy
    // and the second resolve both call nothing, so only one reply is seen.
    shell::Responder copy = responder;
    shell::resolve(responder, "\"done\"");
    shell::reject(copy, "\"late\"");
    shell::resolve(responder, "1");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].first);
    EXPECT_EQ(seen[0].second, "\"done\"");

    // A default-made responder has nothing to call, and resolving it is allowed.
    shell::resolve(shell::Responder{}, "1");  // no reply behind it: nothing happens
}

TEST(StringArg, ReadsAStringMember) {
    // An empty string is a value like any other, not a missing key.
    shell::Request request{"connect", json{{"serverId", ""}, {"other", 1}}, {}, ""};
    EXPECT_EQ(shell::string_arg(request, "serverId"), "");
    request.args = json{{"serverId", "de-fra \"1\""}};
    EXPECT_EQ(shell::string_arg(request, "serverId"), "de-fra \"1\"");
}

TEST(StringArg, Errors) {
    // Every error carries this prefix. A bytes payload, a payload that is not an object, or a key
    // differing only in case counts as missing; a wrong type is named together with the value it
    // held.
    const std::string prefix = "invalid args `serverId` for command `connect`: ";
    struct Case {
        shell::Payload args;
        std::string error;
    };
    std::vector<Case> cases = {
        {std::vector<std::uint8_t>{1, 2},
         "command connect expected a value for key serverId but the IPC call used a bytes payload"},
        {json::object(), "command connect missing required key serverId"},
        {json{{"serverid", "x"}}, "command connect missing required key serverId"},
        {json::array({"serverId"}), "command connect missing required key serverId"},
        {json("serverId"), "command connect missing required key serverId"},
        {json(nullptr), "command connect missing required key serverId"},
        {json{{"serverId", nullptr}}, "invalid type: null, expected a string"},
        {json{{"serverId", true}}, "invalid type: boolean `true`, expected a string"},
        {json{{"serverId", false}}, "invalid type: boolean `false`, expected a string"},
        {json{{"serverId", 7}}, "invalid type: integer `7`, expected a string"},
        {json{{"serverId", -3}}, "invalid type: integer `-3`, expected a string"},
        {json{{"serverId", 1.5}}, "invalid type: floating point `1.5`, expected a string"},
        {json{{"serverId", json::array()}}, "invalid type: sequence, expected a string"},
        {json{{"serverId", json::object()}}, "invalid type: map, expected a string"},
    };
    for (const auto& c : cases) {
        shell::Request request{"connect", c.args, {}, ""};
        auto got = shell::string_arg(request, "serverId");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), prefix + c.error);
    }
}

}  // namespace
