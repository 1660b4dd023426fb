// The parts of the service calls that their tests reach.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace ziz {

// The text as one path segment: every byte but ASCII letters, digits and "-._~" as %XX. Fails
// only when libcurl cannot be loaded or cannot encode it (a text over 8 MB, no memory).
std::expected<std::string, std::string> encode_path_segment(std::string_view text);

}  // namespace ziz
