#include "json.h"

#include <gtest/gtest.h>

namespace {

using Kind = json::Value::Kind;

TEST(JsonParse, AcceptsStrictTextOnly) {
    struct Case {
        std::string_view text;
        bool ok;
    };
    const Case cases[] = {
        {"{}", true},
        {" \t\r\n{} \t\r\n", true},
        {"[1, {\"a\": [null, true, -1.5e3]}]", true},
        {"", false},
        {"  ", false},
        {"\xEF\xBB\xBF{}", false},                 // byte-order mark
        {std::string_view("{}\0", 3), false},      // NUL after the value
        {std::string_view("{\"a\":\"\0\"}", 9), false},
        {"\f{}", false},                           // form feed is no whitespace
        {"{}\f", false},
        {"{} {}", false},
        {"{}x", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"{'a':1}", false},
        {"/* c */ {}", false},
        {"{\"a\":\"\x01\"}", false},              // raw control character
        {"{\"a\":\"\\ud800\"}", false},           // lone surrogate
        {"{\"a\":\"\xC3\"}", false},              // cut-short UTF-8
        {"{\"a\":\"\xFF\"}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(json::parse(c.text).has_value(), c.ok) << c.text;
}

TEST(JsonParse, KeepsRepeatedKeysAndNumberKinds) {
    auto v = json::parse(R"({"a":1,"a":2,"n":-0,"f":25.0,"e":2.5e1,"u":4294967295,"\u0069d":"x"})");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->kind, Kind::object);
    const auto& o = v->object;
    ASSERT_EQ(o.size(), 7u);
    EXPECT_EQ(o[0].first, "a");
    EXPECT_EQ(o[1].first, "a");
    EXPECT_EQ(o[2].second.kind, Kind::integer);
    EXPECT_EQ(o[3].second.kind, Kind::floating);
    EXPECT_EQ(o[4].second.kind, Kind::floating);
    EXPECT_EQ(o[5].second.kind, Kind::unsigned_integer);
    EXPECT_EQ(o[6].first, "id");  // escapes in keys are resolved
}

TEST(JsonParse, SurvivesDeepNesting) {
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_TRUE(json::parse(deep));
}

TEST(JsonFields, RefuseRepeatsAndWrongTypes) {
    auto v = json::parse(R"({"s":"x","d":"1","d":"1","n":null,"i":7,"b":true,"o":{},"big":4294967296})");
    ASSERT_TRUE(v);
    const auto& o = v->object;
    EXPECT_EQ(json::required_string(o, "s").value(), "x");
    EXPECT_EQ(json::required_string(o, "d").error(), "duplicate field `d`");
    EXPECT_FALSE(json::required_string(o, "missing"));
    EXPECT_FALSE(json::string_field(o, "missing").value());
    EXPECT_FALSE(json::string_field(o, "n"));
    EXPECT_FALSE(json::string_field(o, "n", true).value());
    EXPECT_FALSE(json::string_field(o, "i"));
    EXPECT_FALSE(json::string_field(o, "S").value());  // keys are case-sensitive
    EXPECT_EQ(json::bool_field(o, "b").value(), true);
    EXPECT_FALSE(json::bool_field(o, "s"));
    EXPECT_EQ(json::required_u32(o, "i").value(), 7u);
    EXPECT_FALSE(json::required_u32(o, "big"));
    EXPECT_FALSE(json::required_u32(o, "s"));
    EXPECT_TRUE(json::required_object(o, "o"));
    EXPECT_FALSE(json::required_object(o, "s"));
}

TEST(JsonQuote, EscapesExactlyTheFixedSet) {
    EXPECT_EQ(json::quote("a\"\\\b\t\n\f\r\x01\x1f/\x7f\xC3\xA9"),
              "\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xC3\xA9\"");
    EXPECT_EQ(json::quote(""), "\"\"");
    EXPECT_EQ(json::quote_checked("\xC3\xA9").value(), "\"\xC3\xA9\"");
    auto bad = json::quote_checked("a\xFF");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("invalid UTF-8"), std::string::npos);
}

}  // namespace
