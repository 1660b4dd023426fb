// The tunnel code on the Win32 side: the tool lookup with real folders of the prefix, and the
// elevated runner and the installation through the Windows stand-ins beside this test
// (powershell.exe, wg-bin\wireguard.exe).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform.h"
#include "state/state.h"
#include "support/wait.h"
#include "support/win32_files.h"
#include "tunnel/tunnel.h"

namespace {

using test::beside_us;

void touch(const std::string& path) {
    std::size_t cut = path.find_last_of('\\');
    ASSERT_TRUE(platform::create_dirs(path.substr(0, cut)));
    ASSERT_TRUE(test::write_file(path, "MZ"));
}

// The folders the lookup looks at, made and removed by each case.
const char* const lookup_roots[] = {"C:\\App", "C:\\Resources", "C:\\Program Files\\WireGuard",
                                    "C:\\Program Files (x86)\\WireGuard"};

TEST(Win32ToolLookup, FindsToolsInRealFolders) {
    struct Case {
        std::vector<std::string> files;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {{"C:\\App\\wg-bin\\wireguard.exe", "C:\\App\\wg-bin\\wg.exe"},
         "wireguard",
         "C:\\App\\wg-bin\\wireguard.exe"},
        // The tool folder keeps its raw relative form.
        {{"C:\\Resources\\wg-bin\\wg.exe"}, "wg", "C:\\App\\../Resources/wg-bin\\wg.exe"},
        // The first qualifying folder is the only one, even when it lacks the program.
        {{"C:\\Resources\\wg-bin\\wg.exe", "C:\\App\\wg-bin\\wireguard.exe",
          "C:\\Program Files (x86)\\WireGuard\\wireguard.exe"},
         "wireguard",
         "C:\\Program Files (x86)\\WireGuard\\wireguard.exe"},
        {{"C:\\App\\wg-bin\\wg-quick", "C:\\Program Files\\WireGuard\\wg.exe"},
         "wg",
         "C:\\Program Files\\WireGuard\\wg.exe"},
        {{"C:\\Program Files\\WireGuard\\wireguard.exe",
          "C:\\Program Files (x86)\\WireGuard\\wireguard.exe"},
         "wireguard",
         "C:\\Program Files\\WireGuard\\wireguard.exe"},
        {{}, "wg", "wg.exe"},
        {{"C:\\App\\wg-bin\\wg.exe"}, "wireguard", "wireguard.exe"},
    };
    for (const Case& c : cases) {
        for (const char* root : lookup_roots) test::remove_tree(test::wide(root));
        ASSERT_TRUE(platform::create_dirs("C:\\App"));
        ASSERT_TRUE(CopyFileW(test::wide(beside_us("win32_wg_lookup.exe")).c_str(),
                              L"C:\\App\\app.exe", FALSE));
        for (const auto& file : c.files) touch(file);
        auto run = platform::run_captured("C:\\App\\app.exe", {c.name});
        ASSERT_TRUE(run) << run.error();
        EXPECT_EQ(run->out, c.expected) << c.name << " with " << c.files.size() << " files";
    }
    for (const char* root : lookup_roots) test::remove_tree(test::wide(root));
}

// The stand-ins record services in a folder of the test's own; the application-data folder is
// the prefix user's one (a resource lock keeps these tests apart).
// The stand-in also adds the tunnel's service to the prefix's service manager; one left by an
// earlier run that ended early is taken away first.
void remove_tunnel_service() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, L"WireGuardTunnel$zuzozora", DELETE);
    if (service) {
        DeleteService(service);
        CloseServiceHandle(service);
    }
    if (manager) CloseServiceHandle(manager);
}

class Win32Elevated : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironmentVariableW(L"ZIZ_STANDIN_SERVICES", test::wide(services_.path).c_str());
        SetEnvironmentVariableW(L"ZIZ_STANDIN_POWERSHELL_LOG", test::wide(scripts()).c_str());
        SetEnvironmentVariableW(L"ZIZ_STANDIN_DECLINE_ELEVATION", nullptr);
        test::remove_tree(test::wide(ziz::app_data_dir()));
        remove_tunnel_service();
    }
    void TearDown() override {
        test::remove_tree(test::wide(ziz::app_data_dir()));
        remove_tunnel_service();
        SetEnvironmentVariableW(L"ZIZ_STANDIN_POWERSHELL_LOG", nullptr);
    }
    std::string record() const { return services_ / "zuzozora.conf"; }
    std::string scripts() const { return log_.path + "\\scripts"; }
    int runs() const {
        auto text = platform::read_file(scripts(), test::any_size);
        return text ? static_cast<int>(std::count(text->begin(), text->end(), '\n')) : 0;
    }

    test::TempDir services_, log_;
};

TEST_F(Win32Elevated, InstallRecordsTheServiceAndTheUninstallRemovesIt) {
    EXPECT_EQ(ziz::find_wg_tool("wireguard"), beside_us("wg-bin\\wireguard.exe"));
    const std::string config = "[Interface]\nPrivateKey = k\n\n[Peer]\nEndpoint = e:1\n";
    ASSERT_TRUE(ziz::install_tunnel(config));
    EXPECT_EQ(platform::read_file(ziz::app_data_dir() + "\\zuzozora.conf", test::any_size), config);
    EXPECT_EQ(platform::read_file(record(), test::any_size), config);

    // Installed again: the uninstall first takes the old service away.
    ASSERT_TRUE(ziz::install_tunnel("short"));
    EXPECT_EQ(platform::read_file(record(), test::any_size), "short");

    ASSERT_TRUE(ziz::run_wireguard_elevated(ziz::UNINSTALL_TUNNEL));
    EXPECT_FALSE(platform::path_exists(record()));
    auto again = ziz::run_wireguard_elevated(ziz::UNINSTALL_TUNNEL);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().starts_with("WireGuard command failed: ")) << again.error();
}

TEST_F(Win32Elevated, TheServiceManagerKnowsTheInstalledTunnel) {
    using enum platform::ServicePresence;
    EXPECT_EQ(platform::tunnel_service_presence("zuzozora"), absent);
    ASSERT_TRUE(ziz::install_tunnel("[Interface]\n"));
    EXPECT_EQ(runs(), 1);  // nothing to take down first
    EXPECT_EQ(platform::tunnel_service_presence("zuzozora"), exists);
    ASSERT_TRUE(ziz::uninstall_tunnel());
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(platform::tunnel_service_presence("zuzozora"), absent);
    // Gone: done without a run.
    ASSERT_TRUE(ziz::uninstall_tunnel());
    EXPECT_EQ(runs(), 2);
}

TEST_F(Win32Elevated, ADeclinedPromptIsAFailure) {
    SetEnvironmentVariableW(L"ZIZ_STANDIN_DECLINE_ELEVATION", L"1");
    auto installed = ziz::install_tunnel("[Interface]\n");
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with("WireGuard command failed: Start-Process : "))
        << installed.error();
    EXPECT_FALSE(platform::path_exists(record()));
    EXPECT_EQ(platform::read_file(ziz::app_data_dir() + "\\zuzozora.conf", test::any_size),
              "[Interface]\n");
}

TEST_F(Win32Elevated, ConfigurationPathWithQuotesBlanksAndAccents) {
    test::TempDir home;
    const std::string folder = home / "John O'Brien \xC3\xA9\xE2\x80\x99s";
    ASSERT_TRUE(platform::create_dirs(folder));
    ASSERT_TRUE(test::write_file(folder + "\\zuzozora.conf", "text"));
    auto installed = ziz::run_wireguard_elevated(
        {"/installtunnelservice", folder + "\\zuzozora.conf"});
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(platform::read_file(record(), test::any_size), "text");
}

TEST_F(Win32Elevated, NoKeyToolAnywhereIsProgramNotFound) {
    auto pair = ziz::generate_keypair();
    ASSERT_FALSE(pair);
    EXPECT_EQ(pair.error(), "program not found");
}

// The key pair with a key tool of ours (win32_fake_wg, beside this test) in place of wg.exe.
ziz::TunnelTools fake_wg() {
    ziz::TunnelTools tools;
    tools.find_tool = [](std::string_view) { return beside_us("win32_fake_wg.exe"); };
    return tools;
}

TEST(Win32KeyPair, TheKeyGoesToPubkeyWithoutItsLineBreak) {
    SetEnvironmentVariableW(L"ZIZ_CHILD_PUBKEY_GONE", nullptr);
    auto pair = ziz::generate_keypair(fake_wg());
    ASSERT_TRUE(pair) << pair.error();
    EXPECT_EQ(pair->private_key, "private-key-value");
    EXPECT_EQ(pair->public_key, "pub:private-key-value");
}

TEST(Win32KeyPair, APubkeyGoneBeforeTheWriteFailsWithTheSystemsText) {
    // The write waits for the child's own close of its input, marked by a file.
    test::TempDir scratch;
    const std::string mark = scratch / "gone";
    SetEnvironmentVariableW(L"ZIZ_CHILD_PUBKEY_GONE", test::wide(mark).c_str());
    ziz::TunnelTools tools = fake_wg();
    tools.before_key_written = [&] {
        ASSERT_TRUE(test::wait_until([&] { return platform::path_exists(mark); }));
    };
    auto pair = ziz::generate_keypair(tools);
    SetEnvironmentVariableW(L"ZIZ_CHILD_PUBKEY_GONE", nullptr);
    ASSERT_FALSE(pair);
    EXPECT_TRUE(pair.error().ends_with("(os error 232)") || pair.error().ends_with("(os error 109)"))
        << pair.error();
}

}  // namespace
