// The commands without a window: requests built directly, against the fake service and the
// stand-ins that lie beside this test in the program's folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fake_service/fake_service.h"
#include "lib/app.h"
#include "lib/commands.h"
#include "shell/reply.h"
#include "state/state.h"
#include "support/child.h"
#include "support/files.h"
#include "support/home.h"
#include "support/odd_files.h"
#include "support/state_records.h"
#include "tunnel/tunnel.h"

namespace {

namespace fs = std::filesystem;
using test::nobody;

// Counts newline characters, so a missing file counts as zero lines; the prompts log is tallied
// this way, one line per elevated run.
int count_lines(const std::string& path) {
    std::string text = test::read_file(path).value_or("");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// What a command reported: handled comes from dispatch_command, settled says whether the responder
// was called at all, and ok and json are its verdict and its compact JSON text.
struct Answer {
    bool handled = false;
    bool settled = false;
    bool ok = false;
    std::string json;
};

// Builds a request whose responder writes into the local answer, then dispatches it. The answer is
// captured by reference and returned by value, so only a responder call made before
// dispatch_command returns reaches the caller; for unknown names settled stays false.
Answer call(const std::string& command, shell::Payload args = nlohmann::json::object()) {
    Answer answer;
    shell::Request request{command, std::move(args),
                           shell::make_responder([&answer](bool ok, std::string json) {
                               answer.settled = true;
                               answer.ok = ok;
                               answer.json = std::move(json);
                           }),
                           "zizapp://localhost"};
    answer.handled = ziz::dispatch_command(std::move(request));
    return answer;
}

class Commands : public ::testing::Test {
protected:
    // Each test starts with elevation granted, tunnel services kept as files in a folder under the
    // temporary home, elevated scripts logged to prompts.log, and the API pointed at this
    // fixture's fake service.
    void SetUp() override {
        home_.env.unset("ZIZ_STANDIN_DECLINE_ELEVATION");
        home_.env.set("ZIZ_STANDIN_SERVICES", services());
        home_.env.set("ZIZ_STANDIN_POWERSHELL_LOG", prompts_log());
        home_.env.set("VPN_API_URL", service_.base_url());
    }

    // All paths derive from the temporary home, so every test has its own state file,
    // configuration and service folder.
    std::string app_dir() const { return home_.config() + "/ziz-ivoro"; }
    std::string state_file() const { return app_dir() + "/state.json"; }
    std::string config_file() const { return app_dir() + "/zuzozora.conf"; }
    std::string services() const { return root_ + "/services"; }
    // An installed tunnel service appears as this file, which the tests compare with the written
    // configuration and check for to tell whether a tunnel is in place.
    std::string service_record() const { return services() + "/zuzozora.conf"; }
    std::string prompts_log() const { return root_ + "/prompts.log"; }
    int prompts() const { return count_lines(prompts_log()); }

    // Installs a minimal tunnel service as if left from an earlier run, then deletes the prompts
    // log so that install's own prompt is not counted.
    void install_service() {
        ASSERT_TRUE(ziz::install_tunnel("[Interface]\n"));
        fs::remove(prompts_log());
    }

    // A state with an account the service knows and a token it accepts.
    ziz::State signed_in() {
        ziz::State state;
        state.anon_email = "anon-0123456789abcdef@anon.zeridiza.example";
        state.anon_password = std::string(32, 'a');
        // The token from add_account is one the fake service accepts, so a command using this
        // state signs in with GET /me instead of registering, as ConnectBringsTheTunnelUp shows.
        state.token = service_.add_account(*state.anon_email, *state.anon_password);
        return state;
    }

    test::TempHome home_;
    // Initialised from home_, which works only because home_ is declared, and so constructed,
    // above it.
    const std::string root_ = home_.dir.path;
    // A fresh service for each test, so its request log holds only that test's calls.
    fake::FakeService service_;
};

// Dispatch must match the full name exactly; a name it does not know neither settles the responder
// nor reaches the service.
TEST_F(Commands, NamesMatchWholeAndCaseSensitively) {
    for (const char* name : {"Status", "status ", "", "connect2", "plugin:window|close"}) {
        Answer a = call(name);
        EXPECT_FALSE(a.handled) << name;
        EXPECT_FALSE(a.settled) << name;
    }
    EXPECT_TRUE(service_.lines().empty());
}

// Each bad argument shape yields the prefix followed by its own message, and the checks after the
// loop show the command stopped before any request, prompt or folder creation.
TEST_F(Commands, ConnectArgumentErrorsDoNothingElse) {
    const std::string prefix = "invalid args `serverId` for command `connect`: ";
    struct Case {
        shell::Payload args;
        std::string error;
    };
    const Case cases[] = {
        {nlohmann::json::object(), "command connect missing required key serverId"},
        {nlohmann::json::array({"de-fra"}), "command connect missing required key serverId"},
        {nlohmann::json{{"serverId", 7}}, "invalid type: integer `7`, expected a string"},
        {nlohmann::json{{"serverId", nullptr}}, "invalid type: null, expected a string"},
        {nlohmann::json{{"serverId", true}}, "invalid type: boolean `true`, expected a string"},
        {std::vector<std::uint8_t>{1, 2, 3},
         "command connect expected a value for key serverId but the IPC call used a bytes payload"},
    };
    for (const Case& c : cases) {
        Answer a = call("connect", c.args);
        EXPECT_TRUE(a.handled);
        EXPECT_FALSE(a.ok);
        // The answer is a JSON string, so it is parsed before comparing it with the expected text.
        EXPECT_EQ(nlohmann::json::parse(a.json), prefix + c.error);
    }
    EXPECT_TRUE(service_.lines().empty());
    EXPECT_EQ(prompts(), 0);
    EXPECT_FALSE(fs::exists(app_dir()));
}

// Results carry no spaces; extra arguments to status and a bytes payload to servers are both
// ignored.
TEST_F(Commands, ResultsAreCompactJson) {
    Answer status = call("status", nlohmann::json{{"ignored", 1}});
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.json, "\"disconnected\"");

    // Missing fields come out as empty strings, the unknown key is dropped and the quotes inside
    // city stay escaped.
    service_.set_servers(R"([{"id":"only-id"},{"id":"x","name":"N","city":"C \"q\"","countryCode":"DE","extra":[]}])");
    Answer list = call("servers", std::vector<std::uint8_t>{9});  // arguments are ignored
    EXPECT_TRUE(list.ok);
    EXPECT_EQ(list.json, R"([{"id":"only-id","name":"","city":"","countryCode":""},)"
                         R"({"id":"x","name":"N","city":"C \"q\"","countryCode":"DE"}])");

    service_.set_servers("[]");
    EXPECT_EQ(call("servers").json, "[]");
}

// An object where a list is expected fails to decode, and that message becomes the rejection's
// JSON string as it is.
TEST_F(Commands, AFailedCommandRejectsWithItsMessageUnchanged) {
    service_.set_servers("{}");
    Answer a = call("servers");
    EXPECT_TRUE(a.handled);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, "\"error decoding response body\"");
}

// With a signed-in state, two old devices and a tunnel already installed, connect checks the
// account, deletes each listed device, provisions one with a new key, records the connection and
// replaces the service.
TEST_F(Commands, ConnectBringsTheTunnelUp) {
    ziz::State state = signed_in();
    ASSERT_TRUE(ziz::save_state(state));
    service_.add_device(*state.token, "old-1");
    service_.add_device(*state.token, "old/2");
    install_service();  // a tunnel left from before

    Answer a = call("connect", nlohmann::json{{"serverId", "nl-ams"}, {"more", "ignored"}});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "{}");

    // The device id old/2 is percent-encoded as old%2F2 in the path, so the slash cannot add a
    // path segment; both deletions come before the provisioning POST.
    EXPECT_EQ(service_.lines(), (std::vector<std::string>{"GET /me", "GET /devices",
                                                   "DELETE /devices/old-1",
                                                   "DELETE /devices/old%2F2", "POST /devices"}));
    // The last logged request is the provisioning POST, whose body carries the new public key.
    auto provision = nlohmann::json::parse(service_.log().back().body);
    const std::string public_key = provision["publicKey"];
    EXPECT_EQ(provision["name"], "Desktop");
    EXPECT_EQ(provision["serverId"], "nl-ams");

    ziz::State stored = ziz::load_state();
    ASSERT_TRUE(stored.private_key);
    EXPECT_EQ(stored.server_id, "nl-ams");
    EXPECT_TRUE(stored.connected);
    EXPECT_EQ(stored.token, state.token);
    // The private key must not appear in the state file's text, even though load_state gives it
    // back.
    EXPECT_EQ(test::read_file(state_file()).value().find(*stored.private_key), std::string::npos);

    // The key pair is real: the public key is the one wg derives from the stored private key.
    std::string derive = "printf %s '" + *stored.private_key + "' | wg pubkey > " + root_ + "/pub";
    // std::system runs wg through the shell, so wg must be on the PATH; the derived key is written
    // to a file and ends with the newline that wg pubkey prints.
    ASSERT_EQ(std::system(derive.c_str()), 0);
    EXPECT_EQ(test::read_file(root_ + "/pub"), public_key + "\n");

    std::string config = test::read_file(config_file()).value();
    // The configuration begins with the interface section and private key, names the chosen
    // server's endpoint, ends with a keepalive of 25, and the service file holds the same text.
    EXPECT_TRUE(config.starts_with("[Interface]\nPrivateKey = " + *stored.private_key + "\n"));
    EXPECT_NE(config.find("\nEndpoint = nl-ams.vpn.zeridiza.example:51820\n"), std::string::npos);
    EXPECT_TRUE(config.ends_with("PersistentKeepalive = 25\n"));
    EXPECT_EQ(test::read_file(service_record()), config);

    // Two elevated runs: the old service down first, then the new one installed.
    std::string scripts = test::read_file(prompts_log()).value();
    EXPECT_EQ(prompts(), 2);
    EXPECT_LT(scripts.find("/uninstalltunnelservice"), scripts.find("/installtunnelservice"));
    EXPECT_EQ(ziz::status(), "connected");
}

// Without a state file, connect registers first, so there is no GET /me, and the device listing
// finds nothing to delete.
TEST_F(Commands, ConnectRegistersOnFirstUse) {
    ASSERT_TRUE(call("connect", nlohmann::json{{"serverId", "de-fra"}}).ok);
    EXPECT_EQ(service_.lines(), (std::vector<std::string>{"POST /auth/register", "GET /devices",
                                                   "POST /devices"}));
    ziz::State stored = ziz::load_state();
    EXPECT_TRUE(stored.anon_email && stored.anon_password && stored.token && stored.private_key);
    EXPECT_TRUE(stored.connected);
}

// For a key path that is a folder and then a dangling link, the first servers call must move it
// aside with a .damaged suffix and write a real key file; the second call, reading the record
// afresh, signs in with GET /me instead of registering again.
TEST_F(Commands, AKeyThatIsNoFileHealsAtTheFirstSaveAndTheAccountIsReused) {
    const std::string key = home_.data() + "/ziz-ivoro/protect.key";
    int round = 0;
    for (test::Odd odd : {test::Odd::folder, test::Odd::dangling_link}) {
        SCOPED_TRACE(test::describe(odd));
        fs::remove_all(home_.data());
        fs::remove_all(app_dir());
        ASSERT_TRUE(test::plant(odd, key, root_ + "/scratch" + std::to_string(++round)));
        // Only the requests of this round are compared, so lines logged in earlier rounds are cut
        // off by count.
        const std::size_t before = service_.lines().size();
        Answer first = call("servers");
        ASSERT_TRUE(first.ok) << first.json;
        Answer next = call("servers");  // as at the next start: the record loaded afresh
        ASSERT_TRUE(next.ok) << next.json;
        std::vector<std::string> lines = service_.lines();
        lines.erase(lines.begin(), lines.begin() + before);
        EXPECT_EQ(lines, (std::vector<std::string>{"POST /auth/register", "GET /servers",
                                                   "GET /me", "GET /servers"}));
        EXPECT_EQ(test::kind_of(key), "file");
        EXPECT_EQ(test::kind_of(key + ".damaged"), odd == test::Odd::folder ? "folder" : "link");
    }
}

// Three ways connect can fail after a state is saved; each must leave the stored record equal to
// before.
TEST_F(Commands, ConnectFailuresKeepTheStoredTunnel) {
    ziz::State before = signed_in();
    before.server_id = "de-fra";
    before.private_key = "OLD";
    ASSERT_TRUE(ziz::save_state(before));

    // A server the service does not know: its refusal, after the old devices are gone.
    service_.add_device(*before.token, "old");
    // An empty server id is refused by the service, but only after the old devices were deleted,
    // and those deletions stay done.
    Answer unknown = call("connect", nlohmann::json{{"serverId", ""}});
    EXPECT_EQ(unknown.json, "\"unknown server\"");
    EXPECT_TRUE(service_.device_ids(*before.token).empty());

    // A line break in a value from the service: refused before anything is written or run.
    fake::Rule evil;
    // A line break inside the address would start a new line in the written configuration; connect
    // must refuse it before writing the file or prompting.
    evil.body = R"({"wireguard":{"address":"10.0.0.2/32\nPostUp = rm -rf /","dns":"","peer":)"
                R"({"serverPublicKey":"","presharedKey":"","endpoint":"","allowedIps":"",)"
                R"("persistentKeepalive":0}}})";
    service_.set_rule("POST /devices", evil);
    Answer refused = call("connect", nlohmann::json{{"serverId", "de-fra"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json, "\"The VPN service sent an invalid tunnel configuration\"");
    EXPECT_FALSE(fs::exists(config_file()));
    EXPECT_EQ(prompts(), 0);

    // Neither failure above touched the stored record.
    EXPECT_EQ(ziz::load_state(), before);

    // The elevation declined: the installation's message, and the record put back as it was,
    // the flag too, after the connection was recorded for the install.
    service_.clear_rules();
    home_.env.set("ZIZ_STANDIN_DECLINE_ELEVATION", "1");
    // Run with the stored flag false and then true: connect records the connection before the
    // install and puts the record back when the install is declined, so the flag returns to its
    // old value either way, while the configuration written before the install remains.
    for (bool connected : {false, true}) {
        before.connected = connected;
        ASSERT_TRUE(ziz::save_state(before));
        Answer declined = call("connect", nlohmann::json{{"serverId", "nl-ams"}});
        EXPECT_FALSE(declined.ok);
        EXPECT_TRUE(nlohmann::json::parse(declined.json).get<std::string>().starts_with(
            "WireGuard command failed: "));
        EXPECT_TRUE(fs::exists(config_file()));
        EXPECT_EQ(ziz::load_state(), before) << connected;
    }
}

// With no state file, status reads disconnected and clean-up neither prompts nor creates the app
// folder.
TEST_F(Commands, StatusAndCleanUpWithoutAStateFile) {
    EXPECT_EQ(ziz::status(), "disconnected");
    ziz::cleanup_tunnel();
    EXPECT_EQ(prompts(), 0);
    EXPECT_FALSE(fs::exists(app_dir()));
}

// Disconnect attempts the uninstall even though no state file marks the tunnel connected.
TEST_F(Commands, DisconnectRunsTheUninstallWhateverTheFlag) {
    // The prompt declined: the uninstall fails and nothing is read or written.
    install_service();
    home_.env.set("ZIZ_STANDIN_DECLINE_ELEVATION", "1");
    Answer failed = call("disconnect");
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(nlohmann::json::parse(failed.json).get<std::string>().starts_with(
        "WireGuard command failed: "));
    EXPECT_FALSE(fs::exists(state_file()));
    home_.env.unset("ZIZ_STANDIN_DECLINE_ELEVATION");
    fs::remove(prompts_log());

    Answer done = call("disconnect");
    EXPECT_EQ(done.json, "\"disconnected\"");
    EXPECT_EQ(prompts(), 1);
    EXPECT_FALSE(fs::exists(service_record()));
    // Success writes the default record, since there was none to update.
    EXPECT_EQ(test::read_file(state_file()), test::default_state_text);
}

// What wireguard cannot remove because it is gone needs no prompt, and clears the flag.
TEST_F(Commands, ATunnelServiceThatIsGoneIsDownWithoutAPrompt) {
    // No service and no state file: disconnect writes the default record.
    ASSERT_EQ(call("disconnect").json, "\"disconnected\"");
    // Disconnect with nothing installed still writes a state record, with the flag false.
    EXPECT_FALSE(ziz::load_state().connected);
    EXPECT_TRUE(fs::exists(state_file()));

    // The service removed behind the program's back after a connect.
    ASSERT_TRUE(call("connect", nlohmann::json{{"serverId", "de-fra"}}).ok);
    // Prompts so far are kept so the rest of the test can show it adds none.
    const int after_connect = prompts();
    // Removing the service file leaves the tunnel gone while the stored flag still says connected,
    // as status shows.
    fs::remove(service_record());
    EXPECT_EQ(ziz::status(), "connected");
    ASSERT_EQ(call("disconnect").json, "\"disconnected\"");
    EXPECT_EQ(ziz::status(), "disconnected");
    // Disconnect clears only the flag; the chosen server stays.
    EXPECT_EQ(ziz::load_state().server_id, "de-fra");

    // The stored flag set and no service: the clean-up clears it.
    ziz::State stale = ziz::load_state();
    stale.connected = true;
    ASSERT_TRUE(ziz::save_state(stale));
    // With no service left, clean-up clears the stored flag without a prompt.
    ziz::cleanup_tunnel();
    EXPECT_EQ(ziz::status(), "disconnected");
    EXPECT_EQ(prompts(), after_connect);
}

TEST_F(Commands, DisconnectKeepsKeyServerAndConfiguration) {
    ASSERT_TRUE(call("connect", nlohmann::json{{"serverId", "us-nyc"}}).ok);
    ziz::State connected = ziz::load_state();
    ASSERT_EQ(call("disconnect").json, "\"disconnected\"");
    ziz::State after = ziz::load_state();
    EXPECT_FALSE(after.connected);
    EXPECT_EQ(after.server_id, "us-nyc");
    EXPECT_EQ(after.private_key, connected.private_key);
    EXPECT_TRUE(fs::exists(config_file()));
    EXPECT_FALSE(fs::exists(service_record()));
}

// Clean-up tries the uninstall when the flag is set; a declined prompt leaves both the flag and
// the service, and only a successful uninstall clears the flag.
TEST_F(Commands, CleanUpTakesTheTunnelDownOnlyOnSuccess) {
    ziz::State state;
    state.connected = true;
    ASSERT_TRUE(ziz::save_state(state));
    install_service();

    home_.env.set("ZIZ_STANDIN_DECLINE_ELEVATION", "1");
    ziz::cleanup_tunnel();
    EXPECT_EQ(prompts(), 1);
    EXPECT_EQ(ziz::status(), "connected");
    EXPECT_TRUE(fs::exists(service_record()));

    home_.env.unset("ZIZ_STANDIN_DECLINE_ELEVATION");
    ziz::cleanup_tunnel();
    EXPECT_EQ(ziz::status(), "disconnected");
    EXPECT_FALSE(fs::exists(service_record()));
    ziz::cleanup_tunnel();  // nothing left to do: no prompt
    EXPECT_EQ(prompts(), 2);
}

// A command killed at its worst moments, by the wireguard stand-in in a child of the test; then
// the clean-up of the next start. It leaves no service and the flag cleared, with at most the one
// prompt that takes down a tunnel that is there.
TEST_F(Commands, AKilledCommandLeavesNoTunnelAfterTheNextStart) {
    // Each case kills the child at a named point of the command; next_start_prompts is the prompts
    // the following clean-up needs, one exactly where a tunnel service is left installed, such as
    // after an install or before an uninstall.
    enum class Before { disconnected, connected };
    struct Case {
        Before before;
        std::string command;
        std::string kill_at;
        int next_start_prompts;
    };
    const Case cases[] = {
        {Before::disconnected, "connect", "before-install", 0},
        {Before::disconnected, "connect", "after-install", 1},
        {Before::connected, "connect", "after-uninstall", 0},
        {Before::connected, "connect", "after-install", 1},
        {Before::connected, "disconnect", "before-uninstall", 1},
        {Before::connected, "disconnect", "after-uninstall", 0},
        {Before::connected, "cleanup", "after-uninstall", 0},
    };
    const std::string pid_file = root_ + "/pid";
    for (const auto& c : cases) {
        const std::string what = c.command + " killed " + c.kill_at;
        // Each case starts with no service and no state, and a connected case first connects to
        // de-fra in the test itself.
        fs::remove(service_record());
        fs::remove(state_file());
        if (c.before == Before::connected) {
            ASSERT_TRUE(call("connect", nlohmann::json{{"serverId", "de-fra"}}).ok) << what;
        }

        // The command runs in a child that writes its pid for the killing step to read; it returns
        // "not killed" only if no kill came.
        const std::string end = test::in_child([&] {
            std::ofstream(pid_file) << getpid();
            setenv("ZIZ_STANDIN_KILL_AT", c.kill_at.c_str(), 1);
            setenv("ZIZ_STANDIN_KILL_PID_FILE", pid_file.c_str(), 1);
            if (c.command == "cleanup") ziz::cleanup_tunnel();
            else call(c.command, nlohmann::json{{"serverId", "nl-ams"}});
            return std::string("not killed");
        });
        // in_child reports how the child ended; a SIGKILL means the command was stopped at the
        // chosen point rather than finishing.
        ASSERT_EQ(end, "signal " + std::to_string(SIGKILL)) << what;

        const int prompts_before = prompts();
        // This clean-up plays the next start: it must remove any service and clear the flag.
        ziz::cleanup_tunnel();
        EXPECT_FALSE(fs::exists(service_record())) << what;
        EXPECT_FALSE(ziz::load_state().connected) << what;
        EXPECT_EQ(prompts() - prompts_before, c.next_start_prompts) << what;
    }
}

// A state.json the user cannot write: the commands run as nobody in a child, the file is root's.
class ReadOnlyState : public Commands {
protected:
    // Changing owners needs root. The whole home goes to nobody except the state file, which goes
    // to root with mode 0644, so nobody can read it but not write it.
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the folders to another user";
        Commands::SetUp();
        ziz::State state = signed_in();
        state.connected = true;
        state.server_id = "de-fra";
        ASSERT_TRUE(ziz::save_state(state));
        install_service();
        // lchown changes a link itself rather than what it points to.
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            ASSERT_EQ(lchown(entry.path().c_str(), nobody, nobody), 0);
        // The iterator yields only entries below root_, so root_ itself is handed over separately.
        ASSERT_EQ(chown(root_.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(state_file().c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(state_file().c_str(), 0644), 0);
        before_ = test::read_file(state_file()).value();
    }

    // The answer of a command run as nobody, as the JSON text of its result.
    std::string as_nobody(const std::string& command, nlohmann::json args) {
        // The child runs unprivileged, and only the answer's text, prefixed with ok or err, comes
        // back to the parent.
        return test::in_child(
            [&] {
                Answer a = call(command, args);
                return (a.ok ? "ok " : "err ") + a.json;
            },
            {.unprivileged = true});
    }

    // The state file's text after setup, compared afterwards to show no command rewrote it.
    std::string before_;
};

// Disconnect takes the service down first and only then fails to save, so the service is gone, the
// file is unchanged and status, which follows the stored flag, still says connected.
TEST_F(ReadOnlyState, DisconnectReportsTheSaveAfterTheTunnelIsDown) {
    EXPECT_EQ(as_nobody("disconnect", {}), "err \"Permission denied (os error 13)\"");
    EXPECT_FALSE(fs::exists(service_record()));
    EXPECT_EQ(test::read_file(state_file()), before_);
    EXPECT_EQ(ziz::status(), "connected");
}

// The connection cannot be recorded, so no tunnel is put in place that nothing would know of.
TEST_F(ReadOnlyState, ConnectThatCannotBeRecordedLeavesTheTunnelAlone) {
    // The save fails before any install: the old service file keeps its content, no prompt runs
    // and the stored server is still de-fra.
    EXPECT_EQ(as_nobody("connect", {{"serverId", "nl-ams"}}), "err \"Permission denied (os error 13)\"");
    EXPECT_EQ(test::read_file(service_record()), "[Interface]\n");
    EXPECT_EQ(prompts(), 0);
    EXPECT_EQ(test::read_file(state_file()), before_);
    EXPECT_EQ(ziz::load_state().server_id, "de-fra");
}

}  // namespace
