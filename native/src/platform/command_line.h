// The Windows command line of a child process: the form that the child's standard parsing
// (CommandLineToArgvW) turns back into the very same arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One argument as it stands on a Windows command line: in double quotes when empty or holding a
// blank or a tab; every double quote escaped with a backslash, the backslashes before it
// doubled, and inside quotes the backslashes before the closing quote doubled.
std::string quote_windows_arg(std::string_view arg);

// The program as the caller named it, always in double quotes, then each argument after a blank.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace platform
