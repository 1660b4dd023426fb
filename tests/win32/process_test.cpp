// Child processes on the Win32 side, against win32_child (beside this test): the command line
// as the child's CommandLineToArgvW reads it back, the bare-name search, the standard handles.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

#include "platform/platform.h"
#include "support/wait.h"
#include "support/win32_files.h"

namespace {

using test::beside_us;

const std::string child = "win32_child";

std::vector<std::string> split_nul(const std::string& bytes) {
    std::vector<std::string> parts;
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
         start = end + 1)
        parts.push_back(bytes.substr(start, end - start));
    return parts;
}

TEST(Win32Process, HardArgumentsArriveExactly) {
    const std::vector<std::string> args = {
        "argv",
        "",
        "plain",
        "two words",
        "tab\there",
        "a\"b",
        "\"",
        "\"\"",
        "trailing\\",
        "trailing blank\\",
        "\\\\server\\share\\",
        "C:\\Program Files\\WireGuard\\",
        "back\\\\\"quote",
        "\\\"",
        "mid\\dle",
        " leading",
        "trailing ",
        "line\nfeed",
        "'single' $p; exit",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        "&|<>^%PATH%",
    };
    auto run = platform::run_captured(child, args);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 0u);
    const std::vector<std::string> expected(args.begin() + 1, args.end());
    EXPECT_EQ(split_nul(run->out), expected);
}

TEST(Win32Process, ExitCodesAreUnsigned32Bit) {
    for (std::uint32_t code : {0u, 1u, 3u, 255u, 0xC0000005u}) {
        auto run = platform::run_captured(child, {"exit", std::to_string(code)});
        ASSERT_TRUE(run) << run.error();
        EXPECT_EQ(run->exit_code, code);
    }
}

TEST(Win32Process, BothOutputsAreReadTogetherToTheirEnd) {
    // Far more than a pipe holds: a reader of one output only would never see the child end.
    const std::size_t size = 4 * 1024 * 1024;
    auto run = platform::run_captured(child, {"flood", std::to_string(size)});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->out, std::string(size, 'o'));
    EXPECT_EQ(run->err, std::string(size, 'e'));
}

TEST(Win32Process, StandardInputIsTheNullDevice) {
    auto run = platform::run_captured(child, {"stdin"});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 0u);
    EXPECT_EQ(run->out, "");
}

TEST(Win32Process, EnvironmentAndWorkingFolderAreInherited) {
    SetEnvironmentVariableW(L"ZIZ_CHILD_VALUE", L"caf\u00e9");
    auto env = platform::run_captured(child, {"env", "ZIZ_CHILD_VALUE"});
    ASSERT_TRUE(env) << env.error();
    EXPECT_EQ(env->out, "caf\xC3\xA9");

    test::TempDir scratch;
    ASSERT_TRUE(SetCurrentDirectoryW(test::wide(scratch.path).c_str()));
    auto cwd = platform::run_captured(child, {"cwd"});
    SetCurrentDirectoryW(test::wide(beside_us("")).c_str());
    ASSERT_TRUE(cwd) << cwd.error();
    EXPECT_EQ(cwd->out, scratch.path);
}

// A folder on PATH and a working folder, each holding copies of the child under given names.
class Win32Search : public ::testing::Test {
protected:
    void SetUp() override {
        old_path_ = platform::env_var("PATH").value_or("");
        wchar_t cwd[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, cwd);
        old_cwd_ = cwd;
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"PATH", test::wide(old_path_).c_str());
        SetCurrentDirectoryW(old_cwd_.c_str());
    }
    void put(const test::TempDir& folder, const std::string& name) {
        ASSERT_TRUE(CopyFileW(test::wide(beside_us(child + ".exe")).c_str(),
                              test::wide(folder / name).c_str(), FALSE));
    }
    void set_path(const std::string& path) {
        SetEnvironmentVariableW(L"PATH", test::wide(path).c_str());
    }
    std::string whoami(const std::string& name) {
        auto run = platform::run_captured(name, {"whoami"});
        return run ? run->out : run.error();
    }

    test::TempDir on_path_, working_;
    std::string old_path_;
    std::wstring old_cwd_;
};

TEST_F(Win32Search, ExecutablesFolderComesBeforePath) {
    put(on_path_, child + ".exe");
    put(on_path_, "only_on_path.exe");
    set_path(on_path_.path);
    EXPECT_EQ(platform::find_program(child), beside_us(child + ".exe"));
    EXPECT_EQ(whoami(child), beside_us(child + ".exe"));
    EXPECT_EQ(platform::find_program("only_on_path"), on_path_ / "only_on_path.exe");
    EXPECT_EQ(whoami("only_on_path"), on_path_ / "only_on_path.exe");
    EXPECT_EQ(whoami("only_on_path.exe"), on_path_ / "only_on_path.exe");  // a dot: as named
}

TEST_F(Win32Search, SystemFoldersComeBeforePath) {
    put(on_path_, "cmd.exe");
    set_path(on_path_.path);
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    auto found = platform::find_program("cmd");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(test::wide(*found), std::wstring(system, n) + L"\\cmd.exe");
}

TEST_F(Win32Search, NeverTheWorkingFolder) {
    put(working_, "only_here.exe");
    put(working_, "dotted.name");
    ASSERT_TRUE(SetCurrentDirectoryW(test::wide(working_.path).c_str()));
    // Empty entries stand for nothing, least of all the working folder.
    set_path(";" + on_path_.path + ";;");
    for (std::string name : {"only_here", "only_here.exe", "dotted.name", "no_such_program"}) {
        EXPECT_EQ(platform::find_program(name), std::unexpected(std::string("program not found")))
            << name;
        auto run = platform::run_captured(name, {"whoami"});
        ASSERT_FALSE(run) << name;
        EXPECT_EQ(run.error(), "program not found");
    }
    // A name with a folder is used as given.
    EXPECT_EQ(whoami(".\\only_here.exe"), working_ / "only_here.exe");
}

TEST(Win32Piped, InputIsWrittenWholeAndClosedByFinish) {
    auto spawned = platform::spawn_piped(child, {"stdin"});
    ASSERT_TRUE(spawned) << spawned.error();
    std::string key(200000, 'k');  // more than the pipe holds: the child reads as we write
    key += "\xF0\x9F\x98\x80";
    ASSERT_TRUE(platform::write_input(**spawned, key));
    ASSERT_TRUE(platform::write_input(**spawned, ""));
    auto done = platform::finish(**spawned);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->exit_code, 0u);
    EXPECT_EQ(done->out, key);
    EXPECT_EQ(done->err, "");
}

TEST(Win32Piped, AWriteIntoAGoneReaderIsAnError) {
    // The child closes its input itself and then marks the fact with a file: that, not its
    // exit, whose handles Wine releases a little late, is what the write waits for.
    test::TempDir scratch;
    const std::string mark = scratch / "closed";
    auto spawned = platform::spawn_piped(child, {"close-stdin", mark});
    ASSERT_TRUE(spawned) << spawned.error();
    ASSERT_TRUE(test::wait_until([&] { return platform::path_exists(mark); }));
    auto written = platform::write_input(**spawned, "key");
    ASSERT_FALSE(written);
    EXPECT_TRUE(std::regex_match(written.error(), std::regex(".+ \\(os error (232|109)\\)")))
        << written.error();
}

TEST(Win32Piped, ProgramNotFound) {
    auto spawned = platform::spawn_piped("no_such_program", {});
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error(), "program not found");
}

}  // namespace
