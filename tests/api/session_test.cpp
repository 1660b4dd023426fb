// The session against the fake service, each outcome checked in state.json of a temporary home.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "api/api.h"
#include "api/session.h"
#include "fake_service/fake_service.h"
#include "state/state.h"
#include "support/files.h"
#include "support/home.h"
#include "support/raw_server.h"
#include "support/request_limits.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ziz::State;

class SessionTest : public ::testing::Test {
protected:
    // SetUp routes every request that ensure_session makes to this test's fake service; because
    // the variable is set through the home's Environment, its old value is restored when the
    // fixture is destroyed.
    void SetUp() override { home.env.set("VPN_API_URL", service.base_url()); }

    std::string state_file() const { return ziz::app_data_dir() + "/state.json"; }

    // The file's bytes and time of change, or "missing".
    std::string file_snapshot() const {
        // Appending the last-write time makes the snapshot change even when the file is rewritten
        // with identical bytes, so equal snapshots show that no save took place at all.
        auto bytes = test::read_file(state_file());
        // A missing file snapshots as a fixed word, so a test can also show that no file was
        // created.
        if (!bytes) return "missing";
        return *bytes + "@" +
               std::to_string(fs::last_write_time(state_file()).time_since_epoch().count());
    }

    // A stored record, as a command would have saved it before.
    State stored(State state) {
        // Saving and reloading gives the record in the form load_state returns, so later
        // comparisons with load_state start from the same round-tripped value; a failed save fails
        // the test but does not stop it.
        EXPECT_TRUE(ziz::save_state(state).has_value());
        return ziz::load_state();
    }

    test::TempHome home;
    test::Environment& env = home.env;
    fake::FakeService service;
};

using Paths = std::vector<std::string>;

TEST_F(SessionTest, FirstStartRegistersAnAnonymousAccount) {
    State state;
    // An empty State has neither credentials nor a token, so registration is the only request
    // expected and no GET /me is tried.
    auto token = ziz::ensure_session(state);
    ASSERT_TRUE(token.has_value()) << token.error();
    EXPECT_EQ(service.lines(), Paths{"POST /auth/register"});

    // The email and password are generated, so only their shape is checked: 16 and 32 lowercase
    // hex digits.
    static const std::regex email("anon-[0-9a-f]{16}@anon\\.zeridiza\\.example");
    static const std::regex password("[0-9a-f]{32}");
    ASSERT_TRUE(state.anon_email && state.anon_password);
    EXPECT_TRUE(std::regex_match(*state.anon_email, email)) << *state.anon_email;
    EXPECT_TRUE(std::regex_match(*state.anon_password, password)) << *state.anon_password;
    EXPECT_EQ(state.token, *token);
    // The register body must carry exactly the credentials kept in the state, with the email
    // first, compared byte for byte.
    EXPECT_EQ(service.log()[0].body, R"({"email":")" + *state.anon_email + R"(","password":")" +
                                         *state.anon_password + R"("})");
    EXPECT_TRUE(service.has_account(*state.anon_email, *state.anon_password));
    // The new credentials and token are already on disk when ensure_session returns.
    EXPECT_EQ(ziz::load_state(), state);
}

TEST_F(SessionTest, AnAcceptedTokenIsUsedAndNothingIsWritten) {
    // add_account hands back a token that the service accepts, so GET /me succeeds and no login
    // follows.
    std::string token = service.add_account("anon-1@x", "pw");
    State state = stored({.anon_email = "anon-1@x", .anon_password = "pw", .token = token,
                          .server_id = "de", .connected = true});
    const State before = state;
    const std::string file = file_snapshot();

    EXPECT_EQ(ziz::ensure_session(state), token);
    EXPECT_EQ(service.lines(), Paths{"GET /me"});
    EXPECT_EQ(service.log()[0].header("authorization"), "Bearer " + token);
    EXPECT_EQ(state, before);
    EXPECT_EQ(file_snapshot(), file);
}

TEST_F(SessionTest, ARejectedTokenIsReplacedByALogin) {
    service.add_account("anon-1@x", "pw");
    // Revoking makes the stored token fail GET /me while the credentials still log in.
    service.revoke_tokens();
    State state = stored({.anon_email = "anon-1@x", .anon_password = "pw", .token = "old",
                          .server_id = "de", .private_key = "key", .connected = true});
    State expected = state;

    auto token = ziz::ensure_session(state);
    ASSERT_TRUE(token.has_value()) << token.error();
    EXPECT_EQ(service.lines(), (Paths{"GET /me", "POST /auth/login"}));
    EXPECT_EQ(service.log()[1].body, R"({"email":"anon-1@x","password":"pw"})");
    // The login carries no authorization header, so the rejected token is not sent with it.
    EXPECT_FALSE(service.log()[1].header("authorization").has_value());
    expected.token = *token;
    EXPECT_NE(*token, "old");
    EXPECT_EQ(state, expected);
    // server_id, private_key and connected survive the login unchanged.
    EXPECT_EQ(ziz::load_state(), expected);  // only the token changed on disk
}

TEST_F(SessionTest, AFailedLoginIsFollowedByANewAccount) {
    struct Case {
        const char* name;
        fake::Rule login;  // status 0: the service's own answer (a refusal)
    };
    const Case cases[] = {
        {"refused", {.status = 0}},
        {"never answered", {.hang = true}},
        {"unreadable", {.status = 200, .body = R"({"token":null})"}},
        {"server error", {.status = 500, .body = R"({"error":"login is down"})"}},
    };
    // Long enough for an answer on a busy machine, short for one that never comes.
    test::ShortLimits limits(2s, 5s);
    for (const auto& c : cases) {
        // Rules are cleared each round so one case's login rule does not leak into the next; the
        // refusal case sets none and relies on the service rejecting an unknown account.
        service.clear_rules();
        if (c.login.status != 0) service.set_rule("POST /auth/login", c.login);
        State state = stored({.anon_email = "anon-old@x", .anon_password = "wrong",
                              .token = "stale", .server_id = "nl"});
        // The service log grows across rounds, so only the entries after this count are compared.
        std::size_t seen = service.log().size();

        auto token = ziz::ensure_session(state);
        ASSERT_TRUE(token.has_value()) << c.name << ": " << token.error();
        Paths all = service.lines();
        Paths tail(all.begin() + seen, all.end());
        EXPECT_EQ(tail, (Paths{"GET /me", "POST /auth/login", "POST /auth/register"})) << c.name;
        // A new account replaces the old credentials, yet the stored server_id is kept.
        EXPECT_NE(state.anon_email, "anon-old@x");
        EXPECT_TRUE(service.has_account(*state.anon_email, *state.anon_password));
        EXPECT_EQ(state.token, *token);
        EXPECT_EQ(state.server_id, "nl");
        EXPECT_EQ(ziz::load_state(), state) << c.name;
    }
}

TEST_F(SessionTest, HalfAnAccountIsNoAccount) {
    // Each record holds only one of email and password; either counts as no account, and with no
    // token there is no GET /me, so registration comes first.
    for (State half : {State{.anon_email = "anon-1@x"}, State{.anon_password = "pw"}}) {
        std::size_t seen = service.log().size();
        State state = stored(half);
        ASSERT_TRUE(ziz::ensure_session(state).has_value());
        Paths all = service.lines();
        EXPECT_EQ(Paths(all.begin() + seen, all.end()), Paths{"POST /auth/register"});
        EXPECT_EQ(ziz::load_state(), state);
    }
}

TEST_F(SessionTest, AnEmptyTokenIsTestedAllTheSame) {
    // A token that is present but empty still sends a GET /me; registration follows because there
    // are no credentials.
    State state = stored({.token = ""});
    ASSERT_TRUE(ziz::ensure_session(state).has_value());
    EXPECT_EQ(service.lines(), (Paths{"GET /me", "POST /auth/register"}));
    // The value goes out as "Bearer "; the service's parser drops the blank at the end.
    auto value = service.log()[0].header("authorization");
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(*value == "Bearer " || *value == "Bearer") << *value;
}

TEST_F(SessionTest, AnUnreachableServiceFailsWithTheRegistrationUrl) {
    // closed_port yields a port nothing listens on, so each connection attempt is refused.
    const std::string base = "http://127.0.0.1:" + std::to_string(test::closed_port());
    env.set("VPN_API_URL", base);
    State state = stored({.anon_email = "anon-1@x", .anon_password = "pw", .token = "t"});
    const State before = state;
    const std::string file = file_snapshot();

    auto token = ziz::ensure_session(state);
    ASSERT_FALSE(token.has_value());
    // The reported error is the one for /auth/register, and neither the record nor the file
    // changes.
    EXPECT_EQ(token.error(), "error sending request for url (" + base + "/auth/register)");
    EXPECT_EQ(state, before);
    EXPECT_EQ(file_snapshot(), file);
}

TEST_F(SessionTest, AFailedRegistrationStoresNothing) {
    struct Case {
        fake::Rule rule;
        std::string message;
    };
    // A body that cannot be decoded, empty or not, gives a decoding error; an error field becomes
    // the message itself; otherwise the status and its reason phrase are reported.
    const Case cases[] = {
        {{.status = 200, .body = R"({"user":"x"})"}, "error decoding response body"},
        {{.status = 200, .body = ""}, "error decoding response body"},
        {{.status = 429, .body = R"({"error":"slow down"})"}, "slow down"},
        {{.status = 503, .body = "busy"}, "Request failed (503 Service Unavailable)"},
    };
    for (const auto& c : cases) {
        service.set_rule("POST /auth/register", c.rule);
        const std::string file = file_snapshot();
        State state;
        auto token = ziz::ensure_session(state);
        ASSERT_FALSE(token.has_value());
        EXPECT_EQ(token.error(), c.message);
        // No partial credentials are left in memory after a failed registration.
        EXPECT_EQ(state, State{});
        EXPECT_EQ(file_snapshot(), file);
    }
}

TEST_F(SessionTest, AFailedSaveIsTheCommandsMessage) {
    service.add_account("anon-1@x", "pw");
    // The application-data folder cannot be made where a file stands.
    fs::create_directories(home.config());
    // The parent folder is made first so this file can be written; the failure then comes from the
    // application-data path alone.
    std::ofstream(ziz::app_data_dir()) << "in the way";
    State state{.anon_email = "anon-1@x", .anon_password = "pw"};

    auto token = ziz::ensure_session(state);
    ASSERT_FALSE(token.has_value());
    // Calling save_state on a copy reproduces the same failure, so the session's error can be
    // compared with the save error unchanged.
    State copy = state;
    auto save = ziz::save_state(copy);
    ASSERT_FALSE(save.has_value());
    EXPECT_EQ(token.error(), save.error());
    EXPECT_TRUE(state.token.has_value());  // the record holds the new token all the same
}

TEST(RandomHex, GivesTwoLowerCaseDigitsPerByte) {
    static const std::regex hex("[0-9a-f]*");
    // Zero bytes must give an empty string, which the starred pattern also accepts.
    for (std::size_t n : {0u, 1u, 8u, 16u, 100u}) {
        std::string text = ziz::random_hex(n);
        EXPECT_EQ(text.size(), 2 * n);
        EXPECT_TRUE(std::regex_match(text, hex)) << text;
    }
    // Two 16-byte draws must differ; with 128 random bits a chance collision is negligible.
    EXPECT_NE(ziz::random_hex(16), ziz::random_hex(16));
}

}  // namespace
