// Strict JSON for every record the program reads, and the one string writer.
//
// Reading keeps every member of every object in order, repeats included, so a record reader can
// refuse a key it defines when it stands twice and skip the keys it does not define.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

struct Value;
using Member = std::pair<std::string, Value>;

struct Value {
    enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::uint64_t unsigned_integer = 0;  // a plain integer without a sign
    std::string string;
    std::vector<Value> array;
    std::vector<Member> object;

    Value() = default;
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;
    ~Value();  // iterative, so a deeply nested text cannot exhaust the stack
};

// Reads one JSON value (RFC 8259, UTF-8): whitespace is space, tab, line feed and carriage
// return only, and nothing but whitespace may follow the value. The error is a diagnostic for
// developers, not for users.
std::expected<Value, std::string> parse(std::string_view text);

// ---- Reading a record's fields ----------------------------------------------------------------
// Each looks a key up in an object value, exactly and case-sensitively. A key that stands twice
// fails with "duplicate field `KEY`", and a value of another JSON type fails.

// The object itself, or a failure when the value is not an object.
std::expected<const std::vector<Member>*, std::string> as_object(const Value& value,
                                                                 std::string_view what);

// The member's value, or nullptr when the key does not occur.
std::expected<const Value*, std::string> find(const std::vector<Member>& object,
                                              std::string_view key);

// A string field. Absent gives nothing; null fails unless null_is_absent.
std::expected<std::optional<std::string>, std::string> string_field(
    const std::vector<Member>& object, std::string_view key, bool null_is_absent = false);

// A string field that must occur.
std::expected<std::string, std::string> required_string(const std::vector<Member>& object,
                                                         std::string_view key);

// A boolean field; absent gives nothing.
std::expected<std::optional<bool>, std::string> bool_field(const std::vector<Member>& object,
                                                           std::string_view key);

// An object field that must occur.
std::expected<const std::vector<Member>*, std::string> required_object(
    const std::vector<Member>& object, std::string_view key);

// An unsigned 32-bit field that must occur: a plain integer, no sign, fraction or exponent.
std::expected<std::uint32_t, std::string> required_u32(const std::vector<Member>& object,
                                                       std::string_view key);

// ---- Writing ------------------------------------------------------------------------------------

// s as a JSON string: `"` and `\` escaped, \b \t \n \f \r, other characters below U+0020 as
// \u00xx in lower case, everything else (the solidus, U+007F, non-ASCII) as it is.
// Fails with the writer's own error text when s is not valid UTF-8.
std::expected<std::string, std::string> quote_checked(std::string_view s);

// The same for a text known to be valid UTF-8 (every text read by parse is); an ill-formed
// sequence would be written as U+FFFD.
std::string quote(std::string_view s);

}  // namespace json
