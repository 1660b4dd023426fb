// Child processes and the program lookup on this build, against small scripts.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/text.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/stray_program.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using platform::run_captured;

TEST(RunCaptured, CapturesBothOutputsAndTheExitCode) {
    auto r = run_captured("sh", {"-c", "printf out; printf err >&2; exit 7"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "out");
    EXPECT_EQ(r->err, "err");
    EXPECT_EQ(r->exit_code, 7u);
}

TEST(RunCaptured, ReadsBothOutputsAtTheSameTime) {
    // A megabyte to standard error before any to standard output: read one after the other, the
    // child would block on a full pipe for ever.
    auto r = run_captured("sh", {"-c", "head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->err.size(), 1048576u);
    EXPECT_EQ(r->out.size(), 1048576u);
    EXPECT_EQ(r->exit_code, 0u);
}

TEST(RunCaptured, PassesArgumentsUnchangedAndGivesTheNullDeviceAsInput) {
    auto r = run_captured("sh", {"-c", "cat; printf '[%s]' \"$@\"", "sh", "", "a b", "\"q\"\\", "'"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "[][a b][\"q\"\\][']");
}

TEST(RunCaptured, ChildEndedBySignalIsAFailure) {
    auto r = run_captured("sh", {"-c", "kill -TERM $$"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_NE(r->exit_code, 0u);
}

TEST(RunCaptured, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
    signal(SIGPIPE, SIG_IGN);  // as the program has it
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    auto r = run_captured("sed", {"-n", "s/^Sig\\(Blk\\|Ign\\):\\t//p", "/proc/self/status"});
    pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    ASSERT_TRUE(r) << r.error();
    unsigned long long blocked = 0, ignored = 0;
    ASSERT_EQ(std::sscanf(r->out.c_str(), "%llx %llx", &blocked, &ignored), 2) << r->out;
    EXPECT_EQ(blocked, 0u);
    // glibc's posix_spawn leaves ignored the two signals (32, 33) that its thread library keeps
    // for itself; every glibc program installs its own handlers for them at start.
    EXPECT_EQ(ignored & ~0x180000000ull, 0u) << r->out;
}

TEST(RunCaptured, ProgramNotFoundStartsNothing) {
    test::StrayProgram prog("prog");
    EXPECT_EQ(run_captured("prog", {}), std::unexpected(std::string("program not found")));
    EXPECT_FALSE(prog.started());
}

TEST(RunCaptured, UnstartableFileGivesTheSystemText) {
    test::TempDir dir;
    test::write_file(dir / "prog", "", 0755);  // empty: no interpreter, no binary
    auto r = run_captured(dir / "prog", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Exec format error (os error 8)");
}

TEST(SpawnPiped, WritesAllInputThenReadsTheOutput) {
    auto child = platform::spawn_piped("sh", {"-c", "wc -c; printf end"});
    ASSERT_TRUE(child) << child.error();
    const std::string big(300000, 'k');  // more than a pipe holds: several writes
    ASSERT_TRUE(platform::write_input(**child, big));
    auto r = platform::finish(**child);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "300000\nend");
    EXPECT_EQ(r->err, "");
    EXPECT_EQ(r->exit_code, 0u);
}

TEST(SpawnPiped, WriteIntoAGoneReaderIsAnErrorAndTheChildIsReapedUnwaited) {
    test::TempDir dir;
    const std::string mark = dir / "closed";
    // The child closes its input, then says so (with its pid), then ends.
    auto child = platform::spawn_piped(
        "sh", {"-c", "exec 0<&-; echo $$ > '" + mark + ".tmp'; mv '" + mark + ".tmp' '" + mark + "'"});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(mark); }));
    const std::string pid = std::string(platform::trim_white_space(*test::read_file(mark)));

    auto written = platform::write_input(**child, "key");
    EXPECT_EQ(written, std::unexpected(std::string("Broken pipe (os error 32)")));
    child->reset();  // never waited for: collected in the background
    EXPECT_TRUE(test::wait_until([&] { return !std::filesystem::exists("/proc/" + pid); }));
}

TEST(FindProgram, SearchesPathButNeverTheWorkingFolder) {
    test::TempDir dir;
    test::write_script(dir / "here/prog", "exit 0");
    test::write_file(dir / "one/prog", "not a program", 0644);
    std::filesystem::create_directories(dir / "two/prog");  // a folder
    test::write_script(dir / "three/prog", "exit 0");
    test::WorkingFolder cwd(dir / "here");
    test::Environment env;

    env.set("PATH", ":" + (dir / "one") + "::" + (dir / "two") + ":");
    EXPECT_EQ(platform::find_program("prog"), std::unexpected(std::string("program not found")));
    env.set("PATH", (dir / "one") + ":" + (dir / "two") + ":" + (dir / "three"));
    EXPECT_EQ(platform::find_program("prog"), dir / "three/prog");
    EXPECT_EQ(platform::find_program("./prog"), "./prog");
}

}  // namespace
