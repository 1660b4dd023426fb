/*
 * Checks how the platform layer builds and splits paths and how it finds programs, in both the
 * Windows and the POSIX form on any host. Most tests describe a made-up file system through a
 * predicate, a ToolProbe for find_wg_tool or a ProgramSearch for search_program, so each case
 * lists exactly which paths exist and the expected answer follows from the search order alone. The
 * last test uses real folders made with test_util.h instead, and changes PATH and the working
 * folder only for a scope, to check find_program on the host.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/platform.h"
#include "platform/program_search.h"
#include "test_util.h"
#include "tunnel/tunnel.h"

namespace {

using platform::Os;

TEST(Paths, JoinAndParentInBothForms) {
    EXPECT_EQ(platform::join_path(Os::windows, "C:\\App", "wg-bin"), "C:\\App\\wg-bin");
    EXPECT_EQ(platform::join_path(Os::windows, "C:\\App\\../Resources/wg-bin", "wg.exe"),
              "C:\\App\\../Resources/wg-bin\\wg.exe");
    EXPECT_EQ(platform::join_path(Os::windows, "C:\\", "x"), "C:\\x");
    EXPECT_EQ(platform::join_path(Os::windows, "C:/dir/", "x"), "C:/dir/x");
    EXPECT_EQ(platform::join_path(Os::posix, "/opt/ziz", "wg-bin"), "/opt/ziz/wg-bin");
    EXPECT_EQ(platform::join_path(Os::posix, "/", "x"), "/x");
    EXPECT_EQ(platform::join_path(Os::posix, "a\\", "x"), "a\\/x");

    EXPECT_EQ(platform::parent_folder(Os::windows, "C:\\App\\app.exe"), "C:\\App");
    EXPECT_EQ(platform::parent_folder(Os::windows, "C:\\app.exe"), "C:\\");
    EXPECT_EQ(platform::parent_folder(Os::windows, "app.exe"), std::nullopt);
    EXPECT_EQ(platform::parent_folder(Os::posix, "/opt/ziz/ziz-ivoro"), "/opt/ziz");
    EXPECT_EQ(platform::parent_folder(Os::posix, "/ziz-ivoro"), "/");
    EXPECT_EQ(platform::parent_folder(Os::posix, "C:\\App\\app.exe"), std::nullopt);
}

// The tool lookup over a made-up file system: exactly the listed paths exist (files and folders).
struct ToolCase {
    // what labels a failing case; exe is the executable path the probe reports, nullopt when there
    // is none; files is everything the predicate calls existing; expected is the exact string
    // find_wg_tool must return.
    const char* what;
    Os os;
    std::optional<std::string> exe;
    std::set<std::string> files;
    std::string name;
    std::string expected;
};

// Each case isolates one rule. The tool file is the name plus .exe on Windows and the bare name on
// POSIX. Only the first folder holding a marker is tried, even when a later folder holds the tool.
// Windows then tries Program Files\WireGuard before the x86 folder. With no executable path, the
// folders beside it are skipped. When nothing exists, the bare file name comes back.
TEST(FindWgTool, WindowsAndPosixForms) {
    const std::string app = "C:\\App\\app.exe";
    const std::string pf = "C:\\Program Files\\WireGuard\\";
    const std::string pf86 = "C:\\Program Files (x86)\\WireGuard\\";
    const ToolCase cases[] = {
        {"tool folder beside the executable", Os::windows, app,
         {"C:\\App\\wg-bin\\wireguard.exe", "C:\\App\\wg-bin\\wg.exe"}, "wireguard",
         "C:\\App\\wg-bin\\wireguard.exe"},
        {"raw relative form kept", Os::windows, app, {"C:\\App\\../Resources/wg-bin\\wg.exe"}, "wg",
         "C:\\App\\../Resources/wg-bin\\wg.exe"},
        {"first qualifying folder only, then installation folders", Os::windows, app,
         {"C:\\App\\../Resources/wg-bin\\wg.exe", "C:\\App\\wg-bin\\wireguard.exe", pf + "wireguard.exe"},
         "wireguard", pf + "wireguard.exe"},
        {"first qualifying folder only, nothing installed", Os::windows, app,
         {"C:\\App\\../Resources/wg-bin\\wg.exe", "C:\\App\\wg-bin\\wireguard.exe"}, "wireguard",
         "wireguard.exe"},
        {"wg-quick alone qualifies", Os::windows, app,
         {"C:\\App\\wg-bin\\wg-quick", "C:\\App\\resources/wg-bin\\wg.exe", pf + "wg.exe"}, "wg",
         pf + "wg.exe"},
        {"a folder named wg qualifies", Os::windows, app,
         {"C:\\App\\../Resources/resources/wg-bin\\wg", "C:\\App\\wg-bin\\wireguard.exe"}, "wireguard",
         "wireguard.exe"},
        {"wg.exe alone qualifies for wireguard", Os::windows, app,
         {"C:\\App\\wg-bin\\wg.exe", "C:\\App\\resources/wg-bin\\wireguard.exe", pf86 + "wireguard.exe"},
         "wireguard", pf86 + "wireguard.exe"},
        {"only the x86 installation", Os::windows, app, {pf86 + "wireguard.exe"}, "wireguard",
         pf86 + "wireguard.exe"},
        {"the first installation folder first", Os::windows, app, {pf86 + "wg.exe", pf + "wg.exe"}, "wg",
         pf + "wg.exe"},
        {"nothing anywhere: wg", Os::windows, app, {}, "wg", "wg.exe"},
        {"nothing anywhere: wireguard", Os::windows, app, {}, "wireguard", "wireguard.exe"},
        {"no executable path", Os::windows, std::nullopt, {"C:\\App\\wg-bin\\wg.exe", pf + "wg.exe"}, "wg",
         pf + "wg.exe"},
        {"executable in a root folder", Os::windows, "C:\\app.exe", {"C:\\wg-bin\\wg.exe"}, "wg",
         "C:\\wg-bin\\wg.exe"},
        {"posix tool folder", Os::posix, "/opt/ziz/ziz-ivoro",
         {"/opt/ziz/wg-bin/wg", "/opt/ziz/wg-bin/wireguard"}, "wireguard", "/opt/ziz/wg-bin/wireguard"},
        {"posix raw relative form", Os::posix, "/opt/ziz/bin/ziz-ivoro",
         {"/opt/ziz/bin/../Resources/wg-bin/wg"}, "wg", "/opt/ziz/bin/../Resources/wg-bin/wg"},
        {"posix has no installation folders", Os::posix, "/opt/ziz/ziz-ivoro",
         {"C:\\Program Files\\WireGuard/wg", "C:\\Program Files\\WireGuard\\wg"}, "wg", "wg"},
        {"posix root folder", Os::posix, "/ziz-ivoro", {"/wg-bin/wg"}, "wg", "/wg-bin/wg"},
    };
    for (const auto& c : cases) {
        // The predicate captures c by reference, so each probe is valid only inside its own loop
        // iteration.
        ziz::ToolProbe probe{c.os, c.exe, [&](const std::string& p) { return c.files.contains(p); }};
        EXPECT_EQ(ziz::find_wg_tool(c.name, probe), c.expected) << c.what;
    }
}

// The probe records each path asked and reports only C:\App\wg-bin\wg, a marker rather than the
// wanted wg.exe. The trace therefore shows the full marker order and what follows a qualifying
// folder that lacks the tool.
TEST(FindWgTool, TestsMarkersInOrderAndStopsAtTheFirst) {
    std::vector<std::string> asked;
    ziz::ToolProbe probe{Os::windows, "C:\\App\\app.exe", [&](const std::string& p) {
                             asked.push_back(p);
                             return p == "C:\\App\\wg-bin\\wg";
                         }};
    ziz::find_wg_tool("wg", probe);
    // The first two folders are asked all four markers (wg-quick, wg, wireguard.exe, wg.exe) and
    // fail. C:\App\wg-bin stops at its second marker, and only wg.exe is then asked there. The two
    // installation folders follow in order, and nothing else is probed.
    const std::vector<std::string> expected = {
        "C:\\App\\../Resources/wg-bin\\wg-quick",
        "C:\\App\\../Resources/wg-bin\\wg",
        "C:\\App\\../Resources/wg-bin\\wireguard.exe",
        "C:\\App\\../Resources/wg-bin\\wg.exe",
        "C:\\App\\../Resources/resources/wg-bin\\wg-quick",
        "C:\\App\\../Resources/resources/wg-bin\\wg",
        "C:\\App\\../Resources/resources/wg-bin\\wireguard.exe",
        "C:\\App\\../Resources/resources/wg-bin\\wg.exe",
        "C:\\App\\wg-bin\\wg-quick",
        "C:\\App\\wg-bin\\wg",
        "C:\\App\\wg-bin\\wg.exe",
        "C:\\Program Files\\WireGuard\\wg.exe",
        "C:\\Program Files (x86)\\WireGuard\\wg.exe",
    };
    // This is exact vector equality, so an extra, missing or reordered probe fails the test.
    EXPECT_EQ(asked, expected);
}

struct SearchCase {
    const char* what;
    // search holds, in order, the form, the executable's folder (optional), the system folders,
    // the PATH text (optional) and the existence predicate.
    platform::ProgramSearch search;
    std::string name;
    std::expected<std::string, std::string> expected;
};

TEST(SearchProgram, BareNamesInBothForms) {
    // The set is copied into the returned predicate, so the predicate outlives the temporary set
    // built for each case.
    auto files = [](std::set<std::string> set) {
        return [set](const std::string& p) { return set.contains(p); };
    };
    const std::vector<std::string> win_system = {"C:\\Windows\\system32", "C:\\Windows"};
    // The empty entries, in the middle and at the end, must be skipped rather than read as the
    // working folder.
    const std::string win_path = "C:\\Tools;;C:\\Other;";
    const std::unexpected<std::string> not_found{"program not found"};
    // Windows order: the executable's folder, then the system folders as listed, then each PATH
    // entry split on semicolons. It adds .exe only when the name has no dot. A name containing
    // either slash is returned as given without probing. POSIX splits PATH on colons and adds no
    // suffix, and only a forward slash counts as a folder. With neither an executable folder nor
    // PATH, the answer is program not found.
    const SearchCase cases[] = {
        {"windows: executable's folder first", {Os::windows, "C:\\App", win_system, win_path,
          files({"C:\\App\\powershell.exe", "C:\\Windows\\system32\\powershell.exe"})},
         "powershell", "C:\\App\\powershell.exe"},
        {"windows: system folder, then Windows folder", {Os::windows, "C:\\App", win_system, win_path,
          files({"C:\\Windows\\powershell.exe", "C:\\Windows\\system32\\powershell.exe"})},
         "powershell", "C:\\Windows\\system32\\powershell.exe"},
        {"windows: PATH entries in turn", {Os::windows, "C:\\App", win_system, win_path,
          files({"C:\\Other\\wg.exe"})}, "wg", "C:\\Other\\wg.exe"},
        {"windows: a dot means no suffix", {Os::windows, "C:\\App", win_system, win_path,
          files({"C:\\Tools\\wg.cmd", "C:\\Tools\\wg.cmd.exe"})}, "wg.cmd", "C:\\Tools\\wg.cmd"},
        {"windows: a name with a folder is used as given", {Os::windows, "C:\\App", win_system, win_path,
          files({})}, "C:\\x\\wg", "C:\\x\\wg"},
        {"windows: forward slash is a folder too", {Os::windows, "C:\\App", win_system, win_path,
          files({})}, "sub/wg", "sub/wg"},
        {"windows: not found", {Os::windows, "C:\\App", win_system, win_path, files({"powershell.exe",
          ".\\powershell.exe"})}, "powershell", not_found},
        {"posix: executable's folder first", {Os::posix, "/opt/ziz", {}, "/usr/local/bin::/usr/bin:",
          files({"/opt/ziz/powershell", "/usr/bin/powershell"})}, "powershell", "/opt/ziz/powershell"},
        {"posix: PATH in turn, no suffix", {Os::posix, "/opt/ziz", {}, "/usr/local/bin::/usr/bin:",
          files({"/usr/bin/wg", "/usr/bin/wg.exe"})}, "wg", "/usr/bin/wg"},
        {"posix: a backslash is no folder", {Os::posix, "/opt/ziz", {}, "/usr/bin",
          files({"/usr/bin/a\\b"})}, "a\\b", "/usr/bin/a\\b"},
        {"posix: ./ has a folder", {Os::posix, "/opt/ziz", {}, "/usr/bin", files({})}, "./wg", "./wg"},
        {"posix: no PATH", {Os::posix, std::nullopt, {}, std::nullopt, files({"/usr/bin/wg"})}, "wg",
         not_found},
        {"posix: empty entries never mean the working folder", {Os::posix, std::nullopt, {}, "::",
          files({"wg", "./wg", "/wg"})}, "wg", not_found},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::search_program(c.search, c.name), c.expected) << c.what;
}

// This runs on the real host file system, so a PATH hit must be an executable file. A plain file
// or a folder with the right name does not count.
TEST(FindProgram, SearchesPathButNeverTheWorkingFolder) {
    test::TempDir dir;
    test::write_script(dir / "here/prog", "exit 0");
    // Mode 0644 leaves this one not executable, so finding it here would be wrong.
    test::write(dir / "one/prog", "not a program", 0644);
    std::filesystem::create_directories(dir / "two/prog");  // a folder
    test::write_script(dir / "three/prog", "exit 0");
    // The working folder holds an executable prog, so any answer of here/prog would show that the
    // working folder had been searched.
    test::ScopedCwd cwd(dir / "here");

    {
        // Empty entries and the two unusable candidates leave nothing to find.
        test::ScopedEnv path("PATH", ":" + (dir / "one") + "::" + (dir / "two") + ":");
        EXPECT_EQ(platform::find_program("prog"), std::unexpected(std::string("program not found")));
    }
    {
        test::ScopedEnv path("PATH", (dir / "one") + ":" + (dir / "two") + ":" + (dir / "three"));
        // three comes last in PATH and is the only executable candidate among the entries.
        EXPECT_EQ(platform::find_program("prog"), dir / "three/prog");
    }
    // A name with a folder part comes back as written, not made absolute.
    EXPECT_EQ(platform::find_program("./prog"), "./prog");
}

}  // namespace
