// The state store on the Win32 side: the roaming folder of the prefix's user, protection by the
// system's data protection, the file replaced in one step.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "state/state.h"
#include "support/state_records.h"
#include "support/win32_files.h"

namespace {

using ziz::State;

// Every test works in the one real application-data folder (ctest runs them one at a time
// through a resource lock), starting and leaving it absent.
class Win32State : public ::testing::Test {
protected:
    void SetUp() override { test::remove_tree(test::wide(ziz::app_data_dir())); }
    void TearDown() override { test::remove_tree(test::wide(ziz::app_data_dir())); }
    std::string file() const { return ziz::app_data_dir() + "\\state.json"; }
    std::string text() const {
        return platform::read_file(file(), test::any_size).value_or("<unreadable>");
    }
};

TEST_F(Win32State, AppDataDirIsTheRoamingFolderAndOurName) {
    EXPECT_EQ(ziz::app_data_dir(), *platform::env_var("APPDATA") + "\\ziz-ivoro");
}

TEST_F(Win32State, FirstSaveWritesTheDefaultTextWithLineFeeds) {
    EXPECT_EQ(ziz::load_state(), State{});
    EXPECT_FALSE(platform::path_exists(ziz::app_data_dir()));  // loading creates nothing
    ASSERT_TRUE(ziz::save_state(State{}));
    EXPECT_EQ(text(), test::default_state_text);
    EXPECT_EQ(test::default_state_text.size(), 132u);
}

TEST_F(Win32State, RecordsRoundTrip) {
    State special = test::full_record();
    special.anon_email = "q\" b\\ n\n t\t \x01 / \xC3\xA9";
    special.server_id = "";
    for (const State& state : {State{}, test::full_record(), special}) {
        ASSERT_TRUE(ziz::save_state(state));
        EXPECT_EQ(ziz::load_state(), state);
    }
    EXPECT_NE(text().find("\"q\\\" b\\\\ n\\n t\\t \\u0001 / \xC3\xA9\""), std::string::npos)
        << text();
    EXPECT_NE(text().find("\"server_id\": \"\""), std::string::npos);
}

TEST_F(Win32State, SecretsAreProtectedInTheFileAndReadBack) {
    const State state = test::full_record();
    ASSERT_TRUE(ziz::save_state(state));
    const std::string stored = text();
    for (const auto& secret : {state.anon_password, state.token, state.private_key})
        EXPECT_EQ(stored.find(*secret), std::string::npos) << *secret;
    for (std::string key : {"anon_password", "token", "private_key"})
        EXPECT_NE(stored.find("  \"" + key + "\": \"protected:v1:"), std::string::npos) << key;
    EXPECT_EQ(ziz::load_state(), state);
}

TEST_F(Win32State, APlainFileWithCarriageReturnsIsReadAndRewrittenProtected) {
    const State state = test::full_record();
    ASSERT_TRUE(platform::create_dirs(ziz::app_data_dir()));
    ASSERT_TRUE(test::write_file(
        file(), "{\r\n  \"anon_email\": \"" + *state.anon_email + "\",\r\n  \"anon_password\": \"" +
                    *state.anon_password + "\",\r\n  \"token\": \"" + *state.token +
                    "\",\r\n  \"server_id\": \"fra-1\",\r\n  \"private_key\": \"" +
                    *state.private_key + "\",\r\n  \"connected\": true\r\n}\r\n"));
    EXPECT_EQ(ziz::load_state(), state);
    ASSERT_TRUE(ziz::save_state(state));
    EXPECT_EQ(text().find(*state.token), std::string::npos);
    EXPECT_EQ(ziz::load_state(), state);
}

TEST_F(Win32State, ADamagedProtectedValueReadsAsAbsent) {
    const State state = test::full_record();
    ASSERT_TRUE(ziz::save_state(state));
    const std::string good = text();
    const std::string token = test::protected_value(good, "token");
    std::string flipped = token;
    // In the sealed data near the end: Wine checks that part only, not the blob's header.
    char& c = flipped[flipped.size() - 12];
    c = c == 'A' ? 'B' : 'A';
    for (const std::string& bad : {std::string("protected:v1:!!!!"), flipped}) {
        std::string damaged = good;
        damaged.replace(damaged.find(token), token.size(), bad);
        ASSERT_TRUE(test::write_file(file(), damaged));
        State partly = state;
        partly.token.reset();
        EXPECT_EQ(ziz::load_state(), partly) << bad;
    }
}

// A record padded with blanks to the size given.
std::string padded_record(std::size_t size) {
    std::string text = "{\"connected\": true";
    text.resize(size - 1, ' ');
    return text + "}";
}

// The largest state.json that is read.
constexpr std::size_t state_bound = 4 * 1024 * 1024;

TEST_F(Win32State, AFileLargerThanTheBoundReadsAsTheDefaultRecord) {
    ASSERT_TRUE(platform::create_dirs(ziz::app_data_dir()));
    ASSERT_TRUE(test::write_file(file(), padded_record(state_bound)));
    EXPECT_TRUE(ziz::load_state().connected);
    ASSERT_TRUE(test::write_file(file(), padded_record(state_bound + 1)));
    EXPECT_EQ(ziz::load_state(), State{});
}

TEST_F(Win32State, AHugeSparseFileIsNeverRead) {
    // A terabyte that takes no room where the file system keeps holes: read, it would take
    // ages and all the memory there is.
    ASSERT_TRUE(platform::create_dirs(ziz::app_data_dir()));
    HANDLE huge = CreateFileW(test::wide(file()).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(huge, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = 1LL << 40;
    const bool sparse =
        DeviceIoControl(huge, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    const bool sized =
        sparse && SetFileInformationByHandle(huge, FileEndOfFileInfo, &end, sizeof end);
    const DWORD error = GetLastError();
    CloseHandle(huge);
    if (!sparse) GTEST_SKIP() << "no sparse files here: " << platform::io_error_text(error);
    ASSERT_TRUE(sized) << platform::io_error_text(error);
    EXPECT_EQ(ziz::load_state(), State{});
    auto read = platform::read_file(file(), state_bound);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), platform::io_error_text(ERROR_FILE_TOO_LARGE));
}

TEST_F(Win32State, SaveFailsWithTheSystemsTextAndKeepsTheOldContent) {
    // A file standing where the folder should be.
    const std::string folder = ziz::app_data_dir();
    ASSERT_TRUE(test::write_file(folder, "not a folder"));
    auto saved = ziz::save_state(test::full_record());
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().ends_with(")") && saved.error().find(" (os error ") != std::string::npos)
        << saved.error();
    EXPECT_EQ(platform::read_file(folder, test::any_size), "not a folder");
    DeleteFileW(test::wide(folder).c_str());

    // state.json held by another process that shares nothing.
    ASSERT_TRUE(ziz::save_state(State{}));
    HANDLE held = CreateFileW(test::wide(file()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    saved = ziz::save_state(test::full_record());
    CloseHandle(held);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().ends_with(" (os error 32)")) << saved.error();
    EXPECT_EQ(text(), test::default_state_text);
    EXPECT_EQ(ziz::load_state(), State{});
}

}  // namespace
