#include "command_line.h"

#include <gtest/gtest.h>

namespace {

// The child's side: the arguments that CommandLineToArgvW gives back from a command line.
// The program name ends at the next quote when it starts with one, else at white space, with no
// backslash rules; then 2n backslashes and a quote give n backslashes and toggle quoting, 2n+1
// give n and a literal quote, other backslashes stand for themselves, and "" inside quotes is
// a literal quote.
std::vector<std::string> command_line_to_argv(const std::string& line) {
    std::vector<std::string> argv;
    std::size_t i = 0;
    std::string program;
    if (line[0] == '"') {
        std::size_t end = line.find('"', 1);
        program = line.substr(1, end - 1);
        i = end == std::string::npos ? line.size() : end + 1;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
    }
    argv.push_back(program);
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) return argv;
        std::string arg;
        bool quoted = false;
        while (i < line.size()) {
            char c = line[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                std::size_t n = std::min(line.find_first_not_of('\\', i), line.size()) - i;
                if (i + n < line.size() && line[i + n] == '"') {
                    arg.append(n / 2, '\\');
                    i += n;
                    if (n % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(n, '\\');
                    i += n;
                }
            } else if (c == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += c;
                ++i;
            }
        }
        argv.push_back(arg);
    }
}

TEST(WindowsCommandLine, QuotesEachArgumentSoTheChildGetsItBack) {
    struct Case {
        std::string arg;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\"", "\\\""},
        {"C:\\Program Files\\WireGuard\\", "\"C:\\Program Files\\WireGuard\\\\\""},
        {"C:\\dir\\", "C:\\dir\\"},  // unquoted: a trailing backslash stays single
        {"a\\\\\"b", "a\\\\\\\\\\\"b"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"ends in \\\\", "\"ends in \\\\\\\\\""},
        {"\\\"", "\\\\\\\""},
        {"'single' ‘quotes’", "\"'single' ‘quotes’\""},
        {"/installtunnelservice", "/installtunnelservice"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::quote_windows_arg(c.arg), c.quoted) << c.arg;
        auto argv = command_line_to_argv("\"prog\" " + platform::quote_windows_arg(c.arg));
        ASSERT_EQ(argv.size(), 2u) << c.arg;
        EXPECT_EQ(argv[1], c.arg);
    }
}

TEST(WindowsCommandLine, PutsTheProgramInQuotesAndKeepsEveryArgument) {
    const std::vector<std::string> args = {"-NoProfile", "", "a b", "\"x\"\\", "\\\\", "\t", "z"};
    const std::string line = platform::windows_command_line("powershell", args);
    EXPECT_EQ(line.substr(0, 13), "\"powershell\" ");
    auto argv = command_line_to_argv(line);
    ASSERT_EQ(argv.size(), args.size() + 1);
    EXPECT_EQ(argv[0], "powershell");
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(argv[i + 1], args[i]);
    EXPECT_EQ(platform::windows_command_line("C:\\Program Files\\x.exe", {}),
              "\"C:\\Program Files\\x.exe\"");
}

}  // namespace
