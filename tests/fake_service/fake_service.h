// A fake of the VPN service on 127.0.0.1 for the tests: the seven endpoints with real accounts,
// tokens and devices in memory; every request logged; each endpoint can be told to answer a
// given status and body, to wait first, to stall its body or never to answer.
//
// The same service runs as a program (fake_vpn_service) for the end-to-end tests, which script
// it through the control endpoints under /_control/ (see control.md beside this file).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct LoggedRequest {
    std::string method;
    std::string path;  // the request target as sent, percent-encoding and query kept
    Headers headers;   // names in lower case, in the order received
    std::string body;

    // The first value of the header (name in lower case), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

// How an endpoint answers in place of its own behaviour.
struct Rule {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    Headers headers;           // extra answer headers, e.g. Location
    int delay_ms = 0;          // wait before answering
    bool hang = false;         // take the request and never answer (until the service stops)
    bool stall_body = false;   // send the headers and the body, then hold the answer open
    bool endless_body = false; // send the body, then blanks without end (chunked)
    int times = -1;            // how many requests it answers before it is dropped; -1: all
    bool hold = false;         // answer only after the next release (POST /_control/release)
};

class FakeService {
public:
    // Listens on 127.0.0.1; port 0 takes a free one; throws when it cannot listen. With a log
    // path every request is appended there as one JSON line.
    explicit FakeService(int port = 0, std::string log_path = "");
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const;
    std::string base_url() const;  // http://127.0.0.1:PORT

    // endpoint: "GET /me", "POST /auth/login", "POST /auth/register", "GET /servers",
    // "GET /devices", "DELETE /devices/{id}", "POST /devices", or one exact request such as
    // "DELETE /devices/abc" (the raw target), which wins over its endpoint's rule.
    void set_rule(const std::string& endpoint, Rule rule);
    void clear_rules();

    // The JSON text GET /servers answers; its "id"s are the servers POST /devices knows.
    void set_servers(std::string json_text);

    std::vector<LoggedRequest> log() const;
    // The log as "METHOD PATH" lines.
    std::vector<std::string> lines() const;
    // Waits until the log holds at least count requests; false when the time passed first.
    bool wait_for_log(std::size_t count, std::chrono::milliseconds timeout) const;

    // Accounts and devices, as a registration or a provisioning would leave them.
    std::string add_account(const std::string& email, const std::string& password);
    void add_device(const std::string& token, const std::string& id);
    std::vector<std::string> device_ids(const std::string& token) const;
    bool has_account(const std::string& email, const std::string& password) const;
    void revoke_tokens();  // every token stops being accepted

    // Everything the service holds, as JSON (accounts with their tokens and devices).
    std::string state_json() const;

    // Whether a control request asked the service to stop; waits for it.
    void wait_for_shutdown_request() const;
    // Asks the service to stop, as the control request does.
    void request_shutdown();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake
