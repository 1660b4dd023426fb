/*
 * Builds Windows command-line text for a child process by quoting each argument on its own and
 * joining them after the quoted program name.
 */
#include "platform/command_line.h"

namespace platform {

std::string quote_windows_arg(std::string_view arg) {
    const bool quoted = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    std::string out;
    if (quoted) out += '"';
    std::size_t backslashes = 0;  // the run of backslashes just written
    for (char c : arg) {
        if (c == '"') {
            // The run of backslashes before a quote is doubled and one more escapes the quote, so
            // a\"b becomes a\\\"b.
            out.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = c == '\\' ? backslashes + 1 : 0;
        }
        out += c;
    }
    if (quoted) {
        // Doubling a trailing backslash run keeps the closing quote a real quote.
        out.append(backslashes, '\\');
        out += '"';
    }
    return out;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string line = "\"" + std::string(program) + "\"";
    for (const auto& arg : args) line += " " + quote_windows_arg(arg);
    return line;
}

}  // namespace platform
