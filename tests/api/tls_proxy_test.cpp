// Only the compiled-in roots are trusted, and proxies come from our own reading of the
// environment.
#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "api/api.h"
#include "api/ca_bundle.h"
#include "api/http.h"
#include "api/session.h"
#include "fake_service/fake_service.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/http_server.h"
#include "support/raw_server.h"
#include "support/temp_dir.h"

namespace {

// As a proxy: a CONNECT is answered "200 Connection established" and the connection then
// closed (so TLS through it fails), a plain proxied GET with an empty JSON array.
std::string proxy_answer(const std::string& head) {
    if (head.starts_with("CONNECT ")) return "HTTP/1.1 200 Connection established\r\n\r\n";
    if (head.starts_with("GET http://"))
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
               "Content-Length: 2\r\nConnection: close\r\n\r\n[]";
    return "";
}

std::string message_of(const std::expected<std::vector<ziz::Server>, std::string>& result) {
    return result ? "success" : result.error();
}

// A certificate for 127.0.0.1, signed by itself, in a folder of its own.
struct TestCertificate {
    TestCertificate() {
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
            " >/dev/null 2>&1";
        made = std::system(command.c_str()) == 0;
        pem = test::read_file(cert).value_or("");
    }

    test::TempDir dir;
    std::string cert = dir / "cert.pem", key = dir / "key.pem", pem;
    bool made = false;
};

TEST(Tls, ASelfSignedServerIsRefusedAlthoughItAnswers) {
    test::Environment env;
    TestCertificate certificate;
    ASSERT_TRUE(certificate.made);

    httplib::SSLServer server(certificate.cert.c_str(), certificate.key.c_str());
    std::atomic<int> served = 0;
    server.Get("/servers", [&served](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("[]", "application/json");
    });
    test::Listening listening(server);
    const int port = listening.port();

    httplib::SSLClient unchecked("127.0.0.1", port);
    unchecked.enable_server_certificate_verification(false);
    auto answer = unchecked.Get("/servers");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(served, 1);

    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    env.set("VPN_API_URL", base);
    EXPECT_EQ(message_of(ziz::fetch_servers("tok")),
              "error sending request for url (" + base + "/servers)");
    EXPECT_EQ(served, 1);
}

// The client trusts the given roots in place of the compiled-in list, for one test.
class TrustedRoots {
public:
    explicit TrustedRoots(std::string_view pem) : saved_(ziz::http::trusted_roots()) {
        ziz::http::trusted_roots() = pem;
    }
    ~TrustedRoots() { ziz::http::trusted_roots() = saved_; }

private:
    std::string_view saved_;
};

// The routes of an https server that answers GET /servers with "[]" and sends /to?URL to URL
// with a 307.
void route_secure(httplib::SSLServer& server) {
    server.Get("/servers", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("[]", "application/json");
    });
    auto redirect = [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(req.target.substr(req.target.find('?') + 1), 307);
    };
    server.Get("/to", redirect);
    server.Post("/to", redirect);
}

TEST(Tls, ARedirectFromHttpsToHttpIsRefused) {
    test::Environment env;
    TestCertificate certificate;
    ASSERT_TRUE(certificate.made);
    TrustedRoots roots(certificate.pem);
    httplib::SSLServer server(certificate.cert.c_str(), certificate.key.c_str());
    route_secure(server);
    test::Listening listening(server);
    const std::string secure = "https://127.0.0.1:" + std::to_string(listening.port());
    fake::FakeService plain;
    plain.set_rule("GET /servers", {.status = 200, .body = "[]"});
    plain.set_rule("GET /to-secure", {.status = 307, .headers = {{"Location", secure + "/servers"}}});

    struct Case {
        std::string base;  // VPN_API_URL; the request goes to it followed by "/servers"
        std::string outcome;
        std::size_t plain_requests;
    };
    const std::string to_plain = plain.base_url() + "/servers";
    const Case cases[] = {
        {secure, "success", 0},
        {secure + "/to?" + secure, "success", 0},
        {secure + "/to?" + plain.base_url(),
         "error following redirect for url (" + to_plain + ")", 0},
        {plain.base_url() + "/to-secure?", "success", 1},
        {plain.base_url(), "success", 1},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        env.set("VPN_API_URL", c.base);
        EXPECT_EQ(message_of(ziz::fetch_servers("tok")), c.outcome) << c.base;
        EXPECT_EQ(plain.log().size() - seen, c.plain_requests) << c.base;
        seen = plain.log().size();
    }

    // A 307 on a login would send the password again, in the clear.
    env.set("VPN_API_URL", secure + "/to?" + plain.base_url());
    auto token = ziz::auth_request("/auth/login", "a@b", "p");
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error(),
              "error following redirect for url (" + plain.base_url() + "/auth/login)");
    EXPECT_EQ(plain.log().size(), seen);
}

TEST(Tls, TheCompiledInListHoldsTheMozillaRoots) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = ziz::http::ca_bundle_pem.find("BEGIN CERTIFICATE", at)) !=
                             std::string_view::npos;
         ++at)
        ++count;
    EXPECT_GE(count, 100u);
}

TEST(Proxy, HttpsGoesThroughTheProxyOfEitherSpelling) {
    for (const char* name : {"HTTPS_PROXY", "https_proxy"}) {
        test::Environment env;
        test::RawServer proxy(proxy_answer);
        env.set(name, proxy.base());
        env.unset("VPN_API_URL");  // the built-in address, reached only through the proxy
        EXPECT_EQ(message_of(ziz::fetch_servers("tok")),
                  "error sending request for url (https://api.zeridiza.example/servers)");
        EXPECT_EQ(proxy.lines(),
                  std::vector<std::string>{"CONNECT api.zeridiza.example:443 HTTP/1.1"})
            << name;
    }
}

TEST(Proxy, NoProxyBypassesIt) {
    for (const char* name : {"NO_PROXY", "no_proxy"}) {
        test::Environment env;
        test::RawServer proxy(proxy_answer), target(proxy_answer);
        env.set("HTTPS_PROXY", proxy.base());
        env.set(name, "localhost,127.0.0.1");
        const std::string base = "https://127.0.0.1:" + std::to_string(target.port());
        env.set("VPN_API_URL", base);
        EXPECT_EQ(message_of(ziz::fetch_servers("tok")),
                  "error sending request for url (" + base + "/servers)");
        EXPECT_TRUE(proxy.lines().empty()) << name;
        EXPECT_EQ(target.lines().size(), 1u) << name;  // the TLS hello came straight here
    }
}

TEST(Proxy, EachSchemeHasItsOwnAndAllProxyStandsIn) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port());
    {
        // A plain request goes to the HTTP proxy, which answers it itself.
        test::Environment env;
        test::RawServer http(proxy_answer), https(proxy_answer);
        env.set("http_proxy", http.base());
        env.set("HTTPS_PROXY", https.base());
        env.set("VPN_API_URL", closed);
        EXPECT_EQ(message_of(ziz::fetch_servers("tok")), "success");
        EXPECT_EQ(http.lines(), std::vector<std::string>{"GET " + closed + "/servers HTTP/1.1"});
        EXPECT_TRUE(https.lines().empty());
    }
    {
        test::Environment env;
        test::RawServer all(proxy_answer);
        env.set("ALL_PROXY", all.base());
        env.set("VPN_API_URL", closed);
        EXPECT_EQ(message_of(ziz::fetch_servers("tok")), "success");
        EXPECT_EQ(all.lines().size(), 1u);
    }
    {
        // A set but empty variable counts as unset, and the scheme's proxy wins over ALL_PROXY.
        test::Environment env;
        test::RawServer all(proxy_answer), http(proxy_answer);
        env.set("HTTP_PROXY", "");
        env.set("http_proxy", http.base());
        env.set("all_proxy", all.base());
        env.set("VPN_API_URL", closed);
        EXPECT_EQ(message_of(ziz::fetch_servers("tok")), "success");
        EXPECT_EQ(http.lines().size(), 1u);
        EXPECT_TRUE(all.lines().empty());
    }
    {
        test::Environment env;  // no proxy at all: the closed port itself
        env.set("VPN_API_URL", closed);
        EXPECT_EQ(message_of(ziz::fetch_servers("tok")),
                  "error sending request for url (" + closed + "/servers)");
    }
}

}  // namespace
