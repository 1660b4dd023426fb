// UTF-8 text as it comes from the system and from child processes.
#pragma once

#include <string>
#include <string_view>

namespace platform {

bool utf8_valid(std::string_view bytes);

// The bytes decoded as UTF-8, each ill-formed sequence (its maximal part) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text without Unicode white space at its start and end.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

}  // namespace platform
