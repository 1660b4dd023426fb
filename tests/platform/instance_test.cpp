// The mark of the running copy on this build: a lock on a file of the application-data folder.
// Each holder is a child process of its own, since the mark lasts as long as its process.
#include "platform/platform.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// What hold_instance_lock answers: 'y' ours, 'n' held by another, 'e' an error.
char answer(const std::string& folder) {
    auto held = platform::hold_instance_lock("com.example.test", folder);
    return !held ? 'e' : *held ? 'y' : 'n';
}

// The answer in a child process of its own, which lets the mark go as it ends.
char in_child(const std::string& folder) {
    std::string out = test::in_child([&] { return std::string(1, answer(folder)); });
    return out.size() == 1 ? out[0] : '?';
}

// A child that takes the mark and keeps it until release() or its end.
struct Holder {
    pid_t pid = -1;
    int release_fd = -1;
    char held = '?';

    explicit Holder(const std::string& folder) {
        int answer_pipe[2], release_pipe[2];
        if (pipe(answer_pipe) != 0 || pipe(release_pipe) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(answer_pipe[0]);
            close(release_pipe[1]);
            char a = answer(folder);
            (void)!write(answer_pipe[1], &a, 1);
            char byte;
            (void)!read(release_pipe[0], &byte, 1);  // until the parent closes its end
            _exit(0);
        }
        close(answer_pipe[1]);
        close(release_pipe[0]);
        release_fd = release_pipe[1];
        (void)!read(answer_pipe[0], &held, 1);
        close(answer_pipe[0]);
    }
    void release() {
        if (release_fd < 0) return;
        close(release_fd);
        release_fd = -1;
        waitpid(pid, nullptr, 0);
    }
    ~Holder() { release(); }
};

class InstanceLock : public testing::Test {
protected:
    test::TempDir dir_;
    const fs::path root_ = dir_.path;
};

TEST_F(InstanceLock, OneHolderPerFolderUntilItEnds) {
    const std::string home = root_ / "home/ziz-ivoro", other = root_ / "other/ziz-ivoro";
    Holder first(home);
    ASSERT_EQ(first.held, 'y');
    EXPECT_EQ(in_child(home), 'n');
    EXPECT_EQ(in_child(home), 'n');
    EXPECT_EQ(in_child(other), 'y');  // another home: another copy's own mark
    first.release();
    EXPECT_EQ(in_child(home), 'y');
}

TEST_F(InstanceLock, TheFolderIsMadeOwnerOnly) {
    const fs::path folder = root_ / "a/b/ziz-ivoro";
    EXPECT_EQ(in_child(folder), 'y');
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((folder / "com.example.test.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(InstanceLock, AFolderThatCannotBeMadeIsAnError) {
    std::ofstream(root_ / "file") << "a file where a folder should be";
    auto held = platform::hold_instance_lock("com.example.test", root_ / "file/ziz-ivoro");
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), "Not a directory (os error 20)");
}

}  // namespace
