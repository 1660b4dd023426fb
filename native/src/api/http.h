// The HTTP/1.1 client on libcurl: one new client per request, one transfer per client.
//
// A request is driven through a multi handle in two steps: send() until the final answer's
// status line and headers have arrived, read_body() on to the end of the body. Each step has its
// own limit. An answer whose body is never read is dropped unread with the transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ziz::http {

enum class Method { get, post, del };

struct Header {
    std::string name;
    std::string value;
    bool sensitive = false;  // a secret: never part of any text this layer produces
};

enum class FailureKind { builder, request, redirect, body, decode };
struct Failure {
    FailureKind kind;
    std::optional<std::string> url;
};

// The two waits: from the start of a request to the final answer's headers, and from the start
// of reading its body to the end of it. Only tests change them.
struct Limits {
    std::chrono::milliseconds send{30000};
    std::chrono::milliseconds body{30000};
};
Limits& limits();

// The root authorities a server's certificate must lead to, as PEM text: the compiled-in list.
// Only tests put a list of their own in its place; it must outlive every request.
std::string_view& trusted_roots();

struct Transfer;
struct TransferDeleter {
    void operator()(Transfer* transfer) const;
};
using TransferHandle = std::unique_ptr<Transfer, TransferDeleter>;

// A client: a transfer set up with every fixed setting and its default headers. An empty
// handle is a client that could not be built; sending with it fails as a builder error.
struct Client {
    TransferHandle transfer;
};

// Begins loading libcurl on a thread of its own, once, so that it is ready by the first
// request; building a client waits for it.
void start_loading();

// Waits until a load that start_loading began has ended; starts none.
void finish_loading();

// Fails only when libcurl cannot be loaded, give the handles or take a setting.
std::expected<Client, std::string> build_client(const std::vector<Header>& default_headers);

struct Request {
    Method method = Method::get;
    std::string url;
    std::vector<Header> headers;
    std::optional<std::string> json_body;  // sent as application/json
};

struct Response {
    std::uint16_t status = 0;
    TransferHandle transfer;  // the rest of the answer, still to be read
};

// Sends the request on the client, which it takes over, and follows the redirects of 301, 302,
// 303, 307 and 308 answers, at most 10, never from https to http.
std::expected<Response, Failure> send(Client client, const Request& request);

// Reads the rest of the body, up to 4 MiB; a longer one fails as soon as the limit is passed.
std::expected<std::string, Failure> read_body(Response& response);

}  // namespace ziz::http
