#include "json/json.h"

#include <nlohmann/json.hpp>

namespace json {

std::expected<void, std::string> check_text(std::string_view s) {
    try {
        (void)nlohmann::json(std::string(s)).dump();
        return {};
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// nlohmann's dump escapes exactly the characters our texts escape, in lower-case \u00xx form,
// and leaves the solidus, U+007F and non-ASCII characters as they are.
std::string quote(std::string_view s) {
    return nlohmann::json(std::string(s)).dump(-1, ' ', false,
                                               nlohmann::json::error_handler_t::replace);
}

}  // namespace json
