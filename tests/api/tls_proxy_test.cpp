// Only the compiled-in roots are trusted, and proxies come from our own reading of the
// environment.
#include <httplib.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "api.h"
#include "ca_bundle.h"
#include "fake_service.h"
#include "http.h"
#include "session.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A listener on 127.0.0.1 that records the first line of every connection. As a proxy it
// answers a CONNECT with "200 Connection established" and then closes (so TLS through it
// fails), and a plain proxied GET with an empty JSON array.
class Listener {
public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 16);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Listener() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            std::string data = read_head(client);
            std::string line = data.substr(0, data.find("\r\n"));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
            }
            std::string answer;
            if (line.starts_with("CONNECT ")) {
                answer = "HTTP/1.1 200 Connection established\r\n\r\n";
            } else if (line.starts_with("GET http://")) {
                answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         "Content-Length: 2\r\nConnection: close\r\n\r\n[]";
            }
            (void)!write(client, answer.data(), answer.size());
            close(client);
        }
    }
    // Up to the end of an HTTP head, or the first bytes of anything else (a TLS hello).
    static std::string read_head(int client) {
        std::string data;
        char buffer[4096];
        while (data.find("\r\n\r\n") == std::string::npos) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            data.append(buffer, n);
            if (!std::isalpha(static_cast<unsigned char>(data[0]))) break;
        }
        return data;
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

std::string message_of(const std::expected<std::vector<ziz::Server>, std::string>& result) {
    return result ? "success" : result.error();
}

// A certificate for 127.0.0.1, signed by itself, in a folder of its own.
struct TestCertificate {
    TestCertificate() {
        char pattern[] = "/tmp/ziz-tls-XXXXXX";
        dir = mkdtemp(pattern);
        cert = dir + "/cert.pem";
        key = dir + "/key.pem";
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
            " >/dev/null 2>&1";
        made = std::system(command.c_str()) == 0;
        std::ifstream in(cert);
        pem.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~TestCertificate() { fs::remove_all(dir); }

    std::string dir, cert, key, pem;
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
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);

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

    server.stop();
    thread.join();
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

// An https server on 127.0.0.1 that answers GET /servers with "[]" and sends /to?URL to URL with
// a 307.
class TlsServer {
public:
    explicit TlsServer(const TestCertificate& certificate)
        : server_(certificate.cert.c_str(), certificate.key.c_str()) {
        server_.Get("/servers", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("[]", "application/json");
        });
        auto redirect = [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.target.substr(req.target.find('?') + 1), 307);
        };
        server_.Get("/to", redirect);
        server_.Post("/to", redirect);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~TlsServer() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
};

TEST(Tls, ARedirectFromHttpsToHttpIsRefused) {
    test::Environment env;
    TestCertificate certificate;
    ASSERT_TRUE(certificate.made);
    TrustedRoots roots(certificate.pem);
    TlsServer secure(certificate);
    fake::FakeService plain;
    plain.set_rule("GET /servers", {.status = 200, .body = "[]"});
    plain.set_rule("GET /to-secure",
                   {.status = 307, .headers = {{"Location", secure.base() + "/servers"}}});

    struct Case {
        std::string base;  // VPN_API_URL; the request goes to it followed by "/servers"
        std::string outcome;
        std::size_t plain_requests;
    };
    const std::string to_plain = plain.base_url() + "/servers";
    const Case cases[] = {
        {secure.base(), "success", 0},
        {secure.base() + "/to?" + secure.base(), "success", 0},
        {secure.base() + "/to?" + plain.base_url(),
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
    env.set("VPN_API_URL", secure.base() + "/to?" + plain.base_url());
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
        Listener proxy;
        env.set(name, proxy.url());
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
        Listener proxy, target;
        env.set("HTTPS_PROXY", proxy.url());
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
        Listener http, https;
        env.set("http_proxy", http.url());
        env.set("HTTPS_PROXY", https.url());
        env.set("VPN_API_URL", closed);
        EXPECT_EQ(message_of(ziz::fetch_servers("tok")), "success");
        EXPECT_EQ(http.lines(), std::vector<std::string>{"GET " + closed + "/servers HTTP/1.1"});
        EXPECT_TRUE(https.lines().empty());
    }
    {
        test::Environment env;
        Listener all;
        env.set("ALL_PROXY", all.url());
        env.set("VPN_API_URL", closed);
        EXPECT_EQ(message_of(ziz::fetch_servers("tok")), "success");
        EXPECT_EQ(all.lines().size(), 1u);
    }
    {
        // A set but empty variable counts as unset, and the scheme's proxy wins over ALL_PROXY.
        test::Environment env;
        Listener all, http;
        env.set("HTTP_PROXY", "");
        env.set("http_proxy", http.url());
        env.set("all_proxy", all.url());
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
