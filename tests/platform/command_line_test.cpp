#include "platform/command_line.h"
#include "standins/command_line_split.h"

#include <gtest/gtest.h>

namespace {

// The child's side: the arguments that CommandLineToArgvW gives back from a command line.
// The program name ends at the next quote when it starts with one, else at white space, with no
// backslash rules; the arguments after it follow the rules the powershell stand-in splits by.
std::vector<std::string> command_line_to_argv(const std::string& line) {
    std::size_t i = 0;
    std::string program;
    if (line[0] == '"') {
        std::size_t end = line.find('"', 1);
        program = line.substr(1, end - 1);
        i = end == std::string::npos ? line.size() : end + 1;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
    }
    std::vector<std::string> argv{program};
    for (std::string& arg : standin::split_command_line(std::string_view(line).substr(i)))
        argv.push_back(std::move(arg));
    return argv;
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
