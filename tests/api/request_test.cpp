// Every message of the request layer, produced for real against the fake service or a closed
// port, and what the requests carry.
#include <httplib.h>
#include <gtest/gtest.h>

#include <functional>

#include "api/api.h"
#include "api/request.h"
#include "api/session.h"
#include "fake_service/fake_service.h"
#include "support/environment.h"
#include "support/http_server.h"
#include "support/memory.h"
#include "support/raw_server.h"
#include "support/request_limits.h"

namespace {

using namespace std::chrono_literals;

// "success" for a result holding a value, its error text otherwise, so one table can give both
// outcomes as strings.
std::string outcome(const auto& result) { return result ? "success" : result.error(); }

class RequestTest : public ::testing::Test {
protected:
    // Every call reads VPN_API_URL anew, so setting it before each test sends the requests to this
    // fixture's fake.
    void SetUp() override { env.set("VPN_API_URL", service.base_url()); }

    // The full URL of a path on the fake, as messages show it.
    std::string url(const std::string& path) const { return service.base_url() + path; }
    // Expects fetch_servers to fail and returns its message; an unexpected success returns "", so
    // the comparison that follows fails as well.
    std::string servers_message() {
        auto servers = ziz::fetch_servers("tok");
        EXPECT_FALSE(servers.has_value());
        return servers ? "" : servers.error();
    }

    test::Environment env;
    fake::FakeService service;
};

// A failure answer whose body is one JSON object with a non-empty string "error" gives that string
// verbatim, blanks kept, escapes decoded and an ill-formed byte replaced. Any other body gives the
// status with its reason phrase, or "<unknown status code>" for a code outside the table.
TEST_F(RequestTest, FailureAnswersBecomeTheServicesTextOrTheStatus) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {404, R"({"error":"unknown server"})", "unknown server"},
        {404, R"({"error":"  spaced out  "})", "  spaced out  "},
        {404, " \n{\"code\":1,\"error\":\"x\\u00e9\"}\r\n", "x\xC3\xA9"},
        {400, "{\"error\":\"bad \xFF byte\"}", "bad \xEF\xBF\xBD byte"},
        {404, R"({"error":""})", "Request failed (404 Not Found)"},
        {404, R"({"error":5})", "Request failed (404 Not Found)"},
        {404, R"({"error":null})", "Request failed (404 Not Found)"},
        {404, R"({"message":"x"})", "Request failed (404 Not Found)"},
        // Numbers no double holds are well-formed JSON beside the text, and no text in its place.
        {404, R"({"code":1e400,"error":"x"})", "x"},
        {404, R"({"error":"x","limits":[-1E+99999,{"n":)" + std::string(400, '9') + "}]}", "x"},
        {404, R"({"error":1e400})", "Request failed (404 Not Found)"},
        {404, R"({"code":1e,"error":"x"})", "Request failed (404 Not Found)"},
        {404, "", "Request failed (404 Not Found)"},
        {502, "<html><body>Bad gateway</body></html>", "Request failed (502 Bad Gateway)"},
        {502, R"([{"error":"x"}])", "Request failed (502 Bad Gateway)"},
        {502, R"({"error":"x"} trailing)", "Request failed (502 Bad Gateway)"},
        {502, R"("error")", "Request failed (502 Bad Gateway)"},
        {599, "", "Request failed (599 <unknown status code>)"},
        {418, "", "Request failed (418 I'm a teapot)"},
        {304, "", "Request failed (304 Not Modified)"},
        {401, R"({"error":"unauthorized"})", "unauthorized"},
        // A member standing twice: the last one counts, as for any JSON parser.
        {404, R"({"error":"a","error":"b"})", "b"},
        {404, R"({"error":5,"error":"b"})", "b"},
        {404, R"({"error":"a","error":5})", "Request failed (404 Not Found)"},
        {404, R"({"error":"a","error":""})", "Request failed (404 Not Found)"},
    };
    for (const auto& c : cases) {
        // Each case replaces the rule for GET /servers, and the fake answers with it until the
        // next one.
        service.set_rule("GET /servers", {.status = c.status, .body = c.body});
        EXPECT_EQ(servers_message(), c.message) << c.status << " " << c.body;
    }
}

// A 2xx whose body is no server list fails decoding; so does a 204, whose empty body is no JSON
// text.
TEST_F(RequestTest, UnreadableSuccessBodiesFailDecoding) {
    for (std::string body : {"", "{}", R"({"error":"x"})", "[{\"id\":1}]", "[] []"}) {
        service.set_rule("GET /servers", {.status = 200, .body = body});
        EXPECT_EQ(servers_message(), "error decoding response body") << body;
    }
    service.set_rule("GET /servers", {.status = 204});
    EXPECT_EQ(servers_message(), "error decoding response body");
}

TEST_F(RequestTest, ABodyThatNeverEndsFailsWithinItsOwnLimit) {
    // Only 300 ms are left for a body here, so the stalled bodies below are given up quickly.
    test::ShortLimits limits(10s, 300ms);
    service.set_rule("GET /servers", {.status = 200, .body = "[", .stall_body = true});
    EXPECT_EQ(servers_message(), "error decoding response body");
    // A failure answer whose body cannot be read counts as one without a body.
    service.set_rule("GET /servers",
                     {.status = 500, .body = R"({"error":"x")", .stall_body = true});
    EXPECT_EQ(servers_message(), "Request failed (500 Internal Server Error)");
}

// Blanks pad a JSON text to the given size.
std::string padded(const std::string& head, const std::string& tail, std::size_t size) {
    // size must be at least the length of head and tail together; padded("[", "]", 5) gives "[
    // ]".
    return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

// 4 MiB, that is 4194304 bytes.
constexpr std::size_t body_limit = 4 * 1024 * 1024;

// A body of exactly body_limit bytes is read; one byte more makes a success undecodable and turns
// a failure into its bare status line.
TEST_F(RequestTest, BodiesAreReadUpToFourMebibytes) {
    struct Case {
        int status;
        std::string body;
        std::string outcome;
    };
    const Case cases[] = {
        {200, padded("[", "]", body_limit), "success"},
        {200, padded("[", "]", body_limit + 1), "error decoding response body"},
        {500, padded(R"({"error":"big")", "}", body_limit), "big"},
        // Too long to read counts as no body at all.
        {500, padded(R"({"error":"big")", "}", body_limit + 1),
         "Request failed (500 Internal Server Error)"},
    };
    for (const auto& c : cases) {
        service.set_rule("GET /servers", {.status = c.status, .body = c.body});
        EXPECT_EQ(outcome(ziz::fetch_servers("tok")), c.outcome)
            << c.status << " " << c.body.size();
    }
}

// The list of exactly the limit is read and dev-1 deleted; the one a byte longer counts as empty,
// so the second call deletes nothing yet succeeds, leaving GET, DELETE and GET in the log.
TEST_F(RequestTest, ADeviceListTooLongToReadCountsAsEmpty) {
    const std::string token = service.add_account("a@b", "p");
    service.add_device(token, "dev-1");
    for (std::size_t size : {body_limit, body_limit + 1}) {
        service.set_rule("GET /devices",
                         {.status = 200, .body = padded(R"([{"id":"dev-1"})", "]", size)});
        EXPECT_TRUE(ziz::delete_all_devices(token).has_value());
    }
    auto log = service.log();
    ASSERT_EQ(log.size(), 3u);  // one deletion, after the list of exactly the limit
    EXPECT_EQ(log[1].method + " " + log[1].path, "DELETE /devices/dev-1");
    EXPECT_EQ(log[2].path, "/devices");
}

// Each endpoint sends its head, then bytes without end. Reading must stop at the length limit,
// well before body_wait, and without adding 64 MiB to the peak; for the device list that means an
// empty list, success and no deletion.
TEST_F(RequestTest, AnEndlessBodyIsGivenUpAtTheLimitAtOnce) {
    // Far more than reading 4 MiB takes; without a limit on its length, only this wait would end
    // an endless body.
    const auto body_wait = 5s;
    test::ShortLimits limits(10s, body_wait);
    const std::string token = service.add_account("a@b", "p");
    service.add_device(token, "dev-1");
    struct Case {
        std::string endpoint;
        int status;
        std::string head;
        std::function<std::string()> call;
        std::string outcome;
    };
    const Case cases[] = {
        {"POST /auth/register", 200, R"({"token":)",
         [] { return outcome(ziz::auth_request("/auth/register", "a@b", "p")); },
         "error decoding response body"},
        {"GET /servers", 503, R"({"error":"busy")",
         [] { return outcome(ziz::fetch_servers("tok")); },
         "Request failed (503 Service Unavailable)"},
        {"POST /devices", 200, "{", [] { return outcome(ziz::provision_device("tok", "k", "s")); },
         "error decoding response body"},
        {"GET /devices", 200, R"([{"id":"dev-1"})",
         [&token] { return outcome(ziz::delete_all_devices(token)); }, "success"},
    };
    for (const auto& c : cases) {
        service.set_rule(c.endpoint, {.status = c.status, .body = c.head, .endless_body = true});
        // The peak is reset before each call, so the growth measured belongs to that call alone.
        const long before = test::reset_peak_memory();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.call(), c.outcome) << c.endpoint;
        EXPECT_LT(std::chrono::steady_clock::now() - start, body_wait) << c.endpoint;
        EXPECT_LT(test::peak_memory_kib() - before, 64 * 1024) << c.endpoint;
    }
    for (const auto& entry : service.log()) EXPECT_NE(entry.method, "DELETE");
}

// RawServer sends the given bytes as its whole answer. A status line without a code of exactly
// three digits from 100 up fails as sending; an interim 100 is skipped for the answer after it, a
// missing phrase comes from the table, and 999 counts as a status like any other.
TEST(Answers, WhatIsNotAnHttpAnswerFailsSending) {
    test::Environment env;
    struct Case {
        std::string answer;
        std::string outcome;  // "sending" for "error sending request for url (…)"
    };
    const Case cases[] = {
        {"hello world\r\n", "sending"},
        {"", "sending"},
        {"HTTP/1.1 abc OK\r\n\r\n", "sending"},
        {"HTTP/1.1 1000 Too Long\r\nContent-Length: 0\r\n\r\n", "sending"},
        {"HTTP/1.1 099 Too Short\r\nContent-Length: 0\r\n\r\n", "sending"},
        {"HTTP/1.1 20 OK\r\nContent-Length: 0\r\n\r\n", "sending"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]", "success"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]", "success"},
        {"HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", "Request failed (404 Not Found)"},
        {"HTTP/1.1 999 Odd\r\nContent-Length: 0\r\n\r\n",
         "Request failed (999 <unknown status code>)"},
    };
    for (const auto& c : cases) {
        test::RawServer server(c.answer);
        env.set("VPN_API_URL", server.base());
        const std::string sending = "error sending request for url (" + server.base() + "/servers)";
        auto servers = ziz::fetch_servers("tok");
        EXPECT_EQ(outcome(servers), c.outcome == "sending" ? sending : c.outcome) << c.answer;
        // Exactly one request per case: a broken answer is not retried.
        EXPECT_EQ(server.requests(), 1) << c.answer;
    }
}

// The header is found by its whole name in any letter case, with or without a blank after the
// colon; without it the request ends at the 302.
TEST(Answers, TheLocationHeaderIsFoundInAnyCaseAndByItsWholeName) {
    test::Environment env;
    struct Case {
        std::string line;
        bool followed;
    };
    const Case cases[] = {
        {"Location: /moved", true},
        {"LOCATION: /moved", true},
        {"lOcAtIoN:/moved", true},
        {"Locatio: /moved", false},
        {"Locations: /moved", false},
        {"X-Location: /moved", false},
    };
    for (const auto& c : cases) {
        // Answers the redirect target with an empty list and everything else with a 302 carrying
        // the case's header line.
        test::RawServer server([&c](const std::string& head) -> std::string {
            if (head.starts_with("GET /moved "))
                return "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]";
            return "HTTP/1.1 302 Found\r\n" + c.line + "\r\nContent-Length: 0\r\n\r\n";
        });
        env.set("VPN_API_URL", server.base());
        EXPECT_EQ(outcome(ziz::fetch_servers("tok")),
                  c.followed ? "success" : "Request failed (302 Found)")
            << c.line;
        // Following the redirect costs a second request.
        EXPECT_EQ(server.requests(), c.followed ? 2 : 1) << c.line;
    }
}

TEST_F(RequestTest, AServiceThatNeverAnswersFailsOnceTheSendLimitPasses) {
    // With 300 ms for an answer, a service that hangs fails as sending, and the message names the
    // full URL.
    test::ShortLimits limits(300ms, 10s);
    service.set_rule("POST /auth/register", {.hang = true});
    auto token = ziz::auth_request("/auth/register", "a@b", "p");
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error(), "error sending request for url (" + url("/auth/register") + ")");
    EXPECT_TRUE(service.wait_for_log(1, 10s));  // it was sent and taken
}

TEST_F(RequestTest, AnAnswerWithinTheSendLimitIsTaken) {
    test::ShortLimits limits(5s, 5s);
    // A delay of 100 ms lies well within the 5 s limits, so the answer is taken.
    service.set_rule("GET /servers", {.status = 200, .body = "[]", .delay_ms = 100});
    auto servers = ziz::fetch_servers("tok");
    ASSERT_TRUE(servers.has_value()) << servers.error();
    EXPECT_TRUE(servers->empty());
}

TEST_F(RequestTest, AClosedPortFailsSendingWithTheNormalisedUrl) {
    const std::string port = std::to_string(test::closed_port());
    struct Case {
        std::string base;
        std::string shown;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + port, "http://127.0.0.1:" + port + "/auth/register"},
        {"HTTP://127.0.0.1:" + port, "http://127.0.0.1:" + port + "/auth/register"},
        {"http://127.1:" + port, "http://127.0.0.1:" + port + "/auth/register"},
        {"http://127.0.0.1:" + port + "/api/../v1", "http://127.0.0.1:" + port + "/v1/auth/register"},
    };
    for (const auto& c : cases) {
        env.set("VPN_API_URL", c.base);
        auto token = ziz::auth_request("/auth/register", "a@b", "p");
        ASSERT_FALSE(token.has_value());
        EXPECT_EQ(token.error(), "error sending request for url (" + c.shown + ")") << c.base;
    }
}

// A base that does not form an http URL with a host fails before anything is sent. Where a URL can
// still be formed, the message names it; ftp's default port 21 drops out of it.
TEST_F(RequestTest, UrlsThatCannotBeSentAreBuilderErrors) {
    struct Case {
        std::string base;
        std::string message;
    };
    const Case cases[] = {
        {"", "builder error"},  // the bare path
        {"127.0.0.1:1", "builder error"},
        {"http://exa mple", "builder error"},
        {"http://:80", "builder error"},
        {"file://", "builder error for url (file:///servers)"},  // no host
        {"ftp://127.0.0.1:21", "builder error for url (ftp://127.0.0.1/servers)"},
        {"http://a\xEF\xBF\xBD" "b.invalid", "builder error"},  // a host that has no ASCII form
    };
    for (const auto& c : cases) {
        env.set("VPN_API_URL", c.base);
        EXPECT_EQ(servers_message(), c.message) << c.base;
    }
    EXPECT_TRUE(service.log().empty());
}

// Control characters other than tab are refused in the bearer before sending, so none of these
// requests reaches the fake.
TEST_F(RequestTest, ATokenWithAControlCharacterIsNeverSent) {
    const std::string tokens[] = {"a\nb", "a\rb", std::string("a\0b", 3), "a\x1F", "a\x7F"};
    for (const std::string& token : tokens) {
        auto servers = ziz::fetch_servers(token);
        ASSERT_FALSE(servers.has_value());
        EXPECT_EQ(servers.error(), "builder error");
    }
    EXPECT_TRUE(service.log().empty());
    // A tab and bytes above 0x7F may stand in a header value.
    service.set_rule("GET /servers", {.status = 200, .body = "[]"});
    EXPECT_TRUE(ziz::fetch_servers("a\tb\xC3\xA9").has_value());
    ASSERT_EQ(service.log().size(), 1u);
    EXPECT_EQ(service.log()[0].header("authorization"), "Bearer a\tb\xC3\xA9");
}

// The base is read on every call: unset or not valid Unicode gives DEFAULT_API_BASE_URL, and any
// other value, blanks or empty included, is taken as it stands.
TEST_F(RequestTest, TheBaseUrlComesFromTheEnvironmentOnEveryCall) {
    env.unset("VPN_API_URL");
    EXPECT_EQ(ziz::api_base_url(), ziz::DEFAULT_API_BASE_URL);
    env.set("VPN_API_URL", "http://x/\xFF");  // not valid Unicode
    EXPECT_EQ(ziz::api_base_url(), ziz::DEFAULT_API_BASE_URL);
    env.set("VPN_API_URL", " http://x/ ");
    EXPECT_EQ(ziz::api_base_url(), " http://x/ ");
    env.set("VPN_API_URL", "");
    EXPECT_EQ(ziz::api_base_url(), "");

    // A trailing slash doubles the one of the path.
    env.set("VPN_API_URL", service.base_url() + "/");
    // The path is appended to the base unchanged, so the fake must expect "//servers".
    service.set_rule("GET //servers", {.status = 200, .body = "[]"});
    EXPECT_TRUE(ziz::fetch_servers("tok").has_value());
    ASSERT_EQ(service.log().size(), 1u);
    EXPECT_EQ(service.log()[0].path, "//servers");
}

// Both requests carry the client header. The JSON request has a content type, no Expect header and
// no bearer; the GET has no body, and its token goes out unchanged, blank included.
TEST_F(RequestTest, RequestsCarryTheClientHeaderTheBearerAndCompactJson) {
    auto token = ziz::auth_request("/auth/register", "anon-1@x", "pw");
    ASSERT_TRUE(token.has_value()) << token.error();
    (void)ziz::fetch_servers("tok en");
    auto log = service.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/auth/register");
    EXPECT_EQ(log[0].body, R"({"email":"anon-1@x","password":"pw"})");
    EXPECT_EQ(log[0].header("content-type"), "application/json");
    EXPECT_EQ(log[0].header("x-vpn-client"), "desktop");
    EXPECT_FALSE(log[0].header("authorization").has_value());
    EXPECT_FALSE(log[0].header("expect").has_value());
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].header("x-vpn-client"), "desktop");
    EXPECT_EQ(log[1].header("authorization"), "Bearer tok en");
    EXPECT_EQ(log[1].body, "");
}

// A chain of redirects: /r/N/servers sends to /r/N-1/servers, and /r/0/servers answers.
void route_redirects(httplib::Server& server) {
    // The regex captures N; N of 0 answers with an empty list, any other N redirects to N - 1, so
    // /r/N/servers takes N redirects to answer.
    server.Get(R"(/r/(\d+)/servers)", [](const httplib::Request& req, httplib::Response& res) {
        int n = std::stoi(req.matches[1]);
        if (n == 0) return res.set_content("[]", "application/json");
        res.set_redirect("/r/" + std::to_string(n - 1) + "/servers", 302);
    });
    server.Get("/elsewhere/servers", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1/servers", 301);
    });
    // Each connection ends after one request.
    server.set_keep_alive_max_count(1);
}

// Ten redirects are followed and an eleventh refused. From /r/11, ten hops reach /r/1, whose
// redirect would be the eleventh, so the message names /r/1/servers.
TEST_F(RequestTest, RedirectsAreFollowedTenTimesAtMost) {
    httplib::Server redirects;
    route_redirects(redirects);
    test::Listening listening(redirects);
    const std::string base = "http://127.0.0.1:" + std::to_string(listening.port());
    env.set("VPN_API_URL", base + "/r/10");
    auto servers = ziz::fetch_servers("tok");
    EXPECT_TRUE(servers.has_value()) << servers.error();

    env.set("VPN_API_URL", base + "/r/11");
    EXPECT_EQ(servers_message(), "error following redirect for url (" + base + "/r/1/servers)");

    // A redirect to a scheme other than http fails, and the message names its target.
    env.set("VPN_API_URL", base + "/elsewhere");
    EXPECT_EQ(servers_message(), "error following redirect for url (ftp://127.0.0.1/servers)");

    // A Location that is no URL at all names the answer that sent it.
    service.set_rule("GET /servers",
                     {.status = 302, .headers = {{"Location", "http://exa mple/"}}});
    env.set("VPN_API_URL", service.base_url());
    EXPECT_EQ(servers_message(), "error following redirect for url (" + url("/servers") + ")");
}

// Only 301, 302, 303, 307 and 308 with a Location are followed; any other answer ends there, and
// its "error" text eNNN becomes the message.
TEST_F(RequestTest, OnlyTheFiveRedirectStatusesAreFollowed) {
    service.set_rule("GET /servers?moved", {.status = 200, .body = "[]"});
    struct Case {
        int status;
        bool location;
        std::string outcome;
    };
    const Case cases[] = {
        {300, true, "e300"},
        {301, true, "success"},
        {302, true, "success"},
        {303, true, "success"},
        // A 304 ends at its headers: what follows them is no body.
        {304, true, "Request failed (304 Not Modified)"},
        {305, true, "e305"},
        {306, true, "e306"},
        {307, true, "success"},
        {308, true, "success"},
        {399, true, "e399"},
        {302, false, "e302"},
        {307, false, "e307"},
    };
    for (const auto& c : cases) {
        fake::Headers headers;
        if (c.location) headers = {{"Location", "/servers?moved"}};
        service.set_rule("GET /servers",
                         {.status = c.status,
                          .body = R"({"error":"e)" + std::to_string(c.status) + R"("})",
                          .headers = headers});
        // Log length before the call, so a followed redirect shows as two new entries and an
        // unfollowed one as one.
        const std::size_t before = service.log().size();
        EXPECT_EQ(outcome(ziz::fetch_servers("tok")), c.outcome) << c.status;
        auto log = service.log();
        const bool followed = c.outcome == "success";
        ASSERT_EQ(log.size() - before, followed ? 2u : 1u) << c.status;
        if (followed) {
            EXPECT_EQ(log.back().path, "/servers?moved");
            EXPECT_EQ(log.back().header("authorization"), "Bearer tok");  // the same origin
            EXPECT_EQ(log.back().header("x-vpn-client"), "desktop");
        }
    }
}

// 301, 302 and 303 turn the POST into a GET without body or content type; 307 and 308 repeat it
// with both. Either way the token answer at the target counts as success.
TEST_F(RequestTest, ARedirectOfAPostKeepsItsBodyOnlyOn307And308) {
    const std::string body = R"({"email":"a@b","password":"p"})";
    for (const char* method : {"POST", "GET"})
        service.set_rule(std::string(method) + " /auth/register?moved",
                         {.status = 200, .body = R"({"token":"t"})"});
    for (int status : {301, 302, 303, 307, 308}) {
        service.set_rule("POST /auth/register",
                         {.status = status, .headers = {{"Location", "/auth/register?moved"}}});
        auto token = ziz::auth_request("/auth/register", "a@b", "p");
        EXPECT_EQ(outcome(token), "success") << status;
        const auto moved = service.log().back();
        const bool kept = status == 307 || status == 308;
        EXPECT_EQ(moved.method, kept ? "POST" : "GET") << status;
        EXPECT_EQ(moved.body, kept ? body : "") << status;
        EXPECT_EQ(moved.header("content-type").has_value(), kept) << status;
    }
}

// The redirect leads to a second fake on another port, which is another origin: it gets the client
// header but no bearer.
TEST_F(RequestTest, TheBearerIsNotCarriedToAnotherOrigin) {
    fake::FakeService other;
    other.set_rule("GET /servers", {.status = 200, .body = "[]"});
    service.set_rule("GET /servers",
                     {.status = 307, .headers = {{"Location", other.base_url() + "/servers"}}});
    EXPECT_EQ(outcome(ziz::fetch_servers("tok")), "success");
    auto log = other.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].header("authorization").has_value());
    EXPECT_EQ(log[0].header("x-vpn-client"), "desktop");
}

}  // namespace
