// Any text: the reader takes exactly the texts nlohmann's own parser takes, and those it stops
// at only for a number beyond a double's range, which this reader reads as any number.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json.h"

namespace {

// Takes every value; keeps the id of the error that stopped the parser.
struct Acceptor {
    using number_integer_t = std::int64_t;
    using number_unsigned_t = std::uint64_t;
    using number_float_t = double;
    using string_t = std::string;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t, const string_t&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error = e.id;
        return false;
    }

    int error = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool ours = json::parse(text, json::skip).has_value();
    // nlohmann skips a leading byte-order mark and ends the text at a NUL byte; we refuse both.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
        if (ours) std::abort();
        return 0;
    }
    Acceptor acceptor;
    const bool theirs = nlohmann::json::sax_parse(text, &acceptor);
    const bool overflow = acceptor.error == 406;  // nlohmann's "number overflow"
    if (!overflow && ours != theirs) std::abort();
    return 0;
}
