// The mark of the running copy on this build: a lock on a file of the application-data folder.
// Each holder is a child process of its own, since the mark lasts as long as its process.
#include "platform/platform.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/odd_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test::kind_of;
using test::Odd;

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

TEST_F(InstanceLock, WhatIsNoRegularFileIsSetAsideForAFreshLockFile) {
    const fs::path folder = root_ / "home/ziz-ivoro", lock = folder / "com.example.test.lock";
    const fs::path aside = lock.string() + ".damaged";
    // One after another in one folder: each set-aside replaces the one before it, a file a
    // folder and a folder a file. A regular file, however large, is the lock file itself.
    const Odd cases[] = {Odd::folder,        Odd::fifo,          Odd::link_to_folder,
                         Odd::socket,        Odd::device,        Odd::dangling_link,
                         Odd::link_to_file,  Odd::link_to_fifo,  Odd::link_to_device,
                         Odd::folder,        Odd::oversized};
    int scratch = 0;
    std::string not_made;
    for (Odd odd : cases) {
        SCOPED_TRACE(test::describe(odd));
        fs::remove(lock);
        auto target = test::plant(odd, lock, root_ / std::to_string(++scratch), "the user's");
        if (!target) {
            not_made += " " + std::string(test::describe(odd));
            continue;
        }
        const std::string planted = kind_of(lock), pointed_to = kind_of(*target);
        const std::string aside_after = odd == Odd::oversized ? kind_of(aside) : planted;
        Holder first(folder);
        EXPECT_EQ(first.held, 'y');
        EXPECT_EQ(in_child(folder), 'n');  // the second copy finds the first
        EXPECT_EQ(kind_of(lock), "file");
        EXPECT_EQ(kind_of(aside), aside_after);
        if (*target != lock) {
            EXPECT_EQ(kind_of(*target), pointed_to);  // a link's target untouched
        }
        if (odd == Odd::link_to_file) {
            EXPECT_EQ(test::read_file(*target), "the user's");
        }
        if (odd == Odd::oversized) {
            EXPECT_EQ(fs::file_size(lock), test::oversized_bytes);
        }
    }
    if (!not_made.empty()) GTEST_SKIP() << "not made here:" << not_made;
}

// Copies that start at once, each in a child that waits with the others on a pipe the parent
// closes, then answers and keeps what it holds until the parent lets them all go.
std::string answers_of_copies_at_once(const std::string& folder, int copies) {
    int start[2], answers[2], release[2];
    if (pipe(start) != 0 || pipe(answers) != 0 || pipe(release) != 0) return "no pipes";
    std::vector<pid_t> pids;
    for (int i = 0; i < copies; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            close(start[1]);
            close(answers[0]);
            close(release[1]);
            char byte;
            (void)!read(start[0], &byte, 1);
            char a = answer(folder);
            (void)!write(answers[1], &a, 1);
            close(answers[1]);
            (void)!read(release[0], &byte, 1);
            _exit(0);
        }
        pids.push_back(pid);
    }
    close(start[0]);
    close(answers[1]);
    close(release[0]);
    close(start[1]);
    std::string out = test::read_to_end(answers[0]);  // to its end: every child has answered
    close(answers[0]);
    close(release[1]);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    return out;
}

TEST_F(InstanceLock, CopiesStartingAtOnceWithAFolderThereHaveOneHolder) {
    const fs::path folder = root_ / "home/ziz-ivoro", lock = folder / "com.example.test.lock";
    const int copies = 8;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(folder);
        fs::create_directories(lock);
        std::string answers = answers_of_copies_at_once(folder, copies);
        std::ranges::sort(answers);
        ASSERT_EQ(answers, std::string(copies - 1, 'n') + "y");
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder))
            left.insert(entry.path().filename().string() + " " + kind_of(entry.path()));
        EXPECT_EQ(left, (std::set<std::string>{"com.example.test.lock file",
                                               "com.example.test.lock.damaged folder"}));
    }
}

}  // namespace
