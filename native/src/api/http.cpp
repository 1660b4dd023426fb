#include "api/http.h"

#include <algorithm>

#include "api/ca_bundle.h"
#include "api/libcurl.h"
#include "api/proxy.h"

namespace ziz::http {

namespace {

// No answer of the service comes near it; one answer must never be able to exhaust memory.
constexpr std::size_t max_body = 4 * 1024 * 1024;
constexpr int max_redirects = 10;

struct ParsedUrl {
    std::string text;    // as the client writes it
    std::string scheme;
    std::string origin;  // scheme, host and port
    bool http = false;   // an http or https URL with a host
};

}  // namespace

struct Transfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    bool added = false;
    std::vector<Header> default_headers;

    // The request, kept for the redirects, which this layer follows itself.
    Request request;
    ParsedUrl url;       // being fetched
    std::string origin;  // of the first URL: sensitive headers go nowhere else

    // Filled while libcurl drives the transfer.
    std::string body;
    bool headers_done = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    int status = 0;
    std::string location;  // the first of the answer being read
};

void TransferDeleter::operator()(Transfer* t) const {
    if (t->added) curl_multi_remove_handle(t->multi, t->easy);
    if (t->easy) curl_easy_cleanup(t->easy);
    if (t->multi) curl_multi_cleanup(t->multi);
    curl_slist_free_all(t->header_list);
    delete t;
}

Limits& limits() {
    static Limits configured;
    return configured;
}

std::string_view& trusted_roots() {
    static std::string_view roots = ca_bundle_pem;
    return roots;
}

namespace {

using Clock = std::chrono::steady_clock;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The name is no C string, so its length is compared first.
bool ascii_iequal(std::string_view name, std::string_view wanted) {
    return name.size() == wanted.size() &&
           curl_strnequal(name.data(), wanted.data(), wanted.size());
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                          s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Sees every header line of every answer: an interim (1xx) answer ends a header block too, but
// only the end of the final answer's block ends the send. libcurl refuses a status line without a
// code from 100 to 999 itself.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (t.headers_done) return line.size();  // the trailer of a chunked body
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        t.status = static_cast<int>(status);
        if (t.status / 100 == 1) t.location.clear();
        else t.headers_done = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        if (t.location.empty() && ascii_iequal(trim(line.substr(0, colon)), "location"))
            t.location = trim(line.substr(colon + 1));
    }
    return line.size();
}

// Stops the transfer as soon as the body would pass the limit.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t length = size * count;
    if (length > max_body - t.body.size()) return CURL_WRITEFUNC_ERROR;
    t.body.append(data, length);
    return length;
}

enum class Driven { stopped, done, timed_out };

// Lets libcurl work until stop() holds, the transfer ends or the deadline passes.
template <typename Stop>
Driven drive(Transfer& t, Clock::time_point deadline, Stop stop) {
    for (;;) {
        int running = 0;
        if (curl_multi_perform(t.multi, &running) != CURLM_OK) {
            t.done = true;
            t.result = CURLE_RECV_ERROR;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(t.multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            t.done = true;
            t.result = message->data.result;
        }
        if (stop(t)) return Driven::stopped;
        if (t.done) return Driven::done;
        auto now = Clock::now();
        if (now >= deadline) return Driven::timed_out;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        curl_multi_poll(t.multi, nullptr, 0, static_cast<int>(std::clamp<long long>(wait, 1, 1000)),
                        nullptr);
    }
}

std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned int flags) {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string copy = text;
    curl_free(text);
    return copy;
}

// The URL as libcurl reads it, relative to base when one is given, or nothing when it does not
// parse. A host without an ASCII form does not parse: libcurl could not look it up.
std::optional<ParsedUrl> parse_url(const std::string& url, const std::string& base = "") {
    std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl_url(), curl_url_cleanup);
    CURLU* h = handle.get();
    if (!h || (!base.empty() && curl_url_set(h, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) ||
        curl_url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto text = url_part(h, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (!text || !url_part(h, CURLUPART_URL, CURLU_PUNYCODE)) return std::nullopt;
    ParsedUrl parsed{*text, url_part(h, CURLUPART_SCHEME, 0).value_or(""), "", false};
    std::string host = url_part(h, CURLUPART_HOST, 0).value_or("");
    std::ranges::transform(host, host.begin(), ascii_lower);
    parsed.http = !host.empty() && (parsed.scheme == "http" || parsed.scheme == "https");
    parsed.origin = parsed.scheme + "://" + host + ":" +
                    url_part(h, CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    return parsed;
}

// libcurl sends a header value as it is given, line breaks included.
bool sendable(const Header& header) {
    return std::ranges::none_of(header.value, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

bool append_line(curl_slist*& list, const std::string& line) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (!longer) return false;
    list = longer;
    return true;
}

bool append_header(curl_slist*& list, const Header& header) {
    // "Name:" alone would remove the header; "Name;" sends it with an empty value.
    return append_line(list, header.name + (header.value.empty() ? ";" : ": " + header.value));
}

bool set_fixed_options(Transfer& t) {
    curl_blob roots{const_cast<char*>(trusted_roots().data()), trusted_roots().size(),
                    CURL_BLOB_NOCOPY};
    CURL* e = t.easy;
    // This libcurl would also trust a CA folder of the system unless the folders are cleared.
    // It would follow a Location on any 3xx answer, so redirects are followed here, by hand.
    return curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_PROXY_CAINFO_BLOB, &roots) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, nullptr) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_HEADERDATA, &t) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_WRITEDATA, &t) == CURLE_OK;
}

bool set_request_options(Transfer& t) {
    const Request& request = t.request;
    curl_slist_free_all(t.header_list);
    t.header_list = nullptr;
    for (const Header& header : t.default_headers)
        if (!append_header(t.header_list, header)) return false;
    // A secret goes only to the origin it was given for.
    for (const Header& header : request.headers) {
        if (header.sensitive && t.url.origin != t.origin) continue;
        if (!append_header(t.header_list, header)) return false;
    }
    if (request.json_body && !append_header(t.header_list, {"Content-Type", "application/json"}))
        return false;
    // libcurl would wait for a "100 Continue" before sending a larger body.
    if (!append_line(t.header_list, "Expect:")) return false;

    ProxySettings proxy = proxy_settings(t.url.scheme);
    CURL* e = t.easy;
    bool ok = curl_easy_setopt(e, CURLOPT_URL, t.url.text.c_str()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_PROXY, proxy.proxy.c_str()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_NOPROXY, proxy.no_proxy.c_str()) == CURLE_OK;
    if (!ok) return false;
    switch (request.method) {
        case Method::get:
            return curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
        case Method::del:
            return curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
                   curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE") == CURLE_OK;
        case Method::post: {
            const std::string& body = request.json_body ? *request.json_body : std::string();
            return curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK &&
                   curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size())) ==
                       CURLE_OK &&
                   curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str()) == CURLE_OK;
        }
    }
    return false;
}

// Starts the request on the URL, in place of whatever the handles were doing.
bool start(Transfer& t, ParsedUrl url) {
    if (t.added) curl_multi_remove_handle(t.multi, t.easy);
    t.added = false;
    t.url = std::move(url);
    t.body.clear();
    t.headers_done = t.done = false;
    t.result = CURLE_OK;
    t.status = 0;
    t.location.clear();
    if (!set_request_options(t) || curl_multi_add_handle(t.multi, t.easy) != CURLM_OK) return false;
    t.added = true;
    return true;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where the redirect of the final answer leads, unless it is one too many, leads to a URL that is
// not http or https, or leads from https to http, which would send in the clear what was sent
// encrypted (a password).
std::expected<ParsedUrl, Failure> redirect_target(const Transfer& t, int followed) {
    if (followed == max_redirects)
        return std::unexpected(Failure{FailureKind::redirect, t.url.text});
    auto next = parse_url(t.location, t.url.text);
    if (!next) return std::unexpected(Failure{FailureKind::redirect, t.url.text});
    if (!next->http || (t.url.scheme == "https" && next->scheme == "http"))
        return std::unexpected(Failure{FailureKind::redirect, next->text});
    return *next;
}

}  // namespace

std::expected<Client, std::string> build_client(const std::vector<Header>& default_headers) {
    if (auto usable = load(); !usable) return std::unexpected(usable.error());

    TransferHandle t(new Transfer);
    t->multi = curl_multi_init();
    t->easy = curl_easy_init();
    if (!t->multi || !t->easy) return std::unexpected("libcurl gave no handle");
    if (!set_fixed_options(*t)) return std::unexpected("libcurl refused a setting");
    t->default_headers = default_headers;
    return Client{std::move(t)};
}

std::expected<Response, Failure> send(Client client, const Request& request) {
    if (!client.transfer) return std::unexpected(Failure{FailureKind::builder, std::nullopt});
    auto url = parse_url(request.url);
    if (!url) return std::unexpected(Failure{FailureKind::builder, std::nullopt});
    if (!url->http) return std::unexpected(Failure{FailureKind::builder, url->text});
    Transfer& t = *client.transfer;
    if (!std::ranges::all_of(t.default_headers, sendable) ||
        !std::ranges::all_of(request.headers, sendable))
        return std::unexpected(Failure{FailureKind::builder, std::nullopt});
    t.request = request;
    t.origin = url->origin;
    if (!start(t, std::move(*url)))
        return std::unexpected(Failure{FailureKind::builder, t.url.text});

    const auto deadline = Clock::now() + limits().send;
    for (int followed = 0;; ++followed) {
        // Done before the final headers is a failure, since they stop the drive.
        Driven driven = drive(t, deadline, [](const Transfer& t) { return t.headers_done; });
        if (driven != Driven::stopped)
            return std::unexpected(Failure{FailureKind::request, t.url.text});
        if (!is_redirect(t.status) || t.location.empty()) break;
        auto next = redirect_target(t, followed);
        if (!next) return std::unexpected(next.error());
        // 301, 302 and 303 turn a POST into a GET without its body; 307 and 308 repeat it.
        if (t.request.method == Method::post && t.status <= 303) {
            t.request.method = Method::get;
            t.request.json_body.reset();
        }
        if (!start(t, std::move(*next)))
            return std::unexpected(Failure{FailureKind::builder, t.url.text});
    }
    return Response{static_cast<std::uint16_t>(t.status), std::move(client.transfer)};
}

std::expected<std::string, Failure> read_body(Response& response) {
    if (!response.transfer) return std::unexpected(Failure{FailureKind::body, std::nullopt});
    Transfer& t = *response.transfer;
    Driven driven = drive(t, Clock::now() + limits().body, [](const Transfer&) { return false; });
    if (driven == Driven::timed_out || t.result != CURLE_OK)
        return std::unexpected(Failure{FailureKind::body, std::nullopt});
    return std::move(t.body);
}

}  // namespace ziz::http
