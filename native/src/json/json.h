// Strict JSON for every record the program reads, and the writing of a single string.
//
// A record is read straight from the text, value by value: its reader takes the values of the
// keys it defines and skips the others, and nothing of a skipped value is kept. So reading costs
// memory for the record it gives and the largest single string or number, never for the number
// of values or the depth of their nesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace json {

// A reading's place in the text: always at the next token. Made only by parse.
struct Cursor;

// Each reading step's outcome; the error is a diagnostic for developers, not for users.
using Result = std::expected<void, std::string>;

// Reads text as exactly one JSON value (RFC 8259, UTF-8), which read takes at the cursor:
// whitespace is space, tab, line feed and carriage return only, and nothing but whitespace may
// follow the value. A byte-order mark or a NUL byte anywhere fails.
Result parse(std::string_view text, const std::function<Result(Cursor&)>& read);

// ---- Reading the value at the cursor ------------------------------------------------------------
// Each reads one whole value and leaves the cursor behind it; a value of another JSON type, or
// text that is no value, fails.

enum class Kind { null, boolean, number, string, array, object, none };

// The type of the value at the cursor, without reading it; none where no value begins.
Kind peek(const Cursor& in);

// A string, escapes resolved.
Result read_string(Cursor& in, std::string& out);

// true or false.
Result read_bool(Cursor& in, bool& out);

// A number written as a plain integer (digits only: no sign, fraction or exponent) of at most
// 4294967295.
Result read_u32(Cursor& in, std::uint32_t& out);

// Any well-formed value, nested to any depth; numbers of any size are numbers.
Result skip(Cursor& in);

// An array: read takes each element in turn, at the cursor.
Result read_array(Cursor& in, const std::function<Result()>& read);

// An object: read(key) takes the value of each member at the cursor, in the order they stand,
// whatever its key and however often that key stands (escapes resolved).
Result read_object(Cursor& in, const std::function<Result(const std::string& key)>& read);

// A key of a record.
struct Key {
    std::string_view name;
    bool required = false;
};

// An object read as a record of at most 64 keys (more fail), compared exactly once escapes are
// resolved: read(i) takes the value of keys[i] at the cursor. A key not among them is skipped with its
// value, however often it stands. One of them standing twice fails with "duplicate field `KEY`",
// a required one that never stands with "missing field `KEY`".
Result read_record(Cursor& in, std::span<const Key> keys,
                   const std::function<Result(std::size_t)>& read);

// A text that is exactly one such record: read(in, i) takes the value of keys[i] at the cursor.
Result parse_record(std::string_view text, std::span<const Key> keys,
                    const std::function<Result(Cursor&, std::size_t)>& read);

// ---- Writing ------------------------------------------------------------------------------------
// Whole texts are dumped by nlohmann where they are made; these two serve a single string.

// Fails with the writer's own error text where writing s would: when s is not valid UTF-8.
std::expected<void, std::string> check_text(std::string_view s);

// s as a JSON string: `"` and `\` escaped, \b \t \n \f \r, other characters below U+0020 as
// \u00xx in lower case, everything else (the solidus, U+007F, non-ASCII) as it is. For a text known
// to be valid UTF-8 (every text read by parse is): an ill-formed sequence would be written as
// U+FFFD.
std::string quote(std::string_view s);

}  // namespace json
