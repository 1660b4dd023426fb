// The user's folders as the POSIX side finds them (files.cpp), shared with protect.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of an environment variable that names an absolute folder.
std::optional<std::string> absolute_env(std::string_view name);

// $HOME when absolute, else the home of the user's account entry.
std::optional<std::string> home_dir();

}  // namespace platform
