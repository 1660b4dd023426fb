// The tunnel code against the stand-ins beside this test, in the program's folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "platform/program_search.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "tunnel/tunnel.h"

namespace {

using Result = std::expected<void, std::string>;

// This is the folder of the running test program, in the host's form. Both optionals are
// dereferenced, so these tests need the executable path to be known and to have a parent.
std::string bin_dir() { return *platform::parent_folder(platform::host_os, *platform::executable_path()); }

// A home of its own and a service folder for the wireguard stand-in.
struct StandIns : ::testing::Test {
    test::TempDir dir;
    test::Environment env;
    // Each test points the service records, the configuration home and the PowerShell script log
    // into its own folder, so no test sees another's records.
    StandIns() {
        env.set("ZIZ_STANDIN_SERVICES", dir / "services");
        env.set("XDG_CONFIG_HOME", dir / "home/.config");
        env.set("ZIZ_STANDIN_POWERSHELL_LOG", dir / "scripts");
        // A value inherited from the outer environment would otherwise make every elevated run
        // fail.
        env.unset("ZIZ_STANDIN_DECLINE_ELEVATION");
    }
    // This is where the wireguard program beside the tests records the tunnel named zuzozora; conf
    // is where the configuration lands under XDG_CONFIG_HOME.
    std::string service() { return dir / "services/zuzozora.conf"; }
    std::string conf() { return dir / "home/.config/ziz-ivoro/zuzozora.conf"; }
};

// Without a probe the host's POSIX form applies, so no .exe suffix is added. powershell is found
// in the executable's folder before PATH.
TEST_F(StandIns, ToolsAreFoundBesideTheProgram) {
    EXPECT_EQ(ziz::find_wg_tool("wireguard"), bin_dir() + "/wg-bin/wireguard");
    EXPECT_EQ(ziz::find_wg_tool("wg"), bin_dir() + "/wg-bin/wg");
    EXPECT_EQ(platform::find_program("powershell"), bin_dir() + "/powershell");
}

TEST_F(StandIns, InstallRecordsTheServiceAndTheUninstallPairRemovesIt) {
    // The CRLF, the blank line and the missing final newline check that both files keep the text
    // byte for byte, with no line ending changed or added.
    const std::string text = "[Interface]\r\nPrivateKey = k\n\n[Peer]\nEndpoint = e:51820";  // no final break
    ASSERT_EQ(ziz::install_tunnel(text), Result{});
    EXPECT_EQ(test::read_file(service()), text);
    EXPECT_EQ(test::read_file(conf()), text);
    // The configuration holds a private key, so only the user may read it.
    EXPECT_EQ(test::mode_of(conf()), 0600u);

    ASSERT_EQ(ziz::run_wireguard_elevated(ziz::UNINSTALL_TUNNEL), Result{});
    EXPECT_FALSE(std::filesystem::exists(service()));
    // Nothing left to remove: wireguard's failure, with no text of its own.
    EXPECT_EQ(ziz::run_wireguard_elevated(ziz::UNINSTALL_TUNNEL),
              std::unexpected(std::string("WireGuard command failed: ")));
    // An uninstall removes the service record but leaves the configuration file in place.
    EXPECT_EQ(test::read_file(conf()), text);  // the file stays
}

TEST_F(StandIns, ReinstallReplacesTheServiceAndAShorterTextLeavesNothingOfTheLonger) {
    // The 500-character text followed by a shorter one checks that each write truncates rather
    // than overwrites in place.
    ASSERT_EQ(ziz::install_tunnel(std::string(500, 'L')), Result{});
    ASSERT_EQ(ziz::install_tunnel("short"), Result{});
    EXPECT_EQ(test::read_file(conf()), "short");
    EXPECT_EQ(test::read_file(service()), "short");
}

TEST_F(StandIns, DeclinedElevationFails) {
    env.set("ZIZ_STANDIN_DECLINE_ELEVATION", "1");
    const std::string message =
        "WireGuard command failed: Start-Process : This command cannot be run due to the error: The "
        "operation was canceled by the user.";
    // The message is the fixed prefix followed by PowerShell's own error text.
    EXPECT_EQ(ziz::run_wireguard_elevated(ziz::UNINSTALL_TUNNEL), std::unexpected(message));
    EXPECT_EQ(ziz::install_tunnel("text"), std::unexpected(message));
    EXPECT_FALSE(std::filesystem::exists(service()));
    // The install failed, yet the configuration was written, so it is written before the elevated
    // run.
    EXPECT_EQ(test::read_file(conf()), "text");
}

TEST_F(StandIns, HomeFoldersWithQuotesAndBlanks) {
    struct Case {
        std::string home;
        std::string literal;  // the home as it stands in the script
        bool quoted;          // the configuration path in command-line quotes
    };
    // In a PowerShell single-quoted literal a quote is doubled, and this covers U+2019 as well,
    // which PowerShell also takes as a single quote. A blank makes the command-line quoting wrap
    // the path in double quotes inside the single-quoted argument.
    const Case cases[] = {
        {"a'b", "a''b", false},
        {"O\u2019Brien", "O\u2019\u2019Brien", false},
        {"John Smith", "John Smith", true},
    };
    for (const auto& c : cases) {
        // wireguard, too, lies in that home.
        const std::string home = dir / c.home;
        const std::string wireguard = home + "/wg-bin/wireguard";
        std::filesystem::create_directories(home + "/wg-bin");
        std::filesystem::copy_file(bin_dir() + "/wg-bin/wireguard", wireguard);
        env.set("XDG_CONFIG_HOME", home + "/.config");
        // The log is removed so that, at the end of the case, it holds only this case's install
        // and uninstall lines.
        std::filesystem::remove(dir / "scripts");
        ziz::TunnelTools tools;
        // Returning the copied program puts the home, with its quotes or blank, into the script's
        // -FilePath too.
        tools.find_tool = [&](std::string_view) { return wireguard; };

        // No service yet: the install alone runs, then the uninstall.
        ASSERT_EQ(ziz::install_tunnel("conf of " + c.home, tools), Result{}) << c.home;
        EXPECT_EQ(test::read_file(service()), "conf of " + c.home);
        ASSERT_EQ(ziz::uninstall_tunnel(tools), Result{});
        // Only the home's own name is doubled; dir.path is written unchanged.
        const std::string lhome = dir.path + "/" + c.literal;
        const std::string path = lhome + "/.config/ziz-ivoro/zuzozora.conf";
        EXPECT_EQ(test::read_file(dir / "scripts"),
                  "$p = Start-Process -FilePath '" + lhome + "/wg-bin/wireguard' -ArgumentList "
                  "'/installtunnelservice','" + (c.quoted ? "\"" + path + "\"" : path) +
                      "' -Verb RunAs -Wait -PassThru -ErrorAction Stop; exit $p.ExitCode\n"
                  "$p = Start-Process -FilePath '" + lhome + "/wg-bin/wireguard' -ArgumentList "
                  "'/uninstalltunnelservice','zuzozora' -Verb RunAs -Wait -PassThru -ErrorAction Stop; exit $p.ExitCode\n")
            << c.home;
    }
}

TEST_F(StandIns, RecordsAreTheUsersAlone) {
    // A folder left world-readable by an earlier stand-in is made the user's alone, too.
    std::filesystem::create_directories(dir / "services");
    // The folder is loosened first, so the install must tighten a folder that already exists.
    chmod((dir / "services").c_str(), 0755);
    ASSERT_EQ(ziz::install_tunnel("[Interface]\nPrivateKey = secret\n"), Result{});
    EXPECT_EQ(test::mode_of(dir / "services"), 0700u);
    EXPECT_EQ(test::mode_of(service()), 0600u);

    // A folder made by the stand-in itself.
    env.set("ZIZ_STANDIN_SERVICES", dir / "new/services");
    // The nested folder does not exist yet, so here the creation itself must give mode 0700.
    ASSERT_EQ(ziz::install_tunnel("[Interface]\n"), Result{});
    EXPECT_EQ(test::mode_of(dir / "new/services"), 0700u);
    EXPECT_EQ(test::mode_of(dir / "new/services/zuzozora.conf"), 0600u);
}

// The stand-in records where the platform layer looks, whichever variable names the folder.
TEST_F(StandIns, ThePlatformSeesWhatTheStandInRecords) {
    using enum platform::ServicePresence;
    struct Case {
        std::optional<std::string> services, data_home, home;
        std::string folder;
    };
    // The record folder is ZIZ_STANDIN_SERVICES when it is non-empty. Otherwise it is
    // XDG_DATA_HOME/ziz-standins/services, but only when that path is absolute, so relative/data
    // is ignored. Otherwise it is HOME/.local/share/ziz-standins/services.
    const Case cases[] = {
        {dir / "s", dir / "data", dir / "home", dir / "s"},
        {std::nullopt, dir / "data", dir / "home", dir / "data/ziz-standins/services"},
        {"", dir / "data", dir / "home", dir / "data/ziz-standins/services"},
        {std::nullopt, "relative/data", dir / "home", dir / "home/.local/share/ziz-standins/services"},
        {std::nullopt, std::nullopt, dir / "home", dir / "home/.local/share/ziz-standins/services"},
    };
    // Each case ends with an uninstall, so the next case starts with no record. The absent check
    // before the install relies on this.
    for (const auto& c : cases) {
        env.set("ZIZ_STANDIN_SERVICES", c.services);
        env.set("XDG_DATA_HOME", c.data_home);
        env.set("HOME", c.home);
        const std::string record = c.folder + "/zuzozora.conf";
        EXPECT_EQ(platform::tunnel_service_presence("zuzozora"), absent) << c.folder;
        ASSERT_EQ(ziz::install_tunnel("text"), Result{}) << c.folder;
        EXPECT_TRUE(std::filesystem::exists(record)) << c.folder;
        EXPECT_EQ(platform::tunnel_service_presence("zuzozora"), exists) << c.folder;
        EXPECT_EQ(platform::tunnel_service_presence("other"), absent) << c.folder;
        ASSERT_EQ(ziz::uninstall_tunnel(), Result{}) << c.folder;
        EXPECT_EQ(platform::tunnel_service_presence("zuzozora"), absent) << c.folder;
    }
}

TEST_F(StandIns, OnlyACertainAbsenceCountsAsNone) {
    using enum platform::ServicePresence;
    // A dangling link is a record the stand-in would remove.
    std::filesystem::create_directories(dir / "services");
    // The link points at nothing, yet it is still a record, so presence must not depend on
    // following it.
    std::filesystem::create_symlink(dir / "gone", service());
    EXPECT_EQ(platform::tunnel_service_presence("zuzozora"), exists);
    ASSERT_EQ(ziz::uninstall_tunnel(), Result{});
    // value_or gives an empty string when no log was written, so the find fails and the check
    // fails with it.
    EXPECT_NE(test::read_file(dir / "scripts").value_or("").find("/uninstalltunnelservice"), std::string::npos);

    // A file where the folder should be: the lookup fails otherwise than with "no such file".
    test::write_file(dir / "file", "");
    env.set("ZIZ_STANDIN_SERVICES", dir / "file/services");
    // A file in place of a folder makes the lookup fail with an error other than no such file.
    // Presence is then unknown, not absent.
    EXPECT_EQ(platform::tunnel_service_presence("zuzozora"), unknown);
    // So the uninstall runs, and wireguard's failure is the answer.
    auto down = ziz::uninstall_tunnel();
    // Because presence is not certainly absent, the uninstall still runs, and its failure becomes
    // the result.
    ASSERT_FALSE(down);
    EXPECT_TRUE(down.error().starts_with("WireGuard command failed: ")) << down.error();
}

TEST_F(StandIns, NothingToUninstallRunsNothing) {
    EXPECT_EQ(ziz::uninstall_tunnel(), Result{});
    // With presence absent, the uninstall succeeds without running PowerShell, so no log file
    // appears.
    EXPECT_FALSE(std::filesystem::exists(dir / "scripts"));
}

TEST_F(StandIns, WireguardRunOutsidePowerShellHasNoRights) {
    auto r = platform::run_captured(bin_dir() + "/wg-bin/wireguard", {"/uninstalltunnelservice", "zuzozora"});
    ASSERT_TRUE(r) << r.error();
    // Started directly rather than through PowerShell's elevated run, the wireguard program exits
    // with a non-zero code.
    EXPECT_NE(r->exit_code, 0u);
}

TEST(RealWg, PublicKeyIsTheOneWgDerives) {
    auto pair = ziz::generate_keypair();
    ASSERT_TRUE(pair) << pair.error();
    // A 32-byte key in padded Base64 is 44 characters.
    EXPECT_EQ(pair->private_key.size(), 44u);
    EXPECT_EQ(pair->public_key.size(), 44u);
    // The real /usr/bin/wg derives the public key from the private key on its standard input; its
    // output ends in a newline.
    auto child = platform::spawn_piped("/usr/bin/wg", {"pubkey"});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(platform::write_input(**child, pair->private_key + "\n"));
    auto derived = platform::finish(**child);
    ASSERT_TRUE(derived) << derived.error();
    EXPECT_EQ(derived->exit_code, 0u);
    EXPECT_EQ(derived->out, pair->public_key + "\n");
    EXPECT_NE(pair->private_key, pair->public_key);
}

}  // namespace
