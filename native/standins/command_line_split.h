// The arguments of a Windows command line after the program's name, as CommandLineToArgvW
// gives them: white space separates them outside quotes; 2n backslashes and a quote give n
// backslashes and toggle quoting, 2n+1 give n and a literal quote, other backslashes stand for
// themselves, and "" inside quotes is a literal quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin {

inline std::vector<std::string> split_command_line(std::string_view s) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i == s.size()) return args;
        std::string arg;
        bool quoted = false;
        while (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
            if (s[i] == '\\') {
                std::size_t n = 0;
                while (i < s.size() && s[i] == '\\') ++n, ++i;
                if (i < s.size() && s[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) arg += s[i++];  // an escaped quote; else the quote is seen next
                } else {
                    arg.append(n, '\\');
                }
            } else if (s[i] == '"') {
                if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += s[i++];
            }
        }
        args.push_back(arg);
    }
}

}  // namespace standin
