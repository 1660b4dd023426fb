#include "http.h"

#include <algorithm>

#include "ca_bundle.h"
#include "libcurl.h"
#include "proxy.h"

namespace ziz::http {

struct Transfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    bool added = false;
    std::vector<Header> default_headers;
    std::string url;  // as the client writes it

    // Filled while libcurl drives the transfer.
    std::string body;
    bool headers_done = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    long block_status = 0;        // of the header block being read
    bool block_location = false;  // that block names a Location to follow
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

namespace {

using Clock = std::chrono::steady_clock;

bool ascii_iequal(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                          s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Sees every header line of every answer: interim (1xx) answers and redirects that libcurl
// follows end a header block too, but only the final answer's block ends the send.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t.block_status = 0;
        t.block_location = false;
        auto space = line.find(' ');
        if (space != std::string_view::npos && line.size() >= space + 4) {
            for (char c : line.substr(space + 1, 3))
                t.block_status = c >= '0' && c <= '9' ? t.block_status * 10 + (c - '0') : -1000;
        }
    } else if (line == "\r\n" || line == "\n") {
        bool interim = t.block_status / 100 == 1;
        bool followed = t.block_status / 100 == 3 && t.block_location;
        if (!interim && !followed) t.headers_done = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        if (ascii_iequal(trim(line.substr(0, colon)), "location") &&
            !trim(line.substr(colon + 1)).empty())
            t.block_location = true;
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->body.append(data, size * count);
    return size * count;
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

struct ParsedUrl {
    std::string text;  // as the client writes it
    bool http = false;  // an http or https URL with a host
    std::string scheme;
};

// The URL as libcurl reads it, or nothing when it does not parse.
std::optional<ParsedUrl> parse_url(const std::string& url) {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<ParsedUrl> parsed;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* text = nullptr;
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(handle, CURLUPART_URL, &text, CURLU_NO_DEFAULT_PORT) == CURLUE_OK) {
            parsed = ParsedUrl{text, false, ""};
            if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK)
                parsed->scheme = scheme;
            bool has_host = curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                            host[0] != '\0';
            parsed->http = has_host && (parsed->scheme == "http" || parsed->scheme == "https");
        }
        curl_free(text);
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(handle);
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
    static const curl_blob roots{const_cast<char*>(ca_bundle_pem.data()), ca_bundle_pem.size(),
                                 CURL_BLOB_NOCOPY};
    CURL* e = t.easy;
    // This libcurl would also trust a CA folder of the system unless the folders are cleared.
    return curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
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

bool set_request_options(Transfer& t, const Request& request, const ParsedUrl& url) {
    for (const Header& header : t.default_headers)
        if (!append_header(t.header_list, header)) return false;
    for (const Header& header : request.headers)
        if (!append_header(t.header_list, header)) return false;
    if (request.json_body && !append_header(t.header_list, {"Content-Type", "application/json"}))
        return false;
    // libcurl would wait for a "100 Continue" before sending a larger body.
    if (!append_line(t.header_list, "Expect:")) return false;

    ProxySettings proxy = proxy_settings(url.scheme);
    CURL* e = t.easy;
    bool ok = curl_easy_setopt(e, CURLOPT_URL, url.text.c_str()) == CURLE_OK &&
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

// The URL a failure of the transfer belongs to: the one being fetched when it failed.
std::string failing_url(const Transfer& t) {
    long redirects = 0;
    char* effective = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK &&
        redirects > 0 &&
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        return effective;
    return t.url;
}

Failure send_failure(const Transfer& t) {
    switch (t.result) {
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_UNSUPPORTED_PROTOCOL:  // a redirect to another scheme
        case CURLE_URL_MALFORMAT:         // a redirect to a URL that does not parse
            return {FailureKind::redirect, failing_url(t)};
        default:
            return {FailureKind::request, failing_url(t)};
    }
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
    t.url = url->text;
    if (!set_request_options(t, request, *url) ||
        curl_multi_add_handle(t.multi, t.easy) != CURLM_OK)
        return std::unexpected(Failure{FailureKind::builder, t.url});
    t.added = true;

    Driven driven = drive(t, Clock::now() + limits().send,
                          [](const Transfer& t) { return t.headers_done; });
    if (driven == Driven::timed_out) return std::unexpected(Failure{FailureKind::request, t.url});
    if (driven == Driven::done && (t.result != CURLE_OK || !t.headers_done))
        return std::unexpected(send_failure(t));
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    return Response{static_cast<std::uint16_t>(status), std::move(client.transfer)};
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
