// The tunnel code against small fake programs written by each test.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/child.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/stray_program.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tunnel/tunnel.h"

namespace {

using Result = std::expected<void, std::string>;
const std::unexpected<std::string> not_found{"program not found"};
// The error that run_wireguard_elevated and install_tunnel give when the wireguard path they are
// handed names no existing file, before any powershell run.
const std::string not_installed =
    "WireGuard for Windows isn't installed. Install it from www.wireguard.com/install, then try again.";

// Each text becomes one single-quoted literal in which every quote is doubled, the typographic
// single quotes as well as the plain one, so "a'b" gives 'a''b'. Double quotes, $ and the backtick
// are left as they stand.
TEST(QuotePsArgs, SingleQuotedLiterals) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "''"},
        {"zuzozora", "'zuzozora'"},
        {"a'b", "'a''b'"},
        {"''", "''''''"},
        {"C:\\Users\\a'b\\zuzozora.conf", "'C:\\Users\\a''b\\zuzozora.conf'"},
        {"O\u2019Brien", "'O\u2019\u2019Brien'"},
        {"\u2018\u201A\u201B", "'\u2018\u2018\u201A\u201A\u201B\u201B'"},
        {"\u201C\u201D \"", "'\u201C\u201D \"'"},  // double quotes end nothing
        {"$env:x `n", "'$env:x `n'"},
    };
    // quote_ps_args takes the whole list at once and answers one literal per text in the same
    // order, so the cases are split into two parallel lists.
    std::vector<std::string> texts, literals;
    for (const auto& [text, literal] : cases) {
        texts.push_back(text);
        literals.push_back(literal);
    }
    EXPECT_EQ(ziz::quote_ps_args(texts), literals);
}

// The script starts the program elevated and waits for it, then exits with its exit code so that
// the program's code becomes powershell's own. The program and each argument are quoted as above
// and the arguments are joined by commas. An argument with a blank is wrapped in double quotes
// inside its literal, and an empty one becomes '""'.
TEST(ElevationScript, StartsTheProgramElevatedAndStopsOnError) {
    struct Case {
        std::string program;
        std::array<std::string_view, 2> args;
        std::string script;
    };
    const std::string tail = " -Verb RunAs -Wait -PassThru -ErrorAction Stop; exit $p.ExitCode";
    const Case cases[] = {
        {"C:\\Program Files\\WireGuard\\wireguard.exe", ziz::UNINSTALL_TUNNEL,
         "$p = Start-Process -FilePath 'C:\\Program Files\\WireGuard\\wireguard.exe' -ArgumentList "
         "'/uninstalltunnelservice','zuzozora'" + tail},
        {"C:\\Users\\a'b\\wg-bin\\wireguard.exe",
         {"/installtunnelservice", "C:\\Users\\a'b\\AppData\\Roaming\\ziz-ivoro\\zuzozora.conf"},
         "$p = Start-Process -FilePath 'C:\\Users\\a''b\\wg-bin\\wireguard.exe' -ArgumentList "
         "'/installtunnelservice','C:\\Users\\a''b\\AppData\\Roaming\\ziz-ivoro\\zuzozora.conf'" + tail},
        // Start-Process quotes nothing: a path with a blank brings its own quotes.
        {"wg-bin\\wireguard.exe",
         {"/installtunnelservice", "C:\\Users\\John Smith\\AppData\\Roaming\\ziz-ivoro\\zuzozora.conf"},
         "$p = Start-Process -FilePath 'wg-bin\\wireguard.exe' -ArgumentList "
         "'/installtunnelservice','\"C:\\Users\\John Smith\\AppData\\Roaming\\ziz-ivoro\\zuzozora.conf\"'" +
             tail},
        {"w", {"", "O\u2019Brien"}, "$p = Start-Process -FilePath 'w' -ArgumentList '\"\"','O\u2019\u2019Brien'" + tail},
    };
    for (const auto& c : cases) EXPECT_EQ(ziz::elevation_script(c.program, c.args), c.script);
}

// A folder with a fake powershell on PATH and a file standing for wireguard.
struct Runner : ::testing::Test {
    // Declared first because wireguard's initializer and the constructor both use dir, and members
    // are built in declaration order.
    test::TempDir dir;
    // An empty file is enough: only its existence matters, since the tests below show that a
    // missing path gives not_installed.
    std::string wireguard = dir / "wg-bin/wireguard";
    test::Environment env;
    ziz::TunnelTools tools;

    // What the system says of the tunnel service, and the names it was asked about.
    platform::ServicePresence presence = platform::ServicePresence::exists;
    // Every name service_presence was called with, in call order.
    std::vector<std::string> asked;

    Runner() {
        // With PATH holding only dir/bin, the fake powershell written there is the only one that
        // can be found.
        env.set("PATH", dir / "bin");
        test::write_file(wireguard, "");
        // Only "wireguard" maps to the fake file; every other name stays bare, so powershell is
        // looked up on PATH.
        tools.find_tool = [this](std::string_view name) {
            return name == "wireguard" ? wireguard : std::string(name);
        };
        // Answers whatever presence holds at call time, so a test can change it between calls.
        tools.service_presence = [this](std::string_view name) {
            asked.emplace_back(name);
            return presence;
        };
    }
    // The fake powershell logs every argument list and answers the n-th call by body n (the
    // last one again for any later call).
    void powershell(const std::vector<std::string>& bodies) {
        // A counter in dir/count numbers the calls. When the file is missing, cat fails and echo 0
        // makes the first call n=1. Each argument is appended, one line apiece, to dir/calls.
        std::string script = "n=$(( $(/bin/cat '" + (dir / "count") + "' 2>/dev/null || echo 0) + 1 ))\n"
                             "echo $n > '" + (dir / "count") + "'\n"
                             "printf '%s\\n' \"$@\" >> '" + (dir / "calls") + "'\n";
        script += "case $n in\n";
        // The last body gets the pattern * rather than its number. With bodies {A,B}, call 1 runs
        // A and calls 2, 3 and later run B. With a single body, every call runs it, so the counter
        // never needs resetting.
        for (std::size_t i = 0; i < bodies.size(); ++i)
            script += (i + 1 == bodies.size() ? std::string("*") : std::to_string(i + 1)) + ") " +
                      bodies[i] + " ;;\n";
        script += "esac\n";
        test::write_script(dir / "bin/powershell", script);
    }
    // Empty when powershell never ran and so never made the file.
    std::string calls() { return test::read_file(dir / "calls").value_or(""); }
};

// A zero exit succeeds whatever was printed. A nonzero one gives the prefix plus standard error
// with blanks and line breaks trimmed at both ends. Standard output is never used, and the invalid
// byte 0xFF becomes U+FFFD.
TEST_F(Runner, ExitCodeAndTrimmedErrorText) {
    struct Case {
        std::string body;
        Result expected;
    };
    const Case cases[] = {
        {"exit 0", {}},
        {"printf 'noise' >&2; printf 'more'; exit 0", {}},
        {"exit 1", std::unexpected(std::string("WireGuard command failed: "))},
        {"printf ' \\r\\n  denied\\n\\n' >&2; printf 'stdout is never used'; exit 5",
         std::unexpected(std::string("WireGuard command failed: denied"))},
        {"printf 'bad \\377 byte' >&2; exit 1",
         std::unexpected(std::string("WireGuard command failed: bad \uFFFD byte"))},
    };
    for (const auto& c : cases) {
        powershell({c.body});
        EXPECT_EQ(ziz::run_wireguard_elevated(ziz::UNINSTALL_TUNNEL, tools), c.expected) << c.body;
    }
}

// The body appends its standard input to calls. The log ending right after the four arguments
// shows that powershell was handed no input.
TEST_F(Runner, GivesPowerShellFourArgumentsAndNoInput) {
    powershell({"/bin/cat >> '" + (dir / "calls") + "'; exit 0"});
    ASSERT_EQ(ziz::run_wireguard_elevated({"/installtunnelservice", "/x/zuzozora.conf"}, tools), Result{});
    EXPECT_EQ(calls(), "-NoProfile\n-NonInteractive\n-Command\n"
                       "$p = Start-Process -FilePath '" + wireguard +
                           "' -ArgumentList '/installtunnelservice','/x/zuzozora.conf' -Verb RunAs "
                           "-Wait -PassThru -ErrorAction Stop; exit $p.ExitCode\n");
}

// Neither a bare name nor a missing path is run. The empty log shows that the check comes before
// powershell is started.
TEST_F(Runner, WireguardNotInstalledStartsNothing) {
    powershell({"exit 0"});
    // A bare name resolved against the working folder would find this file, yet the answer is
    // still not_installed.
    test::write_file(dir / "cwd/wireguard", "");  // a bare name would find this one
    test::WorkingFolder cwd(dir / "cwd");
    for (std::string program : {std::string("wireguard"), dir / "gone/wireguard"}) {
        tools.find_tool = [&](std::string_view) { return program; };
        EXPECT_EQ(ziz::run_wireguard_elevated(ziz::UNINSTALL_TUNNEL, tools), std::unexpected(not_installed));
    }
    EXPECT_EQ(calls(), "");
}

// No script is written to dir/bin, the only folder on PATH, so the run must answer not_found and
// the program set up by StrayProgram must never start.
TEST_F(Runner, NoPowerShellAnywhere) {
    test::StrayProgram powershell("powershell");
    EXPECT_EQ(ziz::run_wireguard_elevated(ziz::UNINSTALL_TUNNEL, tools), not_found);
    EXPECT_FALSE(powershell.started());
}

// Only absent skips the uninstall run, answering success. exists and unknown both run it and pass
// its result through, failures included.
TEST_F(Runner, UninstallRunsUnlessTheServiceIsCertainlyAbsent) {
    using enum platform::ServicePresence;
    struct Case {
        platform::ServicePresence presence;
        std::string body;
        Result expected;
        bool runs;
    };
    const Case cases[] = {
        {absent, "exit 1", {}, false},
        {exists, "exit 0", {}, true},
        {exists, "echo 'no such tunnel' >&2; exit 1",
         std::unexpected(std::string("WireGuard command failed: no such tunnel")), true},
        {unknown, "echo 'no such tunnel' >&2; exit 1",
         std::unexpected(std::string("WireGuard command failed: no such tunnel")), true},
        {unknown, "exit 0", {}, true},
    };
    for (const auto& c : cases) {
        // calls is cleared so that each case sees only its own run. count may stay because a
        // single body answers every call.
        std::filesystem::remove(dir / "calls");
        presence = c.presence;
        powershell({c.body});
        EXPECT_EQ(ziz::uninstall_tunnel(tools), c.expected) << c.body;
        EXPECT_EQ(calls().find("'/uninstalltunnelservice','zuzozora'") != std::string::npos, c.runs)
            << c.body;
    }
    // Each call of uninstall_tunnel asked exactly once, and always about "zuzozora".
    EXPECT_EQ(asked, std::vector<std::string>(std::size(cases), "zuzozora"));
}

// install_tunnel with the fake powershell: the file, and the two runs in their order.
struct Install : Runner {
    // Puts the tunnel file at dir/home/.config/ziz-ivoro/zuzozora.conf, which is what conf()
    // returns.
    Install() { env.set("XDG_CONFIG_HOME", dir / "home/.config"); }
    std::string conf() { return dir / "home/.config/ziz-ivoro/zuzozora.conf"; }
    // The option and value that each run handed to wireguard, one line per run.
    void log_runs() { powershell({log_run + "exit 0"}); }
    // $4 is the script, after -NoProfile, -NonInteractive and -Command. sed keeps the two quoted
    // arguments of -ArgumentList, so "-ArgumentList '/uninstalltunnelservice','zuzozora'" becomes
    // the line "/uninstalltunnelservice zuzozora".
    const std::string log_run =
        "printf '%s\\n' \"$4\" | /bin/sed -n \"s/.*-ArgumentList '\\([^']*\\)','\\([^']*\\)'.*/\\1 \\2/p\" >> '" +
        (dir / "runs") + "'; ";
    std::string runs() { return test::read_file(dir / "runs").value_or(""); }
};

TEST_F(Install, WritesTheFileThenUninstallsThenInstalls) {
    log_runs();
    const std::string text = "[Interface]\nPrivateKey = k=\n\n[Peer]\nAllowedIPs = 0.0.0.0/0\n";
    // The file is written with mode 0600, then the uninstall runs, then the install runs with the
    // file's full path.
    ASSERT_EQ(ziz::install_tunnel(text, tools), Result{});
    EXPECT_EQ(test::read_file(conf()), text);
    EXPECT_EQ(test::mode_of(conf()), 0600u);
    EXPECT_EQ(runs(), "/uninstalltunnelservice zuzozora\n/installtunnelservice " + conf() + "\n");

    // A shorter second text leaves exactly "short", with no tail left over from the longer first
    // text.
    ASSERT_EQ(ziz::install_tunnel("short", tools), Result{});
    EXPECT_EQ(test::read_file(conf()), "short");
}

// Call 1 answers for the uninstall and call 2 for the install. A failed uninstall is ignored, and
// the install's result is returned.
TEST_F(Install, OutcomeIsTheInstallsWhateverTheUninstallSays) {
    struct Case {
        std::string uninstall, install;
        Result expected;
    };
    const Case cases[] = {
        {"echo 'no such tunnel' >&2; exit 1", "exit 0", {}},
        {"exit 0", "echo 'access denied' >&2; exit 1",
         std::unexpected(std::string("WireGuard command failed: access denied"))},
        {"exit 1", "exit 1", std::unexpected(std::string("WireGuard command failed: "))},
    };
    for (const auto& c : cases) {
        // Reset because there are two bodies. Otherwise the next case's uninstall would be call 3
        // and would run the install body matched by *.
        std::filesystem::remove(dir / "count");
        std::filesystem::remove(dir / "runs");
        powershell({log_run + c.uninstall, log_run + c.install});
        EXPECT_EQ(ziz::install_tunnel("new text", tools), c.expected) << c.install;
        EXPECT_EQ(runs(), "/uninstalltunnelservice zuzozora\n/installtunnelservice " + conf() + "\n");
        EXPECT_EQ(test::read_file(conf()), "new text");
    }
}

// With the service absent, only the install runs.
TEST_F(Install, NoUninstallRunWhenNoServiceExists) {
    presence = platform::ServicePresence::absent;
    powershell({log_run + "exit 0"});
    ASSERT_EQ(ziz::install_tunnel("text", tools), Result{});
    EXPECT_EQ(runs(), "/installtunnelservice " + conf() + "\n");
    EXPECT_EQ(test::read_file(conf()), "text");
}

// The file is written before the wireguard lookup fails, and nothing is run.
TEST_F(Install, WireguardNowhereStillWritesTheFile) {
    log_runs();
    tools.find_tool = [](std::string_view name) { return std::string(name); };
    EXPECT_EQ(ziz::install_tunnel("text", tools), std::unexpected(not_installed));
    EXPECT_EQ(test::read_file(conf()), "text");
    EXPECT_EQ(runs(), "");
}

// A link to an existing file and a dangling link are each replaced by a regular file with mode
// 0600. The linked file is left as it was, and the missing target is never created.
TEST_F(Install, ALinkInPlaceOfTheFileIsReplacedNotWrittenThrough) {
    log_runs();
    const std::string other = dir / "other", missing = dir / "missing";
    test::write_file(other, "the user's own file");
    for (const std::string& target : {other, missing}) {
        // Removes whatever the previous pass left, the link itself and not its target. The folder
        // has to be created on the first pass.
        std::filesystem::remove(conf());
        std::filesystem::create_directories(dir / "home/.config/ziz-ivoro");
        std::filesystem::create_symlink(target, conf());
        ASSERT_EQ(ziz::install_tunnel("[Interface]\n", tools), Result{}) << target;
        // symlink_status does not follow links, so this shows that the link itself was replaced.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(conf())))
            << target;
        EXPECT_EQ(test::mode_of(conf()), 0600u) << target;
        EXPECT_EQ(test::read_file(conf()), "[Interface]\n") << target;
    }
    EXPECT_EQ(test::read_file(other), "the user's own file");
    EXPECT_FALSE(std::filesystem::exists(missing));
    // Nothing beside it: no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "home/.config/ziz-ivoro"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(Install, AFolderThatCannotBeUsedFailsBeforeAnyRun) {
    // Giving a folder to another user with chown needs root.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    log_runs();
    // Our folder in the shared temporary folder, made first by another user.
    env.set("TMPDIR", dir / "tmp");
    env.set("XDG_CONFIG_HOME", dir / "tmp");
    std::filesystem::create_directories(dir / "tmp/ziz-ivoro");
    ASSERT_EQ(chown((dir / "tmp/ziz-ivoro").c_str(), test::nobody, test::nobody), 0);
    // The folder owned by nobody makes the install fail with the text for error 13. No file is
    // written and no run happens.
    EXPECT_EQ(ziz::install_tunnel("text", tools),
              std::unexpected(std::string("Permission denied (os error 13)")));
    EXPECT_FALSE(std::filesystem::exists(dir / "tmp/ziz-ivoro/zuzozora.conf"));
    EXPECT_EQ(runs(), "");
}

TEST_F(Install, FolderThatCannotBeMadeFailsTheWriteAndRunsNothing) {
    log_runs();
    test::write_file(dir / "file", "a file where a folder should be");
    env.set("XDG_CONFIG_HOME", dir / "file/.config");
    // A file standing in the folder path gives the text for error 20, and nothing runs.
    EXPECT_EQ(ziz::install_tunnel("text", tools), std::unexpected(std::string("Not a directory (os error 20)")));
    EXPECT_EQ(runs(), "");
}

// A fake wg, found through the seam; genkey and pubkey each do what the test says.
struct KeyPairFake : ::testing::Test {
    test::TempDir dir;
    ziz::TunnelTools tools;
    // Counts find_tool calls, one per run of wg.
    int lookups = 0;
    KeyPairFake() {
        tools.find_tool = [this](std::string_view name) {
            ++lookups;
            // Any name other than wg maps to a path that does not exist.
            return name == "wg" ? dir / "wg" : std::string("unexpected");
        };
    }
    void wg(const std::string& genkey, const std::string& pubkey) {
        // The fake wg picks its body by its first argument, and any other argument exits 99.
        test::write_script(dir / "wg", "if [ \"$1\" = genkey ]; then\n" + genkey + "\nelif [ \"$1\" = pubkey ]; then\n" +
                                           pubkey + "\nelse exit 99; fi");
    }
    // "<nothing>" tells apart a pubkey that never ran from one that read empty input, which leaves
    // "".
    std::string received() { return test::read_file(dir / "received").value_or("<nothing>"); }
};

// The private key is genkey's output trimmed, so " PRIV+/=\n" gives "PRIV+/=". It is fed to pubkey
// without the line break. A failing or killed genkey stops before pubkey. pubkey's standard error
// never reaches the message, and an empty public key is accepted.
TEST_F(KeyPairFake, MessagesAndKeys) {
    struct Case {
        const char* what;
        std::string genkey, pubkey;
        std::expected<std::pair<std::string, std::string>, std::string> expected;
        std::string received;  // what pubkey read
    };
    // Copies pubkey's input into received before the rest of its body runs.
    const std::string take = "/bin/cat > '" + (dir / "received") + "'; ";
    const Case cases[] = {
        {"key without its line break", "printf ' PRIV+/=\\n'", take + "printf 'PUB=\\n'",
         std::pair{std::string("PRIV+/="), std::string("PUB=")}, "PRIV+/="},
        {"genkey fails silently", "exit 1", take, std::unexpected(std::string("wg [\"genkey\"] failed: ")),
         "<nothing>"},
        {"genkey's trimmed error", "printf 'K'; printf '\\n  no entropy \\377\\n' >&2; exit 3", take,
         std::unexpected(std::string("wg [\"genkey\"] failed: no entropy \uFFFD")), "<nothing>"},
        {"genkey killed", "kill -KILL $$", take, std::unexpected(std::string("wg [\"genkey\"] failed: ")),
         "<nothing>"},
        {"empty private key", "exit 0", take + "[ -s '" + (dir / "received") + "' ] || exit 1",
         std::unexpected(std::string("wg pubkey failed")), ""},
        {"pubkey fails with a message", "echo KEY", take + "echo 'bad key' >&2; echo PUB; exit 2",
         std::unexpected(std::string("wg pubkey failed")), "KEY"},
        {"empty public key", "echo KEY", take, std::pair{std::string("KEY"), std::string("")}, "KEY"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir / "received");
        wg(c.genkey, c.pubkey);
        auto pair = ziz::generate_keypair(tools);
        if (c.expected) {
            ASSERT_TRUE(pair) << c.what << ": " << pair.error();
            EXPECT_EQ(pair->private_key, c.expected->first) << c.what;
            EXPECT_EQ(pair->public_key, c.expected->second) << c.what;
        } else {
            EXPECT_EQ(pair, std::unexpected(c.expected.error())) << c.what;
        }
        EXPECT_EQ(received(), c.received) << c.what;
    }
}

// find_tool is called before each of the two runs, not once for both.
TEST_F(KeyPairFake, LooksTheToolUpBeforeEachRun) {
    wg("echo KEY", "/bin/cat >/dev/null; echo PUB");
    ASSERT_TRUE(ziz::generate_keypair(tools));
    EXPECT_EQ(lookups, 2);
}

TEST_F(KeyPairFake, PubkeyGoneBeforeTheWriteIsABrokenPipe) {
    const std::string mark = dir / "closed";
    // The pid goes through a temporary name and mv, so the mark appears only once it is whole.
    wg("echo KEY", "exec 0<&-; echo $$ > '" + mark + ".tmp'; mv '" + mark + ".tmp' '" + mark + "'");
    // The seam holds the write back until pubkey has closed its input.
    tools.before_key_written = [&] {
        ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(mark); }));
    };
    test::Environment env;
    // Needed because the script calls mv by its bare name.
    env.set("PATH", "/usr/bin:/bin");  // for mv
    auto pair = ziz::generate_keypair(tools);
    EXPECT_EQ(pair, std::unexpected(std::string("Broken pipe (os error 32)")));
    // Not waited for, yet collected.
    const std::string pid = test::read_file(mark).value_or("?\n");
    // A finished child that was not collected keeps its /proc entry, so the entry vanishing shows
    // that the child was collected even on this error path.
    EXPECT_TRUE(test::wait_until(
        [&] { return !std::filesystem::exists("/proc/" + pid.substr(0, pid.size() - 1)); }));
}

// Default tools with no seam: wg is found nowhere, and the program set up by StrayProgram is not
// started.
TEST(KeyPair, NoWgAnywhere) {
    test::StrayProgram wg("wg");
    EXPECT_EQ(ziz::generate_keypair(), not_found);
    EXPECT_FALSE(wg.started());
}

}  // namespace
