/*
 * Tests the json reader: which texts parse at all under skip, how numbers of any length and very
 * deep nesting are taken, which value each typed reader accepts, how records match keys and report
 * missing or repeated fields, how arrays are read one element per call, and how quote escapes a
 * string. Each test drives json::parse with a callback that reads from the Cursor it is handed.
 * Trailing text after a valid value fails the parse, as the cases with "{} {}" and a record
 * followed by "{}" show. Failures come back as an expected holding a message, which several tests
 * compare word for word.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace {

// Skip is the callback, so only the text's well-formedness decides the result and no value is
// kept.
json::Result skip_all(std::string_view text) { return json::parse(text, json::skip); }

// Each case pairs a text with whether the whole of it must parse. The failing cases cover empty
// input, a byte-order mark, a NUL byte, form feed as whitespace, trailing content, stray or
// missing commas, non-string keys, comments, bad string contents and truncated or miscased
// literals.
TEST(JsonParse, AcceptsStrictTextOnly) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"{}", true},
        {" \t\r\n{} \t\r\n", true},
        {"[1, {\"a\": [null, true, -1.5e3]}]", true},
        {R"({"a":{},"b":[],"c":[[],{}],"d":"","e":false})", true},
        {"7", true},
        {"\"x\"", true},
        {"", false},
        {"  ", false},
        {"\xEF\xBB\xBF{}", false},                 // byte-order mark
        {"\xEF\xBB{}", false},
        {std::string("{}\0", 3), false},           // NUL after the value
        {std::string("{\"a\":\"\0\"}", 9), false},
        {"\f{}", false},                           // form feed is no whitespace
        {"{}\f", false},
        {"{} {}", false},
        {"{}x", false},
        {"[1,]", false},
        {"[,1]", false},
        {"[1 2]", false},
        {"{\"a\":1,}", false},
        {"{,\"a\":1}", false},
        {"{\"a\" 1}", false},
        {"{\"a\":}", false},
        {"{\"a\"}", false},
        {"{1:1}", false},
        {"{'a':1}", false},
        {"[}", false},
        {"{]", false},
        {"[[]", false},
        {"[]]", false},
        {"/* c */ {}", false},
        {"{\"a\":\"\x01\"}", false},              // raw control character
        {"{\"a\":\"\\ud800\"}", false},           // lone surrogate
        {"{\"a\":\"\\x41\"}", false},             // no such escape
        {"{\"a\":\"\xC3\"}", false},              // cut-short UTF-8
        {"{\"a\":\"\xFF\"}", false},
        {"{\"a\":\"\xED\xA0\x80\"}", false},      // an encoded surrogate
        {"tru", false},
        {"nul", false},
        {"True", false},
    };
    for (const auto& c : cases) EXPECT_EQ(skip_all(c.text).has_value(), c.ok) << c.text;
}

// Numbers are checked only for their grammar. Exponents and digit runs far past any double's or
// 64-bit integer's range must parse, while leading zeros, a missing fraction or exponent digit, a
// leading plus or dot, hex and the non-finite names must not.
TEST(JsonParse, TakesNumbersOfAnySizeButOnlyWellFormedOnes) {
    const std::string digits(400, '9');
    for (std::string text : {"1e400", "-1e400", "1E+99999", "-0.5e-99999", "1e-400", "0", "-0",
                             "18446744073709551616", "4.9e-324"}) {
        // Each number is tried alone and inside an array and an object, so the number reader has
        // to stop cleanly at a comma or closing bracket as well as at the end of the text.
        EXPECT_TRUE(skip_all(text)) << text;
        EXPECT_TRUE(skip_all("[" + text + ",{\"a\":[" + text + "]}]")) << text;
    }
    EXPECT_TRUE(skip_all(digits));
    // A sign, an integer part, a fraction and an exponent of 400 digits each, which must all parse
    // as one number.
    EXPECT_TRUE(skip_all("-" + digits + "." + digits + "e" + digits));
    for (std::string text : {"01", "-01", "00", "1.", "-", "1e", "1e+", "1E-", ".5", "+1", "--1",
                             "1.e5", "0x10", "1e400.5", "1.5.5", "1e5e5", "Infinity", "NaN", "-",
                             "1-"}) {
        // Wrapping a bad number in an array and an object shows the refusal does not depend on the
        // number ending the text.
        EXPECT_FALSE(skip_all(text)) << text;
        EXPECT_FALSE(skip_all("[" + text + "]")) << text;
        EXPECT_FALSE(skip_all("{\"a\":" + text + "}")) << text;
    }
}

// The depth of two million levels is chosen to exhaust the call stack of a reader that recurses
// once per level; skip is expected to finish for both matched and mismatched texts.
TEST(JsonParse, SkipsDeepNestingWithoutExhaustingTheStack) {
    const std::size_t depth = 2'000'000;
    EXPECT_TRUE(skip_all(std::string(depth, '[') + std::string(depth, ']')));
    std::string objects;
    // Each repeat opens an object and an array, so 250000 repeats give 500000 levels of
    // alternating braces and brackets, and the second loop closes them in reverse order.
    for (std::size_t i = 0; i < depth / 8; ++i) objects += "{\"a\":[";
    for (std::size_t i = 0; i < depth / 8; ++i) objects += "]}";
    EXPECT_TRUE(skip_all(objects));
    // A wrong closing bracket deep inside still fails.
    EXPECT_FALSE(skip_all(std::string(depth, '[') + "}" + std::string(depth - 1, ']')));
    // One closing bracket too few: the text ends with a level still open, so it must fail even
    // though every bracket seen so far matched.
    EXPECT_FALSE(skip_all(std::string(depth, '[') + std::string(depth - 1, ']')));
}

// The value at the cursor read by each reader: its value, or nothing when it fails.
struct Read {
    std::optional<std::string> string;
    std::optional<bool> boolean;
    std::optional<std::uint32_t> u32;
    json::Kind kind;
};

// Parses the same text four times, once per reader, so one reader's failure cannot affect what the
// others see; a result is stored only when the whole parse succeeds.
Read read_each(std::string_view text) {
    Read out{};
    std::string s;
    // On failure out.string stays empty even if read_string had already written into s.
    if (json::parse(text, [&](json::Cursor& in) { return json::read_string(in, s); })) out.string = s;
    bool b = false;
    if (json::parse(text, [&](json::Cursor& in) { return json::read_bool(in, b); })) out.boolean = b;
    std::uint32_t u = 0;
    if (json::parse(text, [&](json::Cursor& in) { return json::read_u32(in, u); })) out.u32 = u;
    (void)json::parse(text, [&](json::Cursor& in) {
        out.kind = json::peek(in);
        return json::skip(in);
    });
    return out;
}

// Each case lists what every reader must yield for one text: a value where it accepts, an empty
// optional where it refuses. read_u32 takes only plain non-negative integers up to 4294967295,
// refusing -0, any fraction or exponent even when the value is whole, and 4294967296 just past the
// range.
TEST(JsonValues, EachReaderTakesExactlyItsType) {
    using json::Kind;
    struct Case {
        std::string_view text;
        std::optional<std::string> string;
        std::optional<bool> boolean;
        std::optional<std::uint32_t> u32;
        Kind kind;
    };
    const Case cases[] = {
        {R"("x")", "x", {}, {}, Kind::string},
        {R"("")", "", {}, {}, Kind::string},
        {R"("\u0069\/\"\\\n\u00e9\ud83d\ude00")", "i/\"\\\n\xC3\xA9\xF0\x9F\x98\x80", {}, {},
         Kind::string},
        {R"("25")", "25", {}, {}, Kind::string},
        {"true", {}, true, {}, Kind::boolean},
        {"false", {}, false, {}, Kind::boolean},
        {"null", {}, {}, {}, Kind::null},
        {"0", {}, {}, 0u, Kind::number},
        {"25", {}, {}, 25u, Kind::number},
        {"4294967295", {}, {}, 4294967295u, Kind::number},
        {"4294967296", {}, {}, {}, Kind::number},
        {"18446744073709551616", {}, {}, {}, Kind::number},
        {"1e400", {}, {}, {}, Kind::number},
        {"-1", {}, {}, {}, Kind::number},
        {"-0", {}, {}, {}, Kind::number},
        {"25.0", {}, {}, {}, Kind::number},
        {"2.5e1", {}, {}, {}, Kind::number},
        {"25e0", {}, {}, {}, Kind::number},
        {"[25]", {}, {}, {}, Kind::array},
        {R"({"a":"x"})", {}, {}, {}, Kind::object},
    };
    for (const auto& c : cases) {
        Read r = read_each(c.text);
        EXPECT_EQ(r.string, c.string) << c.text;
        EXPECT_EQ(r.boolean, c.boolean) << c.text;
        EXPECT_EQ(r.u32, c.u32) << c.text;
        EXPECT_EQ(r.kind, c.kind) << c.text;
    }
    Read none{};
    (void)json::parse("]", [&](json::Cursor& in) {
        none.kind = json::peek(in);
        return json::skip(in);
    });
    EXPECT_EQ(none.kind, json::Kind::none);
}

// A record of two keys, "s" required and "n" optional, read from text: its fields by key, or
// the reading's error.
std::expected<std::map<std::string, std::string>, std::string> read_test_record(
    std::string_view text) {
    // Key s is marked required and n is not; read_record passes the callback the index of each
    // matched key in this array, and the index picks the map entry to fill.
    static constexpr json::Key keys[] = {{"s", true}, {"n"}};
    std::map<std::string, std::string> fields;
    auto read = json::parse(text, [&](json::Cursor& in) {
        return json::read_record(in, keys, [&](std::size_t i) {
            return json::read_string(in, fields[std::string(keys[i].name)]);
        });
    });
    // The error text from read_record, including the field prefix checked below, is passed through
    // unchanged.
    if (!read) return std::unexpected(read.error());
    return fields;
}

// Keys match after escapes are resolved and otherwise byte for byte; unknown keys are skipped even
// when repeated or holding a nested object with its own s, since only top-level keys count. A
// repeated known key or an absent required one fails with a message naming that key.
TEST(JsonRecord, TakesItsKeysOnceAndSkipsTheRest) {
    using Fields = std::map<std::string, std::string>;
    struct Case {
        std::string_view text;
        std::expected<Fields, std::string> result;
    };
    const Case cases[] = {
        {R"({"s":"x"})", Fields{{"s", "x"}}},
        {R"({"n":"2","s":"1"})", Fields{{"s", "1"}, {"n", "2"}}},
        {R"({"\u0073":"x"})", Fields{{"s", "x"}}},  // escapes in keys are resolved
        {R"({"a":1,"a":[2],"s":"x","b":{"s":5,"s":6}})", Fields{{"s", "x"}}},
        {R"({"S":"x","s ":"y","s":"z"})", Fields{{"s", "z"}}},  // compared exactly
        {R"({"s":"x","s":"x"})", std::unexpected("duplicate field `s`")},
        {R"({"s":"x","n":"1","n":"2"})", std::unexpected("duplicate field `n`")},
        {R"({"n":"1"})", std::unexpected("missing field `s`")},
        {R"({})", std::unexpected("missing field `s`")},
    };
    for (const auto& c : cases) EXPECT_EQ(read_test_record(c.text), c.result) << c.text;

    // These fail for a wrong field type, bad syntax inside a skipped value, a trailing comma, a
    // record that is no object, or text after the record.
    for (std::string_view text : {R"({"s":null})", R"({"s":1})", R"({"s":["x"]})",
                                  R"({"s":"x","a":[1,]})", R"({"s":"x",})", R"([{"s":"x"}])",
                                  R"("s")", R"({"s":"x"}{})", R"({"s":"x"}])"}) {
        EXPECT_FALSE(read_test_record(text)) << text;
    }
    // A field's failure names the field.
    EXPECT_EQ(read_test_record(R"({"s":1})").error().find("field `s`: "), 0u);
}

// Sixty-five keys are built so that the first 64, and then all 65, can be offered; the text names
// k63, the last key within the limit.
TEST(JsonRecord, RefusesMoreKeysThanItCanMark) {
    std::vector<std::string> names;
    for (int i = 0; i < 65; ++i) names.push_back("k" + std::to_string(i));
    std::vector<json::Key> keys;
    for (const auto& name : names) keys.push_back({name});
    auto read = [&](std::size_t count) {
        // parse_record gets a span over the first count keys, and its callback skips every value.
        return json::parse_record(R"({"k63":true})", std::span(keys).first(count),
                                  [](json::Cursor& in, std::size_t) { return json::skip(in); });
    };
    EXPECT_TRUE(read(64));
    // Only the number of keys differs between the two calls, so this error comes from the key
    // count alone.
    EXPECT_EQ(read(65), std::unexpected("a record of more than 64 keys"));
}

// read_array calls its element callback once per element, and the callback appends a fresh string
// before reading into it.
TEST(JsonArray, ReadsEachElementInTurn) {
    auto strings = [](std::string_view text) -> std::expected<std::vector<std::string>, std::string> {
        std::vector<std::string> out;
        auto read = json::parse(text, [&](json::Cursor& in) {
            return json::read_array(in, [&] { return json::read_string(in, out.emplace_back()); });
        });
        if (!read) return std::unexpected(read.error());
        return out;
    };
    EXPECT_EQ(strings("[]").value(), std::vector<std::string>{});
    EXPECT_EQ(strings(R"([ "a" , "b","" ])").value(), (std::vector<std::string>{"a", "b", ""}));
    // These fail for a non-array, a missing or trailing comma, an unclosed array, an extra
    // bracket, a number element, or a nested array that the string reader refuses.
    for (std::string_view text : {"", "{}", "\"a\"", R"(["a",])", R"(["a" "b"])", R"(["a")",
                                  R"(["a",1])", R"(["a"]])", R"([["a"]])"})
        EXPECT_FALSE(strings(text)) << text;
}

TEST(JsonQuote, EscapesExactlyTheFixedSet) {
    EXPECT_EQ(json::quote("a\"\\\b\t\n\f\r\x01\x1f/\x7f\xC3\xA9"),
              "\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xC3\xA9\"");
    EXPECT_EQ(json::quote(""), "\"\"");
    EXPECT_TRUE(json::check_text("\xC3\xA9\x7f"));
    auto bad = json::check_text("a\xFF");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "[json.exception.type_error.316] invalid UTF-8 byte at index 1: 0xFF");
}

}  // namespace
