// The service's records read and written without any network.
#include <malloc.h>

#include <charconv>
#include <cstdio>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "api/api.h"
#include "api/calls.h"
#include "api/records.h"
#include "api/request.h"
#include "support/child.h"
#include "support/memory.h"

namespace {

using ziz::Server;

// write_server appends to the string it is given, so the servers are joined with commas inside
// brackets; no servers gives "[]".
std::string write_list(const std::vector<Server>& servers) {
    std::string out = "[";
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (i) out += ',';
        ziz::write_server(servers[i], out);
    }
    return out + "]";
}

TEST(ServerList, ReadsWhatTheServiceSends) {
    // Each case pairs a body with the servers it must yield, in order.
    struct Case {
        std::string_view body;
        std::vector<Server> servers;
    };
    const Case cases[] = {
        {"[]", {}},
        {" \r\n\t[] \r\n\t", {}},
        {R"([{"id":"a"}])", {{"a", "", "", ""}}},
        {R"([{"countryCode":"DE","city":"Berlin","name":"B 1","id":"de"}])",
         {{"de", "B 1", "Berlin", "DE"}}},
        {R"([{"id":""},{"id":""}])", {{"", "", "", ""}, {"", "", "", ""}}},  // nothing merged
        {R"([{"\u0069d":"x","ID":"y"}])", {{"x", "", "", ""}}},  // escaped key is the key
        {R"([{"id":"a","extra":{"n":[1,null,{"deep":true}]},"more":null,"num":-1.5e3}])",
         {{"a", "", "", ""}}},
        {R"([{"id":"a","x":1,"x":2}])", {{"a", "", "", ""}}},  // undefined keys may repeat
        {R"([{"id":"z\u00fc\u20ac\/","city":" Say \"hi\" "}])",
         {{"z\xC3\xBC\xE2\x82\xAC/", "", " Say \"hi\" ", ""}}},
        {"[{\"id\":\"1\"}]\n\n  ", {{"1", "", "", ""}}},
    };
    for (const auto& c : cases) {
        auto servers = ziz::parse_server_list(c.body);
        ASSERT_TRUE(servers.has_value()) << c.body << ": " << servers.error();
        EXPECT_EQ(*servers, c.servers) << c.body;
    }
}

// One missing, null, repeated or mistyped field, or one spot that is not JSON, refuses the whole
// list: among them a byte order mark, a form feed, a NUL after the list, a lone surrogate escape,
// an ill-formed UTF-8 byte, single quotes and a comment.
TEST(ServerList, RefusesTheWholeListForOneBadPart) {
    const std::string_view bodies[] = {
        "",
        "   ",
        "{}",
        R"({"error":"oops"})",
        "null",
        R"("[]")",
        R"([{"id":"a"},{"name":"no id"}])",
        R"([{"ID":"a"}])",
        R"([{"id":"a","id":"a"}])",
        R"([{"id":"a","name":null}])",
        R"([{"id":"a","city":7}])",
        R"([{"id":"a","countryCode":["DE"]}])",
        R"([{"id":null}])",
        R"([{"id":1}])",
        R"(["a"])",
        R"([{"id":"a","x":"unterminated}])",
        R"([{"id":"a","x":[1,]}])",
        R"([{"id":"a"},])",
        R"([{"id":"a"} {"id":"b"}])",
        R"([{"id":"a"})",
        "[][]",
        "[]x",
        std::string_view("[]\0", 3),
        "\xEF\xBB\xBF[]",
        "[]\f",
        R"([{"id":"\ud800"}])",
        "[{\"id\":\"\xFF\"}]",
        "[{'id':'a'}]",
        "[] // comment",
    };
    for (std::string_view body : bodies)
        EXPECT_FALSE(ziz::parse_server_list(body).has_value()) << body;
}

// Keys are written in the fixed order id, name, city, countryCode with no blanks, after whatever
// the string already held.
TEST(ServerList, WritesFourKeysCompactAndEscaped) {
    std::string out;
    ziz::write_server({"a", "", "", ""}, out);
    EXPECT_EQ(out, R"({"id":"a","name":"","city":"","countryCode":""})");

    out = "prefix";
    ziz::write_server({"\"\\/\x7F", "\b\t\n\f\r", std::string("\x01\x1F", 2), "\xC3\xBC"}, out);
    EXPECT_EQ(out, "prefix{\"id\":\"\\\"\\\\/\x7F\",\"name\":\"\\b\\t\\n\\f\\r\","
                   "\"city\":\"\\u0001\\u001f\",\"countryCode\":\"\xC3\xBC\"}");

    // An ill-formed byte, which no text written here holds, is replaced rather than thrown over.
    out.clear();
    ziz::write_server({"a\xFF", "", "", ""}, out);
    EXPECT_EQ(out, "{\"id\":\"a\xEF\xBF\xBD\",\"name\":\"\",\"city\":\"\",\"countryCode\":\"\"}");

    EXPECT_EQ(write_list({}), "[]");
    std::vector<Server> two{{"1", "n", "c", "DE"}, {"2", "", "Qu\"o", ""}};
    EXPECT_EQ(write_list(two),
              R"([{"id":"1","name":"n","city":"c","countryCode":"DE"},)"
              R"({"id":"2","name":"","city":"Qu\"o","countryCode":""}])");
    // What write_list produces reads back as the same servers, so writer and reader agree.
    EXPECT_EQ(ziz::parse_server_list(write_list(two)), two);
}

// Ids are kept as sent, the empty one and the repeated "a" included; as with servers, one bad
// element or a stray bracket after the list refuses it all.
TEST(DeviceList, ReadsIdsAndRefusesAnyBadElement) {
    auto devices = ziz::parse_device_list(R"([{"id":"a","name":"Desktop"},{"id":""},{"id":"a"}])");
    ASSERT_TRUE(devices.has_value());
    ASSERT_EQ(devices->size(), 3u);
    EXPECT_EQ((*devices)[0].id, "a");
    EXPECT_EQ((*devices)[1].id, "");
    for (std::string_view body : {"", "{}", R"([{"id":"a"},{"name":"x"}])", R"([{"id":null}])",
                                  R"([{"id":"a","id":"b"}])", "[]]"})
        EXPECT_FALSE(ziz::parse_device_list(body).has_value()) << body;
}

// Only the token matters: other keys are skipped and an empty token is still a token. A token that
// is null, a number, spelled in another case, repeated or missing fails the answer, as does
// anything but a single object.
TEST(AuthResp, ReadsTheTokenOnly) {
    struct Case {
        std::string_view body;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {R"({"token":"t1"})", "t1"},
        {R"({"user":{"id":3},"token":"t2","expires":null})", "t2"},
        {R"({"token":""})", ""},
        {R"({"token":null})", std::nullopt},
        {R"({"token":5})", std::nullopt},
        {R"({"Token":"t"})", std::nullopt},
        {R"({"token":"a","token":"a"})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([{"token":"t"}])", std::nullopt},
        {"", std::nullopt},
        {R"({"token":"t"}{})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto resp = ziz::parse_auth_resp(c.body);
        EXPECT_EQ(resp.has_value(), c.token.has_value()) << c.body;
        // The token is compared only when both sides hold one; a mismatch in presence is already
        // reported above.
        if (resp && c.token) {
            EXPECT_EQ(resp->token, *c.token) << c.body;
        }
    }
}

// A full answer laid out with newlines and indentation, so blanks between tokens must be accepted
// everywhere.
constexpr std::string_view full_provision = R"({
  "id": "dev-1",
  "wireguard": {
    "address": "10.0.0.2/32",
    "dns": "1.1.1.1",
    "peer": {
      "serverPublicKey": "spk",
      "presharedKey": "psk",
      "endpoint": "vpn.example:51820",
      "allowedIps": "0.0.0.0/0, ::/0",
      "persistentKeepalive": 25
    }
  }
})";

// A minimal complete answer with the keepalive text spliced in unquoted: "25" yields
// ..."persistentKeepalive":25}}}, while "\"25\"" puts a JSON string there.
std::string provision_with_keepalive(std::string_view keepalive) {
    return std::string(R"({"wireguard":{"address":"a","dns":"d","peer":{"serverPublicKey":"s",)"
                       R"("presharedKey":"p","endpoint":"e","allowedIps":"i","persistentKeepalive":)") +
           std::string(keepalive) + "}}}";
}

TEST(ProvisionResp, ReadsEveryField) {
    auto resp = ziz::parse_provision_resp(full_provision);
    ASSERT_TRUE(resp.has_value()) << resp.error();
    const ziz::Wg& wg = resp->wireguard;
    EXPECT_EQ(wg.address, "10.0.0.2/32");
    EXPECT_EQ(wg.dns, "1.1.1.1");
    EXPECT_EQ(wg.peer.serverPublicKey, "spk");
    EXPECT_EQ(wg.peer.presharedKey, "psk");
    EXPECT_EQ(wg.peer.endpoint, "vpn.example:51820");
    EXPECT_EQ(wg.peer.allowedIps, "0.0.0.0/0, ::/0");
    EXPECT_EQ(wg.peer.persistentKeepalive, 25u);

    // Other orders, extra keys at every level, escapes and empty strings.
    auto other = ziz::parse_provision_resp(
        R"({"x":[{"y":null}],"wireguard":{"peer":{"persistentKeepalive":0,"allowedIps":"",)"
        R"("endpoint":"h\/1","presharedKey":"","serverPublicKey":"\u00e9","k":{},"k":1},)"
        R"("extra":null,"dns":"","address":"A"},"wireguard2":true}  )"
        "\r\n");
    ASSERT_TRUE(other.has_value()) << other.error();
    EXPECT_EQ(other->wireguard.address, "A");
    EXPECT_EQ(other->wireguard.peer.endpoint, "h/1");
    EXPECT_EQ(other->wireguard.peer.serverPublicKey, "\xC3\xA9");
    EXPECT_EQ(other->wireguard.peer.presharedKey, "");
    EXPECT_EQ(other->wireguard.peer.persistentKeepalive, 0u);
}

// Only plain digits from 0 up to 4294967295 fit. One past that, any sign, a fraction or an
// exponent (even one worth 25), a string, null, true or an array refuses the whole answer.
TEST(ProvisionResp, KeepaliveIsAPlainU32) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"25", 25u},          {"0", 0u},           {"4294967295", 4294967295u},
        {"4294967296", {}},   {"-1", {}},          {"-0", {}},
        {"25.0", {}},         {"2.5e1", {}},       {"25e0", {}},
        {"\"25\"", {}},       {"null", {}},        {"true", {}},
        {"[25]", {}},         {"18446744073709551616", {}},
    };
    for (const auto& c : cases) {
        auto resp = ziz::parse_provision_resp(provision_with_keepalive(c.text));
        EXPECT_EQ(resp.has_value(), c.value.has_value()) << c.text;
        if (resp && c.value) {
            EXPECT_EQ(resp->wireguard.peer.persistentKeepalive, *c.value);
        }
    }
}

// Each body lacks a required field, holds one as null, repeated, mistyped or misnamed by case, or
// adds something after the object; a single malformed value under an unknown key ("x":[1,]) is
// enough.
TEST(ProvisionResp, RefusesMissingNullRepeatedOrMistypedFields) {
    const std::string bodies[] = {
        "",
        "null",
        "[]",
        "{}",
        R"({"wireguard":null})",
        R"({"wireguard":"x"})",
        R"({"wireguard":{"address":"a","dns":"d"}})",
        R"({"wireguard":{"address":"a","dns":"d","peer":[]}})",
        R"({"wireguard":{"address":"a","dns":"d","dns":"d","peer":{}}})",
        std::string(full_provision) + "{}",
        std::string(full_provision) + "x",
        std::string(full_provision) + std::string("\0", 1),
        R"({"wireguard":{"address":"a","dns":"d","peer":{"serverPublicKey":"s","endpoint":"e",)"
        R"("allowedIps":"i","persistentKeepalive":1}}})",  // no presharedKey
        R"({"wireguard":{"address":"a","dns":"d","peer":{"serverPublicKey":"s","presharedKey":null,)"
        R"("endpoint":"e","allowedIps":"i","persistentKeepalive":1}}})",
        R"({"wireguard":{"address":"a","dns":"d","peer":{"serverPublicKey":"s","presharedKey":"p",)"
        R"("endpoint":"e","allowedIps":["0.0.0.0/0"],"persistentKeepalive":1}}})",
        R"({"wireguard":{"address":"a","DNS":"d","peer":{"serverPublicKey":"s","presharedKey":"p",)"
        R"("endpoint":"e","allowedIps":"i","persistentKeepalive":1}}})",
        R"({"wireguard":{"address":"a","dns":"d","peer":{"serverPublicKey":"s","presharedKey":"p",)"
        R"("endpoint":"e","allowedIps":"i","persistentKeepalive":1,"x":[1,]}}})",
        R"({"wireguard":{"address":"a","dns":"d","peer":{"serverPublicKey":"s","presharedKey":"p",)"
        R"("endpoint":"e","allowedIps":"i","persistentKeepalive":1}},"wireguard":{}})",
    };
    for (const std::string& body : bodies)
        EXPECT_FALSE(ziz::parse_provision_resp(body).has_value()) << body;
}

// Each reader of a whole text, as a success or a failure.
using Reader = bool (*)(std::string_view);
// Each wrapper reduces a parser to success or failure so that one table can mix the readers.
bool reads_auth(std::string_view t) { return ziz::parse_auth_resp(t).has_value(); }
bool reads_servers(std::string_view t) { return ziz::parse_server_list(t).has_value(); }
bool reads_devices(std::string_view t) { return ziz::parse_device_list(t).has_value(); }
bool reads_provision(std::string_view t) { return ziz::parse_provision_resp(t).has_value(); }
bool reads_state(std::string_view t) { return ziz::parse_state(t).has_value(); }

// text with every '#' replaced by value.
std::string fill(std::string_view text, std::string_view value) {
    // For example fill("[#,#]", "1e400") gives "[1e400,1e400]".
    std::string out;
    for (char c : text) {
        if (c == '#') out += value;
        else out += c;
    }
    return out;
}

// The four string fields of a peer without persistentKeepalive; callers append that key
// themselves.
const std::string peer_fields = R"("serverPublicKey":"s","presharedKey":"p","endpoint":"e",)"
                                R"("allowedIps":"i")";

// Numbers that no double holds are still well-formed JSON: skipped under a key no record
// defines, at any depth, and refused by a field of the record by that field's own type.
TEST(Records, SkipNumbersBeyondADoubleAndRefuseThemInTheirFields) {
    // Each case is tried with every number below; ok tells whether the reader must accept the
    // filled text.
    struct Case {
        Reader reader;
        std::string text;  // '#' stands for the number
        bool ok;
    };
    // The text stops just before the keepalive value, so appending "#}}}" makes the number that
    // value.
    const std::string provision_around = R"({"wireguard":{"address":"a","dns":"d","peer":{)" +
                                         peer_fields + R"(,"persistentKeepalive":)";
    const Case cases[] = {
        {reads_auth, R"({"n":#,"token":"t"})", true},
        {reads_auth, R"({"token":"t","x":[#,{"y":[#]},#]})", true},
        {reads_auth, R"(#)", false},
        {reads_auth, R"({"token":#})", false},
        {reads_servers, R"([{"id":"a","n":#},{"x":{"y":#},"id":"b"}])", true},
        {reads_servers, R"([{"id":#}])", false},
        {reads_servers, R"([{"id":"a","city":#}])", false},
        {reads_servers, R"([#])", false},
        {reads_devices, R"([{"id":"a","n":[[#]]}])", true},
        {reads_devices, R"([{"id":#}])", false},
        {reads_provision, R"({"n":#,"wireguard":{"x":[#],"address":"a","dns":"d","peer":{)" +
                              peer_fields + R"(,"persistentKeepalive":25,"y":#}}})",
         true},
        {reads_provision, provision_around + "#}}}", false},
        {reads_provision, R"({"wireguard":{"address":#,"dns":"d","peer":{}}})", false},
        {reads_state, R"({"x":#,"token":"t","y":{"z":[#,#]}})", true},
        {reads_state, R"({"token":#})", false},
        {reads_state, R"({"connected":#})", false},
    };
    // Four hundred digits lie far above the largest finite double, and the exponents beside them
    // run past its range in either direction.
    const std::string digits(400, '7');
    const std::string numbers[] = {"1e400",    "-1e400", "1E+99999", "-0.5e-99999",
                                   "18446744073709551616", digits, "-" + digits + ".5e3"};
    for (const std::string& number : numbers) {
        for (const auto& c : cases) {
            std::string text = fill(c.text, number);
            EXPECT_EQ(c.reader(text), c.ok) << text;
        }
    }
}

// Numbers that break JSON's grammar are refused even under a key no record defines, since the text
// as a whole is then no JSON.
TEST(Records, RefuseMalformedNumbersUnderAnyKey) {
    const std::pair<Reader, std::string> texts[] = {
        {reads_auth, R"({"n":#,"token":"t"})"},
        {reads_auth, R"({"token":"t","x":[{"y":#}]})"},
        {reads_servers, R"([{"id":"a","n":#}])"},
        {reads_devices, R"([{"id":"a","n":[#]}])"},
        {reads_provision, R"({"n":#,"wireguard":{"address":"a","dns":"d","peer":{)" +
                              peer_fields + R"(,"persistentKeepalive":1}}})"},
        {reads_state, R"({"x":#})"},
    };
    for (const auto& [reader, text] : texts) {
        // Filling with "0" must succeed, so any failure below comes from the number alone.
        ASSERT_TRUE(reader(fill(text, "0"))) << text;  // the text is sound around the number
        for (std::string_view number : {"01", "-01", "1.", "-", "1e", "1e+", "1E-", ".5", "+1",
                                        "--1", "1.e5", "0x10", "1e400.5", "1.5.5", "Infinity",
                                        "NaN"}) {
            std::string filled = fill(text, number);
            EXPECT_FALSE(reader(filled)) << filled;
        }
    }
}

// ---- Memory ------------------------------------------------------------------------------------

constexpr std::size_t body_limit = 4 * 1024 * 1024;  // the largest body a response may have
// 100 MiB counted in KiB, the most a reading may add to the process's peak.
constexpr long bound_kib = 100 * 1024;

// head, then as many copies of item as fit (separated by sep), then tail: body_limit bytes at most.
std::string dense(std::string_view head, const std::function<std::string(std::size_t)>& item,
                  std::string_view sep, std::string_view tail) {
    std::string out(head);
    // Reserving the whole limit at once keeps the string from reallocating as it grows.
    out.reserve(body_limit);
    // Items are added until the next separator, item and tail together would pass body_limit; head
    // "[", item "0", sep "," and tail "]" give "[0,0,…,0]" of at most body_limit bytes.
    for (std::size_t i = 0;; ++i) {
        std::string next = (i ? std::string(sep) : std::string()) + item(i);
        if (out.size() + next.size() + tail.size() > body_limit) break;
        out += next;
    }
    return out + std::string(tail);
}

// A distinct short key for every number, none of them a key of a record.
std::string short_key(std::size_t i) {
    // Letters act as base-26 digits, least significant first: 0 gives "A", 25 gives "Z", 26 gives
    // "AB". The result is a whole member such as "AB":0.
    std::string key;
    do {
        key += static_cast<char>('A' + i % 26);
        i /= 26;
    } while (i);
    return "\"" + key + "\":0";
}

// How much the reading of text grows a process past what it held before, in KiB, or -1 when
// the reading fails. Measured in a child, whose peak belongs to this reading alone.
long reading_growth_kib(Reader reader, const std::string& text) {
    // The reading runs in a child through test::in_child, whose result text the parent turns back
    // into a number.
    const std::string out = test::in_child([&] {
        // Free memory already resident would hide what the reading takes; the peak starts anew
        // from what is left.
        malloc_trim(0);
        // The peak is reset just before reading, so the peak afterwards minus this level is what
        // the reading alone added.
        const long before = test::reset_peak_memory();
        const bool ok = reader(text);
        return std::to_string(ok ? test::peak_memory_kib() - before : -1);
    });
    long growth = -2;  // the child gave no number
    std::from_chars(out.data(), out.data() + out.size(), growth);
    return growth;
}

// Each shape fills the largest body allowed with what costs a reader most: many numbers, deep
// nesting, many distinct keys, one long string or many tiny records. Each reading must succeed and
// add at most bound_kib.
TEST(Records, ReadingTheLargestBodyStaysWithinItsMemoryBound) {
    const auto zero = [](std::size_t) { return std::string("0"); };
    const auto server = [](std::size_t) { return std::string(R"({"id":""})"); };
    // 2097088 opening and as many closing brackets make 4194176 bytes, leaving room within
    // body_limit for the wrapper around them.
    const std::size_t depth = body_limit / 2 - 64;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    struct Case {
        std::string_view shape;
        Reader reader;
        std::string text;
    };
    const Case cases[] = {
        {"numbers under a skipped key", reads_auth,
         dense(R"({"token":"t","x":[)", zero, ",", "]}")},
        {"deep nesting under a skipped key", reads_auth,
         R"({"token":"t","x":)" + deep + "}"},
        {"short keys under a skipped key", reads_auth,
         dense(R"({"token":"t","x":{)", short_key, ",", "}}")},
        {"short keys in a listed record", reads_servers,
         dense(R"([{"id":"",)", short_key, ",", "}]")},
        {"one long string in a field", reads_auth,
         R"({"token":")" + std::string(body_limit - 16, 'x') + R"("})"},
        {"shortest servers", reads_servers, dense("[", server, ",", "]")},
        {"shortest devices", reads_devices, dense("[", server, ",", "]")},
        {"numbers in a provisioning answer", reads_provision,
         dense(R"({"wireguard":{"address":"a","dns":"d","peer":{)" + peer_fields +
                   R"(,"persistentKeepalive":1}},"x":[)",
               zero, ",", "]}")},
        {"numbers in the state", reads_state, dense(R"({"x":[)", zero, ",", "]}")},
        {"deep nesting in the state", reads_state, R"({"x":)" + deep + "}"},
        {"short keys in the state", reads_state, dense("{", short_key, ",", "}")},
    };
    for (const auto& c : cases) {
        // Guards that each shape really fits within the limit a response may have.
        ASSERT_LE(c.text.size(), body_limit);
        long growth = reading_growth_kib(c.reader, c.text);
        // Printed so the actual growth of each shape can be compared against the bound.
        std::printf("%-36s %7.1f MiB\n", std::string(c.shape).c_str(), growth / 1024.0);
        // Zero or more means the child read the text and reported; -1 (failed reading) and -2 (no
        // number) fail here.
        EXPECT_GE(growth, 0) << c.shape;
        EXPECT_LE(growth, bound_kib) << c.shape;
    }
}

// Keys come in the order shown with no blanks; the quote and the newline are escaped, while blanks
// inside values are kept.
TEST(RequestBodies, AreCompactInTheirOrder) {
    EXPECT_EQ(ziz::auth_req("anon-1@x", "p\"w"), R"({"email":"anon-1@x","password":"p\"w"})");
    EXPECT_EQ(ziz::provision_req(" key= ", "de\n1"),
              R"({"name":"Desktop","publicKey":" key= ","serverId":"de\n1"})");
}

// Only ASCII letters, digits and "-._~" stay; every other byte, NUL and bytes above 0x7F included,
// becomes %XX in upper-case hex, and ".." is returned as it is.
TEST(PathSegment, EncodesAllButUnreservedBytesInUpperCase) {
    struct Case {
        std::string_view text;
        std::string_view encoded;
    };
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a/b?c#d e", "a%2Fb%3Fc%23d%20e"},
        {"%+:@!*'()\xC3\xA9\xFF", "%25%2B%3A%40%21%2A%27%28%29%C3%A9%FF"},
        {std::string_view("\0\x7F", 2), "%00%7F"},
        {"..", ".."},
        {std::string_view("abc", 0), ""},  // an empty view into a longer text
    };
    for (const auto& c : cases) {
        auto encoded = ziz::encode_path_segment(c.text);
        ASSERT_TRUE(encoded.has_value()) << c.text << ": " << encoded.error();
        EXPECT_EQ(*encoded, c.encoded) << c.text;
    }
}

// Codes in the table give their phrase; any other code, inside a status class or not, gives an
// empty view.
TEST(ReasonPhrase, CoversTheListAndNothingElse) {
    struct Case {
        std::uint16_t code;
        std::string_view phrase;
    };
    const Case cases[] = {
        {100, "Continue"}, {103, "Early Hints"}, {200, "OK"},
        {203, "Non Authoritative Information"}, {207, "Multi-Status"}, {226, "IM Used"},
        {305, "Use Proxy"}, {308, "Permanent Redirect"}, {404, "Not Found"},
        {413, "Payload Too Large"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
        {451, "Unavailable For Legal Reasons"}, {502, "Bad Gateway"},
        {511, "Network Authentication Required"},
        {0, ""}, {99, ""}, {104, ""}, {209, ""}, {306, ""}, {419, ""}, {427, ""}, {430, ""},
        {509, ""}, {512, ""}, {599, ""}, {999, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ziz::reason_phrase(c.code), c.phrase) << c.code;
    // A slip in the table shows as a phrase given twice or to a code no class has.
    std::set<std::string_view> seen;
    // Every code from 0 to 999 is checked: a phrase may belong only to a code from 100 to 599, and
    // no phrase to two codes.
    for (int code = 0; code < 1000; ++code) {
        std::string_view phrase = ziz::reason_phrase(code);
        if (phrase.empty()) continue;
        EXPECT_TRUE(code >= 100 && code < 600) << code;
        EXPECT_TRUE(seen.insert(phrase).second) << code << " " << phrase;
    }
}

}  // namespace
