#include "json/json.h"

#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The lexer below is in the library's detail namespace, no documented interface: what it takes,
// gives and refuses was checked with this version alone (tests/json holds what was checked).
#if NLOHMANN_JSON_VERSION_MAJOR != 3 || NLOHMANN_JSON_VERSION_MINOR != 11 || \
    NLOHMANN_JSON_VERSION_PATCH != 2
#error "json/read.cpp reads through nlohmann::detail::lexer, checked with nlohmann_json 3.11.2 only: check the lexer against this version (tests/json), then this line"
#endif

namespace json {

// The values are read from the tokens of nlohmann's lexer, which checks the text's whole lexical
// grammar (strings, escapes, UTF-8, numbers, literals). Its parser is not used: it stops at a
// number beyond a double's range ("1e400") as at an error, though such a number is well-formed.
// The lexer checks the number's grammar first and gives it as a float token all the same.
using Input = decltype(nlohmann::detail::input_adapter(std::declval<const char*>(),
                                                       std::declval<const char*>()));
using Lexer = nlohmann::detail::lexer<nlohmann::json, Input>;
using Token = Lexer::token_type;

struct Cursor {
    explicit Cursor(std::string_view text)
        : lexer(nlohmann::detail::input_adapter(text.data(), text.data() + text.size())) {}

    Lexer lexer;
    Token token = Token::uninitialized;  // the next token, not yet read
};

namespace {

void next(Cursor& in) { in.token = in.lexer.scan(); }

std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

std::unexpected<std::string> unexpected(const Cursor& in, std::string_view expected) {
    std::string found = in.token == Token::parse_error
                            ? std::string("a syntax error: ") + in.lexer.get_error_message()
                            : Lexer::token_type_name(in.token);
    return fail("expected " + std::string(expected) + " at byte " +
                std::to_string(in.lexer.get_position().chars_read_total) + ", found " + found);
}

Result expect(Cursor& in, Token token, std::string_view what) {
    if (in.token != token) return unexpected(in, what);
    next(in);
    return {};
}

// A member's key and colon, up to its value.
Result member_key(Cursor& in) {
    if (auto key = expect(in, Token::value_string, "a key"); !key) return key;
    return expect(in, Token::name_separator, "':'");
}

}  // namespace

Result parse(std::string_view text, const std::function<Result(Cursor&)>& read) {
    // The lexer would skip a leading byte-order mark and take a NUL byte as the end of the text;
    // neither may stand in a JSON text.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark before the value");
    if (text.find('\0') != std::string_view::npos) return fail("NUL byte in the text");
    Cursor in(text);
    next(in);
    if (auto value = read(in); !value) return value;
    if (in.token != Token::end_of_input) return unexpected(in, "the end of the text");
    return {};
}

Kind peek(const Cursor& in) {
    switch (in.token) {
        case Token::literal_null: return Kind::null;
        case Token::literal_true:
        case Token::literal_false: return Kind::boolean;
        case Token::value_unsigned:
        case Token::value_integer:
        case Token::value_float: return Kind::number;
        case Token::value_string: return Kind::string;
        case Token::begin_array: return Kind::array;
        case Token::begin_object: return Kind::object;
        default: return Kind::none;
    }
}

Result read_string(Cursor& in, std::string& out) {
    if (in.token != Token::value_string) return unexpected(in, "a string");
    out = std::move(in.lexer.get_string());
    next(in);
    return {};
}

Result read_bool(Cursor& in, bool& out) {
    if (in.token != Token::literal_true && in.token != Token::literal_false)
        return unexpected(in, "true or false");
    out = in.token == Token::literal_true;
    next(in);
    return {};
}

Result read_u32(Cursor& in, std::uint32_t& out) {
    // Only a plain integer is an unsigned token: "-0" is a signed one, "25.0" and "2.5e1" floats.
    if (in.token != Token::value_unsigned ||
        in.lexer.get_number_unsigned() > std::numeric_limits<std::uint32_t>::max())
        return unexpected(in, "an unsigned 32-bit integer");
    out = static_cast<std::uint32_t>(in.lexer.get_number_unsigned());
    next(in);
    return {};
}

Result skip(Cursor& in) {
    std::vector<bool> open;  // one bit per open container: whether it is an object
    do {
        const Kind kind = peek(in);
        if (kind == Kind::array || kind == Kind::object) {
            const bool object = kind == Kind::object;
            next(in);
            if (in.token != (object ? Token::end_object : Token::end_array)) {
                open.push_back(object);
                if (object)
                    if (auto key = member_key(in); !key) return key;
                continue;  // to its first value
            }
        } else if (kind == Kind::none) {
            return unexpected(in, "a value");
        }
        next(in);  // behind a scalar or an empty container
        // Close the containers that end here, up to the next value of one still open.
        while (!open.empty()) {
            const bool object = open.back();
            if (in.token == Token::value_separator) {
                next(in);
                if (object)
                    if (auto key = member_key(in); !key) return key;
                break;
            }
            if (auto end = expect(in, object ? Token::end_object : Token::end_array,
                                  object ? "',' or '}'" : "',' or ']'");
                !end)
                return end;
            open.pop_back();
        }
    } while (!open.empty());
    return {};
}

Result read_array(Cursor& in, const std::function<Result()>& read) {
    if (auto start = expect(in, Token::begin_array, "an array"); !start) return start;
    if (in.token != Token::end_array) {
        for (;;) {
            if (auto element = read(); !element) return element;
            if (in.token != Token::value_separator) break;
            next(in);
        }
    }
    return expect(in, Token::end_array, "',' or ']'");
}

Result read_object(Cursor& in, const std::function<Result(const std::string& key)>& read) {
    if (auto start = expect(in, Token::begin_object, "an object"); !start) return start;
    if (in.token != Token::end_object) {
        std::string key;  // one buffer for every key, and the lexer keeps its own
        for (;;) {
            if (in.token != Token::value_string) return unexpected(in, "a key");
            key.assign(in.lexer.get_string());
            next(in);
            if (auto colon = expect(in, Token::name_separator, "':'"); !colon) return colon;
            if (auto value = read(key); !value) return value;
            if (in.token != Token::value_separator) break;
            next(in);
        }
    }
    return expect(in, Token::end_object, "',' or '}'");
}

Result read_record(Cursor& in, std::span<const Key> keys,
                   const std::function<Result(std::size_t)>& read) {
    std::uint64_t seen = 0;  // one bit per key
    if (keys.size() > 64) return fail("a record of more than 64 keys");
    auto object = read_object(in, [&](const std::string& key) -> Result {
        std::size_t i = 0;
        while (i < keys.size() && keys[i].name != key) ++i;
        if (i == keys.size()) return skip(in);
        if (seen >> i & 1) return fail("duplicate field `" + key + "`");
        seen |= std::uint64_t{1} << i;
        if (auto value = read(i); !value) return fail("field `" + key + "`: " + value.error());
        return {};
    });
    if (!object) return object;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i].required && !(seen >> i & 1))
            return fail("missing field `" + std::string(keys[i].name) + "`");
    return {};
}

Result parse_record(std::string_view text, std::span<const Key> keys,
                    const std::function<Result(Cursor&, std::size_t)>& read) {
    return parse(text, [&](Cursor& in) {
        return read_record(in, keys, [&](std::size_t i) { return read(in, i); });
    });
}

}  // namespace json
