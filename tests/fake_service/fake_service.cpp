/*
 * Runs the fake service behind FakeService: every route of one httplib server goes to
 * Impl::handle, which takes the one mutex, records the request, then answers by a matching Rule,
 * by a /_control/ command, or by the built-in endpoints over in-memory accounts, tokens and
 * devices. All of that state lives in Impl and is touched only under its mutex. The condition
 * variable `changed` wakes everyone who waits on that state: wait_for_log, held and hanging
 * requests, stalled bodies and wait_for_shutdown_request. The destructor sets `stopping` before it
 * closes the listener, so every waiting handler and body provider can return.
 */
#include "fake_service/fake_service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "support/http_server.h"

namespace fake {

using nlohmann::json;

namespace {

// The list GET /servers answers until set_servers or the "servers" control replaces it; "reset"
// restores it. Its "id"s are the only servers POST /devices accepts.
constexpr const char* default_servers =
    R"([{"id":"de-fra","name":"Frankfurt 1","city":"Frankfurt","countryCode":"DE"},)"
    R"({"id":"nl-ams","name":"Amsterdam 1","city":"Amsterdam","countryCode":"NL"},)"
    R"({"id":"us-nyc","name":"New York 1","city":"New York","countryCode":"US"}])";

// Devices made by add_device or the "device" control have an empty public key and server id.
struct Device {
    std::string id;
    std::string name;
    std::string public_key;
    std::string server_id;
};

// Every register or login appends a token; all of them stay valid until tokens are revoked.
struct Account {
    std::string email;
    std::string password;
    std::vector<std::string> tokens;
    std::vector<Device> devices;
};

// ASCII-only lowering with no locale; used for the header names kept in the log.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Only a '%' followed by two hex digits is decoded, so "a%2Fb" gives "a/b" while "%zz" or a lone
// trailing "%4" is kept as written; '+' is not turned into a space.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            // Two hex digits give 0..255, stored as one byte.
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

json error_body(const std::string& text) { return json{{"error", text}}; }

// A JSON text safe to write whatever bytes came in.
std::string dump(const json& value) {
    // Compact output with non-ASCII kept as is; invalid UTF-8 is replaced with U+FFFD instead of
    // making dump throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A logged request as the log file and the control log give it: the first of a repeated header.
json to_json(const LoggedRequest& r) {
    // A JSON object keeps one value per name, so only the first of a repeated header is written;
    // LoggedRequest.headers still holds them all.
    json headers = json::object();
    for (const auto& [name, value] : r.headers)
        if (!headers.contains(name)) headers[name] = value;
    return json{{"method", r.method}, {"path", r.path}, {"headers", headers}, {"body", r.body}};
}

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(dump(body), "application/json");
}

// The tunnel parameters of the n-th device provisioned on the server.
json tunnel_of(const std::string& server_id, int n) {
    // The keys are fixed test values; only the endpoint depends on the server id.
    json peer{{"serverPublicKey", "c2VydmVyLXB1YmxpYy1rZXktZm9yLXRlc3RzLTAwMDA="},
              {"presharedKey", "cHJlc2hhcmVkLWtleS1mb3ItdGVzdHMtMDAwMDAwMDA="},
              {"endpoint", server_id + ".vpn.zeridiza.example:51820"},
              {"allowedIps", "0.0.0.0/0, ::/0"},
              {"persistentKeepalive", 25}};
    return json{{"address", "10.66.0." + std::to_string(1 + n % 250) + "/32"},
                {"dns", "10.66.0.1"},
                {"peer", peer}};
}

}  // namespace

// Names are compared exactly, so the caller must pass the lower-case name the log stores.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (n == name) return v;
    return std::nullopt;
}

struct FakeService::Impl {
    httplib::Server server;
    std::optional<test::Listening> listening;
    std::string log_path;

    // Guards every field below; mutable so the const accessors can lock it too.
    mutable std::mutex mutex;
    // Notified on each recorded request, each release, a shutdown request and on stopping.
    mutable std::condition_variable changed;
    // Set only by the destructor; every wait here also ends on it.
    bool stopping = false;
    bool shutdown_requested = false;
    int releases = 0;  // how often held requests were let go
    std::vector<LoggedRequest> log;
    std::map<std::string, Rule> rules;
    std::string servers = default_servers;
    std::vector<Account> accounts;
    // Counts across all accounts and is not reset by the "reset" control, so device ids keep
    // growing.
    int next_device = 1;
    std::mt19937_64 random{std::random_device{}()};

    // "tok-" followed by 32 hex digits drawn from the seeded generator.
    std::string new_token() {
        static constexpr char digits[] = "0123456789abcdef";
        std::string token = "tok-";
        for (int i = 0; i < 32; ++i) token += digits[random() % 16];
        return token;
    }

    Account* account_of_token(const std::string& token) {
        for (Account& account : accounts)
            for (const std::string& t : account.tokens)
                if (t == token) return &account;
        return nullptr;
    }

    // The prefix is matched case-sensitively, and the seven characters of "Bearer " are stripped
    // before the lookup.
    Account* account_of_request(const httplib::Request& req) {
        std::string value = req.get_header_value("Authorization");
        if (!value.starts_with("Bearer ")) return nullptr;
        return account_of_token(value.substr(7));
    }

    // Called with the lock held. With a log path each entry is appended as one JSON line through a
    // fresh stream, flushed at once so another process can read it.
    void record(const httplib::Request& req) {
        LoggedRequest entry{req.method, req.target, {}, req.body};
        for (const auto& [name, value] : req.headers) entry.headers.emplace_back(lower(name), value);
        if (!log_path.empty())
            std::ofstream(log_path, std::ios::app) << dump(to_json(entry)) << '\n' << std::flush;
        log.push_back(std::move(entry));
        changed.notify_all();
    }

    // The rule for this request, used up by one when it counts.
    std::optional<Rule> take_rule(const std::string& exact, const std::string& endpoint) {
        // The exact request key is tried before its endpoint, so an exact rule wins. The rule is
        // copied before its count drops: with times 2 the first request leaves 1 and the second
        // erases it; times of -1 (or 0) are never counted down, so such a rule stays.
        for (const std::string& key : {exact, endpoint}) {
            auto found = rules.find(key);
            if (found == rules.end()) continue;
            Rule rule = found->second;
            if (found->second.times > 0 && --found->second.times == 0) rules.erase(found);
            return rule;
        }
        return std::nullopt;
    }

    // Called with the lock held; every wait below releases it, so other requests keep being
    // served.
    void answer_by_rule(std::unique_lock<std::mutex>& lock, const Rule& rule,
                        httplib::Response& res) {
        // Waits until the service stops, then sets 503.
        if (rule.hang) {
            changed.wait(lock, [this] { return stopping; });
            res.status = 503;
            return;
        }
        if (rule.hold) {
            // Only a release after this request arrived counts; earlier releases do not let it go.
            int seen = releases;
            changed.wait(lock, [&] { return stopping || releases != seen; });
        }
        // The predicate lets the destructor cut the delay short.
        if (rule.delay_ms > 0)
            changed.wait_for(lock, std::chrono::milliseconds(rule.delay_ms),
                             [this] { return stopping; });
        res.status = rule.status;
        for (const auto& [name, value] : rule.headers) res.set_header(name, value);
        // The provider runs after handle has returned and the lock is gone, so it takes the mutex
        // itself to check `stopping`.
        if (rule.endless_body) {
            // Goes on until the client leaves or the service stops.
            res.set_chunked_content_provider(
                rule.content_type,
                [this, body = rule.body](std::size_t offset, httplib::DataSink& sink) {
                    static const std::string blanks(64 * 1024, ' ');
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        if (stopping) return false;
                    }
                    // The rule's body goes out as the first chunk; every later chunk is 64 KiB of
                    // spaces.
                    const std::string& chunk = offset == 0 && !body.empty() ? body : blanks;
                    return sink.write(chunk.data(), chunk.size());
                });
            return;
        }
        if (!rule.stall_body) {
            res.set_content(rule.body, rule.content_type);
            return;
        }
        // Promises more than it sends, so the answer never ends while the service runs.
        std::string body = rule.body;
        // The declared length is one byte more than the body, so the client keeps waiting for that
        // byte; the provider writes what is left of the body, then blocks until stopping and ends
        // the answer by returning false.
        res.set_content_provider(
            body.size() + 1, rule.content_type,
            [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset < body.size()) {
                    sink.write(body.data() + offset, body.size() - offset);
                    return true;
                }
                // Locked anew because the provider runs outside handle's lock.
                std::unique_lock<std::mutex> wait(mutex);
                changed.wait(wait, [this] { return stopping; });
                return false;
            });
    }

    // The service's own behaviour; called with the lock held.
    void answer(const httplib::Request& req, const std::string& path, httplib::Response& res) {
        const std::string& method = req.method;
        // The two auth endpoints are the only ones that take no token.
        if (method == "POST" && (path == "/auth/register" || path == "/auth/login"))
            return authenticate(req, path == "/auth/register", res);
        using Route = void (Impl::*)(const httplib::Request&, Account&, const std::string&,
                                     httplib::Response&);
        Route route = nullptr;
        if (method == "GET" && path == "/me") route = &Impl::me;
        else if (method == "GET" && path == "/servers") route = &Impl::list_servers;
        else if (method == "GET" && path == "/devices") route = &Impl::list_devices;
        else if (method == "POST" && path == "/devices") route = &Impl::provision;
        else if (method == "DELETE" && path.starts_with("/devices/")) route = &Impl::delete_device;
        // An unknown method or path gets a bare 404 before any token is checked.
        if (!route) {
            res.status = 404;
            return;
        }
        Account* account = account_of_request(req);
        // A missing, malformed or revoked token gives 401 on every route that needs one.
        if (!account) return reply(res, 401, error_body("unauthorized"));
        (this->*route)(req, *account, path, res);
    }

    // POST /auth/register makes the account, POST /auth/login finds it; each gives a new token.
    void authenticate(const httplib::Request& req, bool registering, httplib::Response& res) {
        // Parsing without exceptions yields a discarded value, which is not an object and so gets
        // 400.
        json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("email") || !body["email"].is_string() ||
            !body.contains("password") || !body["password"].is_string())
            return reply(res, 400, error_body("email and password required"));
        std::string email = body["email"], password = body["password"];
        Account* account = nullptr;
        // The loop keeps the last account with this email; add_account and the "account" control
        // can make duplicates.
        for (Account& a : accounts)
            if (a.email == email) account = &a;
        if (registering) {
            // Registering an email that is already held gives 409.
            if (account) return reply(res, 409, error_body("account exists"));
            accounts.push_back({email, password, {}, {}});
            account = &accounts.back();
        } else if (!account || account->password != password) {
            return reply(res, 401, error_body("invalid credentials"));
        }
        account->tokens.push_back(new_token());
        reply(res, 200, json{{"token", account->tokens.back()}});
    }

    void me(const httplib::Request&, Account& account, const std::string&, httplib::Response& res) {
        reply(res, 200, json{{"email", account.email}});
    }

    // The stored text is sent verbatim, whether or not it is valid JSON.
    void list_servers(const httplib::Request&, Account&, const std::string&, httplib::Response& res) {
        res.status = 200;
        res.set_content(servers, "application/json");
    }

    void list_devices(const httplib::Request&, Account& account, const std::string&,
                      httplib::Response& res) {
        json list = json::array();
        for (const Device& d : account.devices)
            list.push_back({{"id", d.id}, {"name", d.name}, {"publicKey", d.public_key}});
        reply(res, 200, list);
    }

    // DELETE /devices/{id}, the segment percent-decoded.
    void delete_device(const httplib::Request&, Account& account, const std::string& path,
                       httplib::Response& res) {
        // Strips "/devices/"; a deeper path such as "/devices/a/b" gets a bare 404.
        std::string raw = path.substr(9);
        if (raw.find('/') != std::string::npos) {
            res.status = 404;
            return;
        }
        // Decoding comes after the slash check, so an encoded "%2F" stays part of the id.
        std::string id = percent_decode(raw);
        auto& devices = account.devices;
        auto found = std::find_if(devices.begin(), devices.end(),
                                  [&id](const Device& d) { return d.id == id; });
        if (found == devices.end()) return reply(res, 404, error_body("device not found"));
        devices.erase(found);
        res.status = 204;
    }

    // POST /devices: a new device of the account on a server of the list, and its tunnel.
    void provision(const httplib::Request& req, Account& account, const std::string&,
                   httplib::Response& res) {
        // Keys are checked in order and the first missing or non-string one is named in the 400.
        json body = json::parse(req.body, nullptr, false);
        for (const char* key : {"name", "publicKey", "serverId"})
            if (!body.is_object() || !body.contains(key) || !body[key].is_string())
                return reply(res, 400, error_body(std::string(key) + " required"));
        std::string server_id = body["serverId"];
        if (!server_listed(server_id)) return reply(res, 404, error_body("unknown server"));
        // The counter is taken only once the request is valid, so rejected requests use no number.
        int n = next_device++;
        Device device{"dev-" + std::to_string(n), body["name"], body["publicKey"], server_id};
        account.devices.push_back(device);
        reply(res, 200, json{{"id", device.id}, {"wireguard", tunnel_of(server_id, n)}});
    }

    bool server_listed(const std::string& id) const {
        // Parsed on each call, so a set_servers text takes effect at once; text that is not an
        // array lists no server.
        json listed = json::parse(servers, nullptr, false);
        if (!listed.is_array()) return false;
        for (const json& s : listed)
            if (s.is_object() && s.contains("id") && s["id"] == id) return true;
        return false;
    }

    void control(const httplib::Request& req, const std::string& what, httplib::Response& res);

    // Includes passwords and every token, for tests that inspect the whole state.
    std::string state_json() const {
        json list = json::array();
        for (const Account& a : accounts) {
            json devices = json::array();
            for (const Device& d : a.devices)
                devices.push_back({{"id", d.id},
                                   {"name", d.name},
                                   {"publicKey", d.public_key},
                                   {"serverId", d.server_id}});
            list.push_back({{"email", a.email},
                            {"password", a.password},
                            {"tokens", a.tokens},
                            {"devices", devices}});
        }
        return dump(json{{"accounts", list}});
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        // The query is dropped for routing; the exact-rule key below keeps the raw target.
        std::string path = req.target.substr(0, req.target.find('?'));
        std::unique_lock<std::mutex> lock(mutex);
        // Control requests are neither logged nor subject to rules.
        if (path.starts_with("/_control/")) return control(req, path.substr(10), res);
        record(req);
        std::string endpoint = req.method + " " + path;
        // Any DELETE under /devices/ also matches the "DELETE /devices/{id}" rule.
        if (req.method == "DELETE" && path.starts_with("/devices/")) endpoint = "DELETE /devices/{id}";
        if (auto rule = take_rule(req.method + " " + req.target, endpoint))
            return answer_by_rule(lock, *rule, res);
        answer(req, path, res);
    }
};

namespace {

// Missing keys fall back to the same defaults as Rule; a value of the wrong JSON type makes
// value() throw, which control answers with 400.
Rule rule_from_json(const json& j) {
    Rule rule;
    rule.status = j.value("status", 200);
    rule.body = j.value("body", "");
    rule.content_type = j.value("contentType", "application/json");
    if (j.contains("headers"))
        for (const auto& [name, value] : j["headers"].items())
            rule.headers.emplace_back(name, value.get<std::string>());
    rule.delay_ms = j.value("delayMs", 0);
    rule.hang = j.value("hang", false);
    rule.stall_body = j.value("stallBody", false);
    rule.endless_body = j.value("endlessBody", false);
    rule.times = j.value("times", -1);
    rule.hold = j.value("hold", false);
    return rule;
}

}  // namespace

void FakeService::Impl::control(const httplib::Request& req, const std::string& what,
                                httplib::Response& res) {
    // Most commands answer 204 with no body; any exception thrown while running one becomes a 400
    // carrying its message.
    res.status = 204;
    try {
        if (what == "rule") {
            // parse throws on a malformed body and at() on a missing "endpoint", both ending in
            // 400.
            json j = json::parse(req.body);
            rules[j.at("endpoint").get<std::string>()] = rule_from_json(j);
        } else if (what == "clear-rules") {
            rules.clear();
        } else if (what == "release") {
            ++releases;
            changed.notify_all();
        } else if (what == "servers") {
            servers = req.body;
        } else if (what == "revoke-tokens") {
            for (Account& a : accounts) a.tokens.clear();
        } else if (what == "account") {
            json j = json::parse(req.body);
            // Unlike registration this does not check for an existing email.
            accounts.push_back({j.at("email"), j.at("password"), {new_token()}, {}});
            res.status = 200;
            res.set_content(dump(json{{"token", accounts.back().tokens.back()}}), "application/json");
        } else if (what == "device") {
            json j = json::parse(req.body);
            Account* account = account_of_token(j.at("token"));
            // Thrown so that an unknown token comes back as a 400, where add_device ignores it.
            if (!account) throw std::runtime_error("unknown token");
            account->devices.push_back({j.at("id"), "Desktop", "", ""});
        } else if (what == "state") {
            res.status = 200;
            res.set_content(state_json(), "application/json");
        } else if (what == "log") {
            json list = json::array();
            for (const LoggedRequest& r : log) list.push_back(to_json(r));
            res.status = 200;
            res.set_content(dump(list), "application/json");
        } else if (what == "reset") {
            // Clears rules, accounts (and so every token) and the log, but leaves the device
            // counter and the release count.
            rules.clear();
            accounts.clear();
            log.clear();
            servers = default_servers;
        } else if (what == "shutdown") {
            shutdown_requested = true;
            changed.notify_all();
        } else {
            res.status = 404;
        }
    } catch (const std::exception& e) {
        res.status = 400;
        res.set_content(dump(error_body(e.what())), "application/json");
    }
}

FakeService::FakeService(int port, std::string log_path) : impl_(std::make_unique<Impl>()) {
    impl_->log_path = std::move(log_path);
    // One request per connection: each connection is closed after its answer.
    impl_->server.set_keep_alive_max_count(1);
    // Holding, hanging and stalled requests each tie up a worker, so up to 32 of them can run
    // together.
    impl_->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Every route goes through one handler; the service routes by the raw target itself.
    auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res);
    };
    // ".*" matches every path, so handle sees all requests of these methods.
    impl_->server.Get(".*", handler);
    impl_->server.Post(".*", handler);
    impl_->server.Put(".*", handler);
    impl_->server.Patch(".*", handler);
    impl_->server.Delete(".*", handler);
    // Starts listening only after every route is in place.
    impl_->listening.emplace(impl_->server, port);
}

FakeService::~FakeService() {
    {
        // `stopping` is set and waiters woken before the listener is reset; otherwise hanging,
        // held or stalled handlers would keep the server from shutting down.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    impl_->listening.reset();
}

int FakeService::port() const { return impl_->listening->port(); }

std::string FakeService::base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

void FakeService::set_rule(const std::string& endpoint, Rule rule) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->rules[endpoint] = std::move(rule);
}

void FakeService::clear_rules() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->rules.clear();
}

void FakeService::set_servers(std::string json_text) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->servers = std::move(json_text);
}

std::vector<LoggedRequest> FakeService::log() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log;
}

std::vector<std::string> FakeService::lines() const {
    std::vector<std::string> lines;
    for (const LoggedRequest& r : log()) lines.push_back(r.method + " " + r.path);
    return lines;
}

// The predicate is checked first, so a log already long enough returns true at once.
bool FakeService::wait_for_log(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->log.size() >= count; });
}

std::string FakeService::add_account(const std::string& email, const std::string& password) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Makes the account with one token, without checking for an existing email.
    impl_->accounts.push_back({email, password, {impl_->new_token()}, {}});
    return impl_->accounts.back().tokens.back();
}

void FakeService::add_device(const std::string& token, const std::string& id) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // An unknown token adds nothing and reports nothing.
    if (Account* account = impl_->account_of_token(token))
        account->devices.push_back({id, "Desktop", "", ""});
}

std::vector<std::string> FakeService::device_ids(const std::string& token) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<std::string> ids;
    // An unknown token gives an empty list.
    if (Account* account = impl_->account_of_token(token))
        for (const Device& d : account->devices) ids.push_back(d.id);
    return ids;
}

bool FakeService::has_account(const std::string& email, const std::string& password) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (const Account& a : impl_->accounts)
        if (a.email == email && a.password == password) return true;
    return false;
}

void FakeService::revoke_tokens() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (Account& a : impl_->accounts) a.tokens.clear();
}

std::string FakeService::state_json() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->state_json();
}

void FakeService::wait_for_shutdown_request() const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // The flag is never cleared, so once shutdown is asked every later call returns at once.
    impl_->changed.wait(lock, [this] { return impl_->shutdown_requested; });
}

void FakeService::request_shutdown() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->shutdown_requested = true;
    impl_->changed.notify_all();
}

}  // namespace fake
