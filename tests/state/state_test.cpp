// The state store in a temporary home of its own.
#include "state/state.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/files.h"
#include "support/home.h"
#include "support/odd_files.h"
#include "support/state_records.h"

namespace {

namespace fs = std::filesystem;
using test::mode_of;
using ziz::State;

// Every entry under root with its kind, mode, size, time and content.
std::string snapshot(const fs::path& root) {
    // Each entry is recorded by path, mode, size and nanosecond mtime, so a rewrite with identical
    // content or a change of kind still alters the result.
    std::string out;
    // lstat is used, so a symlink is recorded as the link itself rather than what it points to;
    // only regular files add their content, and an unreadable one adds an empty line.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st;
        lstat(entry.path().c_str(), &st);
        out += entry.path().string() + " " + std::to_string(st.st_mode) + " " +
               std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec) + "\n";
        if (entry.is_regular_file()) out += test::read_file(entry.path()).value_or("") + "\n";
    }
    return out;
}

// Each test gets its own temporary home, and the expected paths of the folder, state file and key
// are derived from its config and data folders.
class StateStore : public testing::Test {
protected:
    // The home handed to the unprivileged user of an unprivileged child.
    void give_home_away() {
        // Only root can chown; for any other user the home stays with the running user, who is
        // then the one the child runs as.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(home_.c_str(), test::nobody, test::nobody), 0);
        }
    }

    // These are the locations the store is expected to use inside the temporary home, so every
    // test checks the real paths and never the user's own.
    fs::path dir() const { return fs::path(temp_home_.config()) / "ziz-ivoro"; }
    fs::path file() const { return dir() / "state.json"; }
    fs::path key() const { return fs::path(temp_home_.data()) / "ziz-ivoro/protect.key"; }

    test::TempHome temp_home_;
    // This is declared after temp_home_, so that member is already constructed when this
    // initializer reads its path.
    const fs::path home_ = temp_home_.dir.path;
};

TEST_F(StateStore, AppDataDirFollowsTheConfigFolder) {
    // The data folder is expected to be the config folder joined with "ziz-ivoro", as dir() builds
    // it.
    EXPECT_EQ(ziz::app_data_dir(), dir().string());
}

TEST_F(StateStore, ReadsFileTextsByTheStrictRules) {
    State token_only;
    token_only.token = "t";
    State empty_token;
    empty_token.token = "";
    // The aggregate order is anon_email, anon_password, token, server_id, private_key, connected.
    // The case that uses it lists the keys in another order, showing that order in the file does
    // not matter.
    State ordered{"e", "p", "t", "s", "k", true};
    struct Case {
        std::string_view text;
        std::optional<State> record;  // nothing: the reading fails
    };
    // The cases pin the reading rules. Unknown keys are skipped, but their values must still be
    // valid JSON; numbers out of range are allowed there but not in a record field. Only the
    // record's keys may not repeat. A null field reads as absent, and any other wrong type fails.
    // Keys are matched case by case after escapes are decoded. A BOM, invalid UTF-8 anywhere,
    // trailing content, a form feed, a NUL, a top level that is not an object, trailing commas,
    // single quotes and raw control characters all fail. CRLF line ends and trailing whitespace
    // are accepted.
    const Case cases[] = {
        {"{}", State{}},
        {R"({"connected":true,"private_key":"k","server_id":"s","token":"t",)"
         R"("anon_password":"p","anon_email":"e"})",
         ordered},
        {R"({"x":{"a":[1,{"b":null}]},"y":[true,"z"],"n":-1.5e3,"u":null,"token":"t"})",
         token_only},
        {R"({"x":[1,],"token":"t"})", std::nullopt},  // a malformed skipped value
        {R"({"x":1e400,"y":[-1E+99999,{"z":1e999999}],"token":"t"})", token_only},
        {R"({"x":01,"token":"t"})", std::nullopt},
        {R"({"token":"t","connected":1e400})", std::nullopt},
        {R"({"x":1,"x":2,"token":"t"})", token_only},  // only the record's keys may not repeat
        {R"({"token":"t","token":"t"})", std::nullopt},
        {R"({"token":"t","connected":null})", std::nullopt},
        {R"({"token":"t","connected":1})", std::nullopt},
        {R"({"token":"t","connected":"true"})", std::nullopt},
        {R"({"token":null})", State{}},
        {R"({"token":""})", empty_token},
        {R"({"token":5})", std::nullopt},
        {R"({"token":["t"]})", std::nullopt},
        {R"({"Token":"t"})", State{}},
        {R"({"\u0074oken":"t"})", token_only},
        {"\xEF\xBB\xBF{\"token\":\"t\"}", std::nullopt},
        {"{\"x\":\"\xFF\",\"token\":\"t\"}", std::nullopt},
        {"{\"token\":\"t\"} \xFF", std::nullopt},
        {R"({"token":"t"}{})", std::nullopt},
        {"{\r\n  \"token\": \"t\"\r\n}\r\n", token_only},
        {"{\"token\":\"t\"}   \n\n \t\r\n", token_only},
        {"\f{\"token\":\"t\"}", std::nullopt},
        {std::string_view("{\"token\":\"t\"}\0", 14), std::nullopt},
        {"", std::nullopt},
        {" \n ", std::nullopt},
        {"null", std::nullopt},
        {R"("token")", std::nullopt},
        {R"([{"token":"t"}])", std::nullopt},
        {R"({"token":"t",})", std::nullopt},
        {R"({'token':"t"})", std::nullopt},
        {"{\"token\":\"a\tb\"}", std::nullopt},  // raw control character
    };
    // Each text is checked twice: parsed directly, then written to disk and loaded the way the
    // program reads it.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto parsed = ziz::parse_state(c.text);
        // Presence is compared first, so *c.record is dereferenced only when a record is expected.
        ASSERT_EQ(parsed.has_value(), c.record.has_value());
        if (parsed) {
            EXPECT_EQ(*parsed, *c.record);
        }
        test::write_file(file(), c.text);
        // load_state turns every failed parse into the default record instead of reporting an
        // error.
        EXPECT_EQ(ziz::load_state(), c.record.value_or(State{}));
    }
    // The error names the repeated field in backticks.
    EXPECT_EQ(ziz::parse_state(R"({"token":"t","token":"t"})").error(), "duplicate field `token`");
}

TEST_F(StateStore, FirstSaveWritesTheDefaultTextAndLoadingCreatesNothing) {
    // The snapshot covers the whole home, so any file or folder a load might create would show up.
    std::string before = snapshot(home_);
    EXPECT_EQ(ziz::load_state(), State{});
    EXPECT_EQ(snapshot(home_), before);
    EXPECT_FALSE(fs::exists(temp_home_.config()));

    // The first save creates the folder as 0700 and the file as 0600, as checked below.
    ASSERT_TRUE(ziz::save_state(State{}));
    EXPECT_EQ(test::read_file(file()), test::default_state_text);
    // Pinning the length catches any change to the default text's spacing or field set.
    EXPECT_EQ(test::default_state_text.size(), 132u);
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_EQ(mode_of(dir()), 0700u);
    // Exactly one entry, state.json, must remain; a temporary file from the write would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), {}), 1);  // no temporary file left
}

TEST_F(StateStore, LoadingChangesNothingOnDisk) {
    // A file with a skipped key, an old plain secret and a protected one whose key is gone.
    ASSERT_TRUE(ziz::save_state(test::full_record()));
    // Without the key, the protected values written by this save can no longer be unprotected.
    fs::remove(key());
    std::string text = test::read_file(file()).value();
    // Inserting after the opening brace adds an unknown key and a second "token". The duplicate
    // makes the whole file fail, so it reads as the default record.
    text.insert(1, "\"extra\": 1,\n  \"token\": \"plain\",\n");  // a repeat: the default record
    test::write_file(file(), text);
    std::string before = snapshot(home_);
    EXPECT_EQ(ziz::load_state(), State{});
    // A failed load must neither repair nor rewrite the file.
    EXPECT_EQ(snapshot(home_), before);
    // The plain token is accepted, while the protected private_key cannot be opened without a key
    // and reads as absent.
    test::write_file(file(), R"({"token":"plain","private_key":"protected:v1:AAAA"})");
    before = snapshot(home_);
    State plain;
    plain.token = "plain";
    EXPECT_EQ(ziz::load_state(), plain);
    EXPECT_EQ(snapshot(home_), before);
    // Loading never creates a key, even when it meets a protected value.
    EXPECT_FALSE(fs::exists(key()));
}

TEST_F(StateStore, WhatIsNoRegularFileOrTooLargeReadsAsTheDefaultRecordAtOnce) {
    fs::create_directories(dir());
    fs::path fifo = home_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each plant puts something at state.json that a naive reader would get stuck on: a FIFO with
    // no writer blocks an open, /dev/zero never ends, and the oversized file is 1 GiB.
    const std::pair<const char*, std::function<void()>> plants[] = {
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file()); }},
        {"a link to a FIFO", [&] { fs::create_symlink(fifo, file()); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file().c_str(), 0600), 0); }},
        {"a file of 1 GiB", [&] { test::plant(test::Odd::oversized, file(), home_); }},
    };
    for (const auto& [what, plant] : plants) {
        SCOPED_TRACE(what);
        // fs::remove on a symlink removes the link itself, clearing the previous plant.
        fs::remove(file());
        plant();
        // The child runs with 350 << 20 = 367,001,600 bytes of memory, so reading the 1 GiB file
        // or /dev/zero whole would exhaust it instead of returning "default".
        EXPECT_EQ(test::in_child(
                      [] { return ziz::load_state() == State{} ? "default" : "a record"; },
                      {.memory = 350 << 20}),
                  "default");
    }
}

TEST_F(StateStore, AnExistingFolderOfAnotherUserIsFine) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    fs::create_directories(dir());
    // The folder is world-writable, so the unprivileged child can create state.json in a folder it
    // does not own.
    fs::permissions(dir(), fs::perms(0777));
    give_home_away();
    std::string out = test::in_child(
        [this] {
            State state = test::full_record();
            auto saved = ziz::save_state(state);
            if (!saved) return saved.error();
            if (ziz::load_state() != state) return std::string("not read back");
            return std::string("saved");
        },
        {.unprivileged = true});
    EXPECT_EQ(out, "saved");
    // The save keeps the existing folder's mode rather than tightening it to 0700, but the file
    // itself is still made 0600.
    EXPECT_EQ(mode_of(dir()), 0777u);
    EXPECT_EQ(mode_of(file()), 0600u);
}

TEST_F(StateStore, ADamagedKeyIsSetAsideAndSavesWorkAgain) {
    const State state = test::full_record();
    State without_secrets = state;
    without_secrets.anon_password.reset();
    without_secrets.token.reset();
    without_secrets.private_key.reset();
    fs::path damaged = key().string() + ".damaged";
    ASSERT_TRUE(ziz::save_state(state));
    // Both bytes are the wrong length for a key: 5 bytes and 31 bytes, against the 32 checked
    // below.
    for (std::string bytes : {std::string("short"), std::string(31, 'x')}) {
        SCOPED_TRACE(bytes);
        test::write_file(key(), bytes);
        // Only the three secrets are lost; the plain fields still load.
        EXPECT_EQ(ziz::load_state(), without_secrets);  // values under the old key are absent
        // The save sets the bad key aside as protect.key.damaged and writes a fresh 32-byte key,
        // so the secrets can be protected again.
        auto saved = ziz::save_state(state);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(ziz::load_state(), state);
        // On the second pass the 31 x's replace the "short" bytes set aside on the first.
        EXPECT_EQ(test::read_file(damaged), bytes);  // the older damaged key replaced
        EXPECT_EQ(test::read_file(key()).value_or("").size(), 32u);
    }
}

TEST_F(StateStore, SpecialCharactersRoundTripWithTheFixedEscapes) {
    // The string holds a quote, a backslash followed by the letter n, a newline, a tab, the
    // control byte 0x01, a slash, é in UTF-8, and DEL (0x7f).
    const std::string special = "q\"b\\n\nt\tc\x01s/\xC3\xA9\x7f";
    State state;
    state.anon_email = special;
    state.server_id = special + "!";
    state.connected = true;
    ASSERT_TRUE(ziz::save_state(state));
    EXPECT_EQ(test::read_file(file()),
              "{\n"
              "  \"anon_email\": \"q\\\"b\\\\n\\nt\\tc\\u0001s/\xC3\xA9\x7f\",\n"
              "  \"anon_password\": null,\n"
              "  \"token\": null,\n"
              "  \"server_id\": \"q\\\"b\\\\n\\nt\\tc\\u0001s/\xC3\xA9\x7f!\",\n"
              "  \"private_key\": null,\n"
              "  \"connected\": true\n"
              "}");
    EXPECT_EQ(ziz::load_state(), state);

    // Every field, secrets included, with control characters and an empty value.
    State odd{"", std::string("\x1f\b\f\r/\\", 6), "", "\xF0\x9F\x98\x80", "\"", false};
    ASSERT_TRUE(ziz::save_state(odd));
    EXPECT_EQ(ziz::load_state(), odd);
    // An empty token is written as a plain empty string, not as a protected value.
    EXPECT_NE(test::read_file(file()).value().find("  \"token\": \"\",\n"), std::string::npos);
}

TEST_F(StateStore, TextThatIsNotUtf8FailsTheSaveWithTheWritersText) {
    ASSERT_TRUE(ziz::save_state(State{}));
    // The pointer to member tries one plain field and one secret field with the same bad text.
    for (auto field : {&State::anon_email, &State::token}) {
        State bad;
        // 0xFF is never valid in UTF-8, so the byte at index 1 is reported.
        bad.*field = "a\xFF";
        auto saved = ziz::save_state(bad);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(),
                  "[json.exception.type_error.316] invalid UTF-8 byte at index 1: 0xFF");
        // A failed save leaves the earlier default file exactly as it was.
        EXPECT_EQ(test::read_file(file()), test::default_state_text);
    }
    // Of two, the first in the file's order is named, a secret after it or not.
    State two;
    two.anon_email = "bc\xFE";
    two.token = "a\xFF";
    // anon_email comes before token in the file's order, so its 0xFE at index 2 is the byte named.
    EXPECT_EQ(ziz::save_state(two).error(),
              "[json.exception.type_error.316] invalid UTF-8 byte at index 2: 0xFE");
}

TEST_F(StateStore, SecretsAreProtectedInTheFileAndReadBack) {
    State state = test::full_record();
    ASSERT_TRUE(ziz::save_state(state));
    std::string text = test::read_file(file()).value();
    // None of the three secrets may appear in plain text anywhere in the file.
    EXPECT_EQ(text.find(*state.anon_password), std::string::npos);
    EXPECT_EQ(text.find(*state.token), std::string::npos);
    EXPECT_EQ(text.find(*state.private_key), std::string::npos);
    EXPECT_NE(text.find("  \"anon_email\": \"" + *state.anon_email + "\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"server_id\": \"fra-1\",\n"), std::string::npos);
    for (std::string key : {"anon_password", "token", "private_key"})
        EXPECT_NE(text.find("  \"" + key + "\": \"protected:v1:"), std::string::npos) << key;
    EXPECT_EQ(ziz::load_state(), state);
    EXPECT_EQ(mode_of(key()), 0600u);
    // The key file is 0600 and its folder 0700, like the state file and its folder.
    EXPECT_EQ(mode_of(key().parent_path()), 0700u);
}

TEST_F(StateStore, AnOldPlainFileIsReadAndRewrittenProtected) {
    State state = test::full_record();
    // The file is written in the plain form, with the secrets unprotected, as an older file would
    // hold them.
    test::write_file(file(), "{\n  \"anon_email\": \"" + *state.anon_email + "\",\n  \"anon_password\": \"" +
                    *state.anon_password + "\",\n  \"token\": \"" + *state.token +
                    "\",\n  \"server_id\": \"fra-1\",\n  \"private_key\": \"" +
                    *state.private_key + "\",\n  \"connected\": true\n}");
    State loaded = ziz::load_state();
    EXPECT_EQ(loaded, state);
    // Saving what was loaded rewrites the plain secrets in protected form.
    ASSERT_TRUE(ziz::save_state(loaded));
    std::string text = test::read_file(file()).value();
    EXPECT_EQ(text.find(*state.token), std::string::npos);
    EXPECT_EQ(text.find(*state.anon_password), std::string::npos);
    EXPECT_EQ(text.find(*state.private_key), std::string::npos);
    EXPECT_EQ(ziz::load_state(), state);
}

TEST_F(StateStore, SecretsThatCannotBeUnprotectedReadAsAbsent) {
    State state = test::full_record();
    ASSERT_TRUE(ziz::save_state(state));
    std::string under_old_key = test::read_file(file()).value();
    // Removing the key makes the next save create a new one.
    fs::remove(key());
    ASSERT_TRUE(ziz::save_state(state));  // a new key
    // Putting the first text back leaves protected values that were sealed under a key that no
    // longer exists.
    test::write_file(file(), under_old_key);
    State expected = state;
    expected.anon_password.reset();
    expected.token.reset();
    expected.private_key.reset();
    EXPECT_EQ(ziz::load_state(), expected);

    // Damaged under the current key: not base64, too short to be sealed, one character changed.
    ASSERT_TRUE(ziz::save_state(state));
    std::string good = test::read_file(file()).value();
    const std::string token = test::protected_value(good, "token");
    std::string flipped = token;
    // Index 20 lies past the 13-character "protected:v1:" prefix, so the change falls in the
    // encoded payload. The ternary makes sure the character really changes, even if it was already
    // 'A'.
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    // "!!!!" is not base64, and "AAAA" decodes to only 3 bytes, too short to be sealed.
    for (std::string bad : {std::string("protected:v1:!!!!"), std::string("protected:v1:AAAA"),
                            flipped}) {
        std::string text = good;
        // Only the token's value is replaced, so only the token should read as absent.
        text.replace(text.find(token), token.size(), bad);
        test::write_file(file(), text);
        State partly = state;
        partly.token.reset();
        EXPECT_EQ(ziz::load_state(), partly) << bad;
    }
}

TEST_F(StateStore, SaveFailsWithTheSystemsTextAndKeepsTheOldContent) {
    // A file where the folder should be.
    test::write_file(dir(), "not a folder");
    auto saved = ziz::save_state(test::full_record());
    ASSERT_FALSE(saved);
    // Errors are reported as the system's message followed by "(os error N)".
    EXPECT_EQ(saved.error(), "File exists (os error 17)");
    EXPECT_EQ(test::read_file(dir()), "not a folder");
    fs::remove(dir());

    // A folder where state.json should be.
    fs::create_directories(file());
    saved = ziz::save_state(test::full_record());
    ASSERT_FALSE(saved);
    // A folder standing at state.json cannot be replaced by the saved file, so the save fails with
    // EISDIR (21).
    EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(file()));
    // The folder still holds only that directory, so no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), {}), 1);
    fs::remove_all(temp_home_.config());
    fs::remove_all(temp_home_.data());  // the key too: the child makes its own

    // A read-only state.json.
    give_home_away();
    std::string out = test::in_child(
        [this] {
            State old;
            old.server_id = "old";
            if (!ziz::save_state(old)) return std::string("first save failed");
            std::string before = test::read_file(file()).value();
            // The folder stays writable, so a rename could replace the file; the save must still
            // refuse the read-only file.
            chmod(file().c_str(), 0400);
            auto saved = ziz::save_state(test::full_record());
            std::string out = saved ? "saved" : saved.error();
            if (test::read_file(file()) != before) out += " changed";
            if (ziz::load_state() != old) out += " unreadable";
            if (std::distance(fs::directory_iterator(dir()), {}) != 1) out += " leftovers";
            return out;
        },
        {.unprivileged = true});
    // No suffixes are expected: the content is unchanged, the old record still loads, and no
    // leftovers remain.
    EXPECT_EQ(out, "Permission denied (os error 13)");
}

TEST_F(StateStore, SaveCutShortByAFullDiskKeepsThePreviousFileWhole) {
    State old = test::full_record();
    ASSERT_TRUE(ziz::save_state(old));
    std::string before = test::read_file(file()).value();
    std::string out = test::in_child([] {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG (27) instead of killing
        // the child.
        signal(SIGXFSZ, SIG_IGN);
        // The 100-byte file size limit is far below a record whose server_id alone is 1000 bytes.
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        State next = test::full_record();
        next.server_id = std::string(1000, 'x');
        auto saved = ziz::save_state(next);
        return saved ? std::string("saved") : saved.error();
    });
    EXPECT_EQ(out, "File too large (os error 27)");
    // The previous file is intact and no temporary file remains, so the save neither truncated it
    // nor left its partial write behind.
    EXPECT_EQ(test::read_file(file()), before);
    EXPECT_EQ(ziz::load_state(), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), {}), 1);
}

TEST_F(StateStore, SaveReplacesTheFileALinkPointsTo) {
    fs::path elsewhere = home_ / "elsewhere/state.json";
    test::write_file(elsewhere, "{}");
    fs::create_directories(dir());
    // state.json is a link to a file outside the store's folder.
    fs::create_symlink(elsewhere, file());
    State state;
    state.server_id = "s";
    ASSERT_TRUE(ziz::save_state(state));
    // The link survives the save and its target is rewritten, made 0600.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(ziz::load_state(), state);
    EXPECT_EQ(mode_of(elsewhere), 0600u);
}

TEST_F(StateStore, ASaveReplacesNothingButARegularFile) {
    using test::kind_of;
    using test::Odd;
    struct Case {
        Odd odd;
        std::string saved;  // the save's error, or "" for a success
        std::string left;   // what stands at state.json afterwards
    };
    // A FIFO, a socket or a device at state.json makes the save fail with EINVAL (22).
    const std::string invalid = "Invalid argument (os error 22)";
    const Case cases[] = {
        {Odd::folder, "Is a directory (os error 21)", "folder"},
        {Odd::fifo, invalid, "FIFO"},
        {Odd::socket, invalid, "socket"},
        {Odd::device, invalid, "device"},
        {Odd::oversized, "", "file"},
        // The file a link points to is replaced through it, and made when missing.
        {Odd::dangling_link, "", "link"},
        {Odd::link_to_file, "", "link"},
        // A link to what is no regular file is itself replaced.
        {Odd::link_to_folder, "", "file"},
        {Odd::link_to_fifo, "", "file"},
        {Odd::link_to_device, "", "file"},
    };
    const State state = test::full_record();
    // The counter gives each case its own scratch folder under the home, so the things planted for
    // one case never meet another's.
    int scratch = 0;
    std::string not_made;
    for (const auto& c : cases) {
        SCOPED_TRACE(test::describe(c.odd));
        fs::remove_all(dir());
        // A case that cannot be made here, such as a device node without privilege, is noted and
        // skipped, so the remaining cases still run.
        auto target = test::plant(c.odd, file(), home_ / std::to_string(++scratch), "{}");
        if (!target) {
            not_made += " " + std::string(test::describe(c.odd));
            continue;
        }
        // The kind of the target is recorded before the save, to prove afterwards that it was left
        // alone.
        const std::string pointed_to = kind_of(*target);
        auto saved = ziz::save_state(state);
        EXPECT_EQ(saved ? "" : saved.error(), c.saved);
        EXPECT_EQ(kind_of(file()), c.left);
        // After a failed save, what stands at state.json is no readable file, so loading gives the
        // default record.
        EXPECT_EQ(ziz::load_state(), c.saved.empty() ? state : State{});
        if (c.left == "link") {
            EXPECT_EQ(kind_of(*target), "file");
            EXPECT_EQ(mode_of(*target), 0600u);
        } else if (*target != file()) {
            EXPECT_EQ(kind_of(*target), pointed_to);  // never touched
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir()), {}), 1);  // no temporary file left
    }
    // The skip is reported only after every case that could be made has been checked.
    if (!not_made.empty()) GTEST_SKIP() << "not made here:" << not_made;
}

TEST_F(StateStore, TheNextSaveRemovesWhatKilledSavesLeft) {
    ASSERT_TRUE(ziz::save_state(State{}));
    // The user's own files beside it, and near misses of the temporary files' names: all stay.
    const std::set<std::string> kept = {
        "state.json.backup",       "state.json.tmp-abcde",  "state.json.tmp-abcdefg",
        "state.json.tmp-ab.def",   "state.json.tmp-",       "xstate.json.tmp-abcdef",
        "zuzozora.conf.tmp-abcdef", "state.json.tmp-abcdef.bak"};
    for (const auto& name : kept) test::write_file(dir() / name, name);
    // "folder" and "linked" are six characters and match the pattern, but they are not regular
    // files, so they must stay.
    fs::create_directory(dir() / "state.json.tmp-folder");
    test::write_file(home_ / "elsewhere", "the user's");
    fs::create_symlink(home_ / "elsewhere", dir() / "state.json.tmp-linked");

    // The files that saves of state.json left beside it.
    auto temps = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir())) {
            const std::string name = entry.path().filename();
            count += name.starts_with("state.json.") && !kept.contains(name) &&
                     test::kind_of(entry.path()) == "file";
        }
        return count;
    };
    // A write past the file size limit raises SIGXFSZ inside the save; its handler kills the
    // child there, as a kill half-way through a save does.
    for (int kill = 0; kill < 3; ++kill) {
        EXPECT_EQ(test::in_child([] {
                      // The handler turns the file size signal into SIGKILL, so the child dies
                      // mid-write and reports "signal 9".
                      signal(SIGXFSZ, [](int) { raise(SIGKILL); });
                      rlimit limit{100, 100};
                      setrlimit(RLIMIT_FSIZE, &limit);
                      auto saved = ziz::save_state(test::full_record());
                      return saved ? std::string("saved") : saved.error();
                  }),
                  "signal 9");
        // Each new save removes the earlier leftover before leaving its own, so the count stays at
        // 1 instead of growing.
        EXPECT_EQ(temps(), 1);  // the killed save's own; the one before it removed
    }

    ASSERT_TRUE(ziz::save_state(test::full_record()));
    EXPECT_EQ(ziz::load_state(), test::full_record());
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir())) left.insert(entry.path().filename());
    std::set<std::string> expected = kept;
    expected.insert({"state.json", "state.json.tmp-folder", "state.json.tmp-linked"});
    // A completed save removes the last leftover, leaving only the kept names, state.json and the
    // two matching entries that are not files.
    EXPECT_EQ(left, expected);
    for (const auto& name : kept) EXPECT_EQ(test::read_file(dir() / name), name);
    // The link named like a temporary file was not followed, so its target's content is untouched.
    EXPECT_EQ(test::read_file(home_ / "elsewhere"), "the user's");
}

}  // namespace
