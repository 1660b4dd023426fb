/*
 * Looks a variable up with getenv and passes its value on only when it checks as UTF-8.
 */
#include <cstdlib>

#include "platform/platform.h"
#include "platform/text.h"

namespace platform {

std::optional<std::string> env_var(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value || !utf8_valid(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace platform
