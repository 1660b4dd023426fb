// The parts of the session that its tests reach.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace ziz {

// One login ("/auth/login") or registration ("/auth/register"); the new session's token.
std::expected<std::string, std::string> auth_request(const std::string& path,
                                                     const std::string& email,
                                                     const std::string& password);

// 2n lower-case hexadecimal characters of n secure random bytes.
std::string random_hex(std::size_t n);

}  // namespace ziz
