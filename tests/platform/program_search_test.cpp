// The pure rules of paths and the bare-name search, in the Windows and the POSIX form.
#include "platform/program_search.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/platform.h"

namespace {

using platform::Os;

// join_path adds a separator only when the base does not already end in one. On Windows that is
// either slash, and ".." is kept as written. POSIX counts only "/", so "a\" becomes "a\/x".
// parent_folder drops the last part but keeps a root such as "C:\" or "/", and gives nullopt when
// the form's separator is absent.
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

// One search case: a label for failures, the inputs search_program reads (form, executable folder,
// system folders, PATH and a file-exists check) and either the found path or the error text.
struct SearchCase {
    const char* what;
    platform::ProgramSearch search;
    std::string name;
    std::expected<std::string, std::string> expected;
};

TEST(SearchProgram, BareNamesInBothForms) {
    // Builds the file-exists check from a fixed set, so no search touches the disk. The set is
    // captured by value, so the check outlives its argument.
    auto files = [](std::set<std::string> set) {
        return [set](const std::string& p) { return set.contains(p); };
    };
    // The Windows order, traced by the cases: the executable's folder, then system32, then the
    // Windows folder, then each non-empty PATH entry. ".exe" is added only when the name has no
    // dot.
    const std::vector<std::string> win_system = {"C:\\Windows\\system32", "C:\\Windows"};
    const std::string win_path = "C:\\Tools;;C:\\Other;";
    const std::unexpected<std::string> not_found{"program not found"};
    // Names holding a separator for their form are returned as given, without checking any file.
    // In the last two cases, empty PATH entries and a missing PATH never fall back to the working
    // folder: files named "wg", "./wg" or ".\powershell.exe" are never found.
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
    // Each case is checked on its own and labelled with its what text, so one failure does not
    // hide the rest.
    for (const auto& c : cases) EXPECT_EQ(platform::search_program(c.search, c.name), c.expected) << c.what;
}

}  // namespace
