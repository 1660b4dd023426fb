// Folders, files and the per-user data protection, in a temporary home of their own.
#include "platform.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned mode_of(const fs::path& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class Home : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/ziz-files-XXXXXX";
        ASSERT_TRUE(mkdtemp(name));
        root_ = name;
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path key() const { return root_ / "data/ziz-ivoro/protect.key"; }

    fs::path root_;
};

TEST_F(Home, RoamingFolderTakesTheFirstAbsoluteCandidate) {
    EXPECT_EQ(platform::roaming_app_data_dir(), (root_ / "config").string());
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(platform::roaming_app_data_dir(), (root_ / ".config").string());
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::roaming_app_data_dir(), (root_ / ".config").string());
    setenv("HOME", "relative", 1);
    const passwd* pw = getpwuid(getuid());
    ASSERT_TRUE(pw);
    EXPECT_EQ(platform::roaming_app_data_dir(), std::string(pw->pw_dir) + "/.config");
}

TEST_F(Home, CreateDirsMakesTheFolderOwnerOnly) {
    fs::path deep = root_ / "a/b/c";
    ASSERT_TRUE(platform::create_dirs(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(mode_of(deep), 0700u);
    ASSERT_TRUE(platform::create_dirs(deep.string()));  // an existing one is fine

    fs::path open = root_ / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms(0755));
    ASSERT_TRUE(platform::create_dirs(open.string()));
    EXPECT_EQ(mode_of(open), 0700u);

    std::ofstream(root_ / "file") << "x";
    EXPECT_EQ(platform::create_dirs((root_ / "file").string()).error(),
              "File exists (os error 17)");
    EXPECT_EQ(platform::create_dirs((root_ / "file/sub").string()).error(),
              "Not a directory (os error 20)");
}

TEST_F(Home, CreateDirsRefusesAnotherUsersFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    fs::path theirs = root_ / "theirs";
    fs::create_directory(theirs);
    fs::permissions(theirs, fs::perms(0777));
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    auto made = platform::create_dirs(theirs.string());
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Permission denied (os error 13)");
    EXPECT_EQ(mode_of(theirs), 0777u);
}

TEST_F(Home, WrittenFilesAreOwnerOnly) {
    fs::path file = root_ / "f";
    std::ofstream(file) << "old content, longer";
    fs::permissions(file, fs::perms(0644));
    ASSERT_TRUE(platform::write_file(file.string(), "new"));
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(mode_of(file), 0600u);

    fs::path replaced = root_ / "r";
    std::ofstream(replaced) << "old";
    fs::permissions(replaced, fs::perms(0644));
    ASSERT_TRUE(platform::replace_file(replaced.string(), "new"));
    EXPECT_EQ(slurp(replaced), "new");
    EXPECT_EQ(mode_of(replaced), 0600u);
    ASSERT_TRUE(platform::replace_file((root_ / "fresh").string(), ""));
    EXPECT_EQ(slurp(root_ / "fresh"), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), 3);  // no temporary file left

    EXPECT_EQ(platform::read_file((root_ / "missing").string()).error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(platform::read_file(file.string()).value(), "new");
}

TEST_F(Home, ProtectedValuesAreSealedAndTurnBack) {
    EXPECT_EQ(platform::unprotect("plain value").value(), "plain value");
    EXPECT_FALSE(fs::exists(key()));  // unprotecting never makes a key
    EXPECT_FALSE(platform::unprotect("protected:v1:AAAA"));

    auto sealed = platform::protect("secret \xC3\xA9");
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(sealed->starts_with("protected:v1:"));
    EXPECT_EQ(sealed->find("secret"), std::string::npos);
    EXPECT_NE(platform::protect("secret \xC3\xA9").value(), *sealed);  // a fresh nonce each time
    EXPECT_EQ(platform::unprotect(*sealed).value(), "secret \xC3\xA9");
    EXPECT_EQ(platform::unprotect(platform::protect("").value()).value(), "");
    EXPECT_EQ(slurp(key()).size(), 32u);
    EXPECT_EQ(mode_of(key()), 0600u);
    EXPECT_EQ(mode_of(key().parent_path()), 0700u);

    // A damaged key file is neither used nor replaced.
    std::ofstream(key(), std::ios::trunc) << "short";
    EXPECT_FALSE(platform::unprotect(*sealed));
    auto refused = platform::protect("x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the data protection key " + key().string() + " is damaged");
    EXPECT_EQ(slurp(key()), "short");
}

TEST_F(Home, FirstUsesAtOnceAgreeOnOneKey) {
    // Children wait together on a pipe that the parent closes, then each makes its first value.
    int start[2], results[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(results), 0);
    const int children = 8;
    std::vector<pid_t> pids;
    for (int i = 0; i < children; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            close(start[1]);
            char c;
            (void)!read(start[0], &c, 1);
            auto sealed = platform::protect("same secret");
            std::string line = (sealed ? *sealed : "error: " + sealed.error()) + "\n";
            (void)!write(results[1], line.data(), line.size());  // short enough to be atomic
            _exit(0);
        }
        pids.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    close(results[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(results[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    close(results[0]);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);

    std::istringstream lines(out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(platform::unprotect(line).value_or("<unreadable>"), "same secret") << line;
    EXPECT_EQ(count, children);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(key().parent_path()))
        left.insert(entry.path().filename());
    EXPECT_EQ(left, std::set<std::string>{"protect.key"});
}

}  // namespace
