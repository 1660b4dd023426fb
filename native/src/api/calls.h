// The parts of the service calls that their tests reach.
#pragma once

#include <string>
#include <string_view>

namespace ziz {

// The text as one path segment: every byte but ASCII letters, digits and "-._~" as %XX.
std::string encode_path_segment(std::string_view text);

}  // namespace ziz
