// Folders, files and the per-user data protection, in a temporary home of their own.
#include "platform/platform.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/files.h"
#include "support/home.h"
#include "support/odd_files.h"

namespace {

// Larger than any file these tests read.
constexpr std::size_t any_size = 1 << 20;

namespace fs = std::filesystem;
using test::mode_of;

// Fixture that gives each test a fresh test::TempHome; root_ is that home's folder, and every path
// a test touches is built under it, so cases never see another test's files.
class Home : public testing::Test {
protected:
    // Where the protection key is expected: protect.key in the app folder under the home's data
    // folder; the protect tests compare this file with what protect and unprotect leave behind.
    fs::path key() const { return fs::path(home_.data()) / "ziz-ivoro/protect.key"; }

    test::TempHome home_;
    // Members initialize in declaration order, so root_ can read home_.dir only because home_ is
    // declared first; swapping the two lines would read a folder that does not exist yet.
    const fs::path root_ = home_.dir.path;
};

// The candidates are tried in order: XDG_CONFIG_HOME if absolute, then HOME/.config if HOME is
// absolute, then the password database's home. A relative value is skipped, not resolved:
// XDG_CONFIG_HOME=relative/config gives root_/.config.
TEST_F(Home, RoamingFolderTakesTheFirstAbsoluteCandidate) {
    EXPECT_EQ(platform::roaming_app_data_dir(), home_.config());
    home_.env.set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(platform::roaming_app_data_dir(), (root_ / ".config").string());
    home_.env.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::roaming_app_data_dir(), (root_ / ".config").string());
    // With HOME relative as well, only the passwd entry is left, so the answer is pw_dir plus
    // "/.config".
    home_.env.set("HOME", "relative");
    const passwd* pw = getpwuid(getuid());
    ASSERT_TRUE(pw);
    EXPECT_EQ(platform::roaming_app_data_dir(), std::string(pw->pw_dir) + "/.config");
}

// Every missing level of a/b/c is made; only the deepest is checked for 0700. A second call on the
// existing folder must still succeed.
TEST_F(Home, CreateDirsMakesTheFolderOwnerOnly) {
    fs::path deep = root_ / "a/b/c";
    ASSERT_TRUE(platform::create_dirs(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(mode_of(deep), 0700u);
    ASSERT_TRUE(platform::create_dirs(deep.string()));  // an existing one is fine

    // An existing folder of ours that is too open is tightened from 0755 to 0700, not merely
    // accepted.
    fs::path open = root_ / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms(0755));
    ASSERT_TRUE(platform::create_dirs(open.string()));
    EXPECT_EQ(mode_of(open), 0700u);

    // Errors come back as the system text plus "(os error N)": a file in the way gives 17
    // (EEXIST), and a file used as a parent gives 20 (ENOTDIR).
    std::ofstream(root_ / "file") << "x";
    EXPECT_EQ(platform::create_dirs((root_ / "file").string()).error(),
              "File exists (os error 17)");
    EXPECT_EQ(platform::create_dirs((root_ / "file/sub").string()).error(),
              "Not a directory (os error 20)");
}

// Needs root to chown a folder to nobody. Only a folder directly inside TMPDIR that belongs to
// another user is refused, with 13 (EACCES); the same folder elsewhere, or one level deeper under
// TMPDIR, is accepted.
TEST_F(Home, AnotherUsersFolderIsRefusedOnlyInTheSharedTemporaryFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    // TMPDIR is pointed into the temporary home, so the shared temporary folder is one this test
    // controls.
    home_.env.set("TMPDIR", (root_ / "tmp").string());
    struct Case {
        fs::path folder;
        bool refused;
    };
    const Case cases[] = {
        {root_ / "tmp/ziz-ivoro", true},
        {root_ / "config/ziz-ivoro", false},
        {root_ / "tmp/below/ziz-ivoro", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        fs::create_directories(c.folder);
        fs::permissions(c.folder, fs::perms(0777));
        ASSERT_EQ(chown(c.folder.c_str(), test::nobody, test::nobody), 0);
        auto made = platform::create_dirs(c.folder.string());
        if (c.refused) {
            ASSERT_FALSE(made);
            EXPECT_EQ(made.error(), "Permission denied (os error 13)");
        } else {
            EXPECT_TRUE(made) << made.error();
        }
        // Checked for refused and accepted folders alike: create_dirs leaves another user's folder
        // at 0777.
        EXPECT_EQ(mode_of(c.folder), 0777u);  // another user's folder keeps its mode
    }
}

// The old file is 0644 and longer than the new text. Reading back exactly "new" at 0600 shows the
// content is fully replaced and the mode tightened.
TEST_F(Home, ReplacedFilesAreOwnerOnly) {
    fs::path replaced = root_ / "r";
    std::ofstream(replaced) << "old content, longer";
    fs::permissions(replaced, fs::perms(0644));
    ASSERT_TRUE(platform::replace_file(replaced.string(), "new"));
    EXPECT_EQ(test::read_file(replaced), "new");
    EXPECT_EQ(mode_of(replaced), 0600u);
    ASSERT_TRUE(platform::replace_file((root_ / "fresh").string(), ""));
    EXPECT_EQ(test::read_file(root_ / "fresh"), "");
    EXPECT_EQ(mode_of(root_ / "fresh"), 0600u);
    // Exactly two entries, r and fresh: no temporary sibling survives.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), 2);  // no temporary file left

    // read_file takes a size limit; a missing file gives 2 (ENOENT).
    EXPECT_EQ(platform::read_file((root_ / "missing").string(), any_size).error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(platform::read_file(replaced.string(), any_size).value(), "new");
}

// A fifo, a link to one and a link to /dev/zero all give 22 (EINVAL), and a folder gives 21
// (EISDIR). A plain open-and-read would block on the fifo and never finish on /dev/zero.
TEST_F(Home, OnlyARegularFileIsRead) {
    ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", root_ / "zero");
    fs::create_symlink(root_ / "fifo", root_ / "to-fifo");
    fs::create_directory(root_ / "folder");
    struct Case {
        std::string name, error;
    };
    const Case cases[] = {
        {"fifo", "Invalid argument (os error 22)"},
        {"to-fifo", "Invalid argument (os error 22)"},
        {"zero", "Invalid argument (os error 22)"},
        {"folder", "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        std::string path = (root_ / c.name).string();
        // In a child that a deadline ends and whose memory is bounded: a read that blocks or
        // never ends fails the test instead of hanging it.
        EXPECT_EQ(test::in_child(
                      [&] {
                          // any_size caps the read at 1 MiB (1 << 20), below the child's 1 GiB (1
                          // << 30) memory bound.
                          auto read = platform::read_file(path, any_size);
                          return read ? "read " + std::to_string(read->size()) + " bytes"
                                      : read.error();
                      },
                      {.memory = 1 << 30}),
                  c.error)
            << c.name;
    }
}

// replace_file_nofollow swaps the link itself for a regular 0600 file. This holds for a link to a
// real file and for a dangling one: the target keeps its text, "missing" is never created, and
// three entries remain (other and the two former links).
TEST_F(Home, ReplacingWithoutFollowingPutsAFileInPlaceOfALink) {
    fs::path other = root_ / "other";
    std::ofstream(other) << "the user's own";
    fs::create_symlink(other, root_ / "to-other");
    fs::create_symlink(root_ / "missing", root_ / "to-missing");
    for (std::string name : {"to-other", "to-missing"}) {
        fs::path link = root_ / name;
        ASSERT_TRUE(platform::replace_file_nofollow(link.string(), "config")) << name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link))) << name;
        EXPECT_EQ(test::read_file(link), "config") << name;
        EXPECT_EQ(mode_of(link), 0600u) << name;
    }
    EXPECT_EQ(test::read_file(other), "the user's own");
    EXPECT_FALSE(fs::exists(root_ / "missing"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), 3);  // no temporary file left

    // replace_file follows the link and replaces what it points to.
    fs::create_symlink(other, root_ / "followed");
    // replace_file, by contrast, writes through the link: "followed" stays a link and other
    // receives the text.
    ASSERT_TRUE(platform::replace_file((root_ / "followed").string(), "state"));
    EXPECT_TRUE(fs::is_symlink(root_ / "followed"));
    EXPECT_EQ(test::read_file(other), "state");

    // What is neither a regular file nor a link is kept, and fails the write.
    fs::create_directory(root_ / "folder");
    ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
    // A folder or a fifo at the path is not removed: the call fails with the system error, and the
    // fifo is still a fifo afterwards.
    EXPECT_EQ(platform::replace_file_nofollow((root_ / "folder").string(), "x").error(),
              "Is a directory (os error 21)");
    EXPECT_EQ(platform::replace_file_nofollow((root_ / "fifo").string(), "x").error(),
              "Invalid argument (os error 22)");
    EXPECT_TRUE(fs::is_fifo(root_ / "fifo"));
}

// A value without the "protected:v1:" prefix passes through unchanged and makes no key. A prefixed
// value fails while no key exists.
TEST_F(Home, ProtectedValuesAreSealedAndTurnBack) {
    EXPECT_EQ(platform::unprotect("plain value").value(), "plain value");
    EXPECT_FALSE(fs::exists(key()));  // unprotecting never makes a key
    EXPECT_FALSE(platform::unprotect("protected:v1:AAAA"));

    // Non-ASCII bytes must round-trip. Two seals of the same text differ, neither shows the plain
    // text, and an empty value round-trips. The first protect makes a 32-byte key at 0600 inside a
    // 0700 folder.
    auto sealed = platform::protect("secret \xC3\xA9");
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(sealed->starts_with("protected:v1:"));
    EXPECT_EQ(sealed->find("secret"), std::string::npos);
    EXPECT_NE(platform::protect("secret \xC3\xA9").value(), *sealed);  // a fresh nonce each time
    EXPECT_EQ(platform::unprotect(*sealed).value(), "secret \xC3\xA9");
    EXPECT_EQ(platform::unprotect(platform::protect("").value()).value(), "");
    EXPECT_EQ(test::read_file(key()).value_or("").size(), 32u);
    EXPECT_EQ(mode_of(key()), 0600u);
    EXPECT_EQ(mode_of(key().parent_path()), 0700u);
}

// Keys of 5, 33 and 0 bytes are all wrong, since 32 is the right length. In each round unprotect
// fails and leaves the bad key as it is. Protect then moves it to protect.key.damaged, replacing
// the previous round's copy, and writes a new 32-byte key. The value sealed under the first key
// stays unreadable.
TEST_F(Home, AKeyOfTheWrongLengthIsSetAsideAndANewOneMade) {
    auto under_first = platform::protect("first");
    ASSERT_TRUE(under_first);
    fs::path damaged = key().string() + ".damaged";
    // Each damage in turn: the older damaged key is replaced by the newer one.
    for (std::string bytes : {std::string("short"), std::string(33, 'k'), std::string()}) {
        SCOPED_TRACE(bytes.size());
        std::ofstream(key(), std::ios::trunc | std::ios::binary) << bytes;
        EXPECT_FALSE(platform::unprotect(*under_first));
        EXPECT_EQ(test::read_file(key()), bytes);  // unprotecting never repairs
        auto sealed = platform::protect("again");
        ASSERT_TRUE(sealed) << sealed.error();
        EXPECT_EQ(platform::unprotect(*sealed).value_or("<unreadable>"), "again");
        EXPECT_EQ(test::read_file(damaged), bytes);
        EXPECT_EQ(test::read_file(key()).value_or("").size(), 32u);
        EXPECT_EQ(mode_of(key()), 0600u);
        EXPECT_FALSE(platform::unprotect(*under_first));
    }
}

// plant returns nothing when a kind cannot be made here, for example without privilege. Those
// kinds are collected, and the skip comes only after every other case has run.
TEST_F(Home, WhatIsNoKeyFileIsSetAsideAndANewKeyMade) {
    using test::kind_of;
    using test::Odd;
    auto under_first = platform::protect("first");
    ASSERT_TRUE(under_first);
    const fs::path damaged = key().string() + ".damaged";
    const std::string other_key(32, 'k');
    // One after another: each set-aside replaces the one before, a file a folder and a folder a
    // file. A link to a regular file of the key's length is a key.
    const Odd cases[] = {Odd::folder,        Odd::fifo,           Odd::socket,
                         Odd::device,        Odd::dangling_link,  Odd::link_to_folder,
                         Odd::link_to_fifo,  Odd::link_to_device, Odd::oversized,
                         Odd::folder,        Odd::link_to_file};
    // Each case's link target gets its own path (root_/1, root_/2, …), so targets planted by
    // earlier cases never collide.
    int scratch = 0;
    std::string not_made;
    for (Odd odd : cases) {
        SCOPED_TRACE(test::describe(odd));
        // The previous case left a fresh key file or a link at key(); it is removed before the
        // next oddity is planted.
        fs::remove(key());
        auto target = test::plant(odd, key(), root_ / std::to_string(++scratch), other_key);
        if (!target) {
            not_made += " " + std::string(test::describe(odd));
            continue;
        }
        // Recorded before protect runs, so the checks below show what protect changed and what it
        // kept.
        const std::string planted = kind_of(key()), pointed_to = kind_of(*target);
        const std::string damaged_before = kind_of(damaged);
        EXPECT_FALSE(platform::unprotect(*under_first));
        EXPECT_EQ(kind_of(key()), planted);  // unprotecting never repairs
        auto sealed = platform::protect("again");
        ASSERT_TRUE(sealed) << sealed.error();
        EXPECT_EQ(platform::unprotect(*sealed).value_or("<unreadable>"), "again");
        // For kinds that are not links, plant's target is the key path itself, and there is no
        // separate target to check.
        if (*target != key()) {
            EXPECT_EQ(kind_of(*target), pointed_to);  // a link's target untouched
        }
        // A link to a 32-byte regular file is used as the key: the link and the set-aside stay as
        // they were. Writing other_key back as a plain file still opens the sealed value, which
        // proves the linked file's bytes were the key.
        if (odd == Odd::link_to_file) {
            EXPECT_EQ(kind_of(key()), "link");
            EXPECT_EQ(kind_of(damaged), damaged_before);
            // The key it points to protected the value.
            fs::remove(key());
            test::write_file(key(), other_key);
            EXPECT_EQ(platform::unprotect(*sealed).value_or("<unreadable>"), "again");
        } else {
            EXPECT_EQ(kind_of(damaged), planted);
            EXPECT_EQ(kind_of(key()), "file");
            EXPECT_EQ(test::read_file(key()).value_or("").size(), 32u);
        }
    }
    if (!not_made.empty()) GTEST_SKIP() << "not made here:" << not_made;
}

// Eight processes making their first value at once, with no key or with a damaged one, must all
// end up using one key. Every sealed line must open with the key left on disk, and the folder must
// hold only the expected names.
TEST_F(Home, FirstUsesAndRepairsAtOnceAgreeOnOneKey) {
    struct Case {
        std::optional<std::string> key;  // what protect.key holds at the start
        std::set<std::string> left;
    };
    const Case cases[] = {
        {std::nullopt, {"protect.key"}},
        {"damaged", {"protect.key", "protect.key.damaged"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.value_or("no key"));
        // The whole key folder is removed so each case starts from exactly the state in c.key.
        fs::remove_all(key().parent_path());
        if (c.key) {
            fs::create_directories(key().parent_path());
            std::ofstream(key()) << *c.key;
        }
        // Children wait together on a pipe that the parent closes, then each makes its first
        // value.
        int start[2], results[2];
        ASSERT_EQ(pipe(start), 0);
        ASSERT_EQ(pipe(results), 0);
        const int children = 8;
        std::vector<pid_t> pids;
        for (int i = 0; i < children; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                // Each child closes its copy of the write end. Otherwise its own open descriptor
                // would keep the pipe alive, and the read would never see end of file.
                close(start[1]);
                char ch;
                (void)!read(start[0], &ch, 1);
                auto sealed = platform::protect("same secret");
                std::string line = (sealed ? *sealed : "error: " + sealed.error()) + "\n";
                (void)!write(results[1], line.data(), line.size());  // short enough to be atomic
                // _exit ends the forked copy without running exit handlers or the test framework's
                // teardown a second time.
                _exit(0);
            }
            pids.push_back(pid);
        }
        // Closing start[1] releases every child at once. results[1] must also be closed in the
        // parent, or read_to_end never sees the end.
        close(start[0]);
        close(start[1]);
        close(results[1]);
        std::string out = test::read_to_end(results[0]);
        close(results[0]);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);

        std::istringstream lines(out);
        int count = 0;
        // One line per child, each opened in the parent with the key that remains. If any child
        // had sealed under a key that was later replaced, its line would not open.
        for (std::string line; std::getline(lines, line); ++count)
            EXPECT_EQ(platform::unprotect(line).value_or("<unreadable>"), "same secret") << line;
        EXPECT_EQ(count, children);
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(key().parent_path()))
            left.insert(entry.path().filename());
        EXPECT_EQ(left, c.left);
        if (c.key) {
            // The set-aside still holds the original "damaged" text. A second set-aside of a key
            // made by another child would have left 32 bytes here instead.
            EXPECT_EQ(test::read_file(key().string() + ".damaged"), *c.key);
        }
    }
}

}  // namespace
