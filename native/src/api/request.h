// How every exchange with the service is made, and how each failure becomes a message.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/http.h"

namespace ziz {

// A client with the default header x-vpn-client: desktop; a plain client when that cannot be
// built. Never fails: a client that could not be built at all fails its request as a builder
// error.
http::Client api_client();

// The failure's kind text, with " for url (URL)" when it carries a URL.
std::string request_error_text(const http::Failure& failure);

// The message of an answer whose status is not 2xx: the service's own non-empty "error" text,
// else "Request failed (STATUS REASON)".
std::string http_error_message(http::Response response);

// The reason phrase of a status code, or "" when it has none.
std::string_view reason_phrase(std::uint16_t status);

inline bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

struct ApiCall {
    http::Method method = http::Method::get;
    std::string path;
    std::optional<std::string> token;  // sent as the bearer header when present
    std::optional<std::string> json_body;
};

// Builds a new client and sends the call to the base URL read anew; a failure to send is
// request_error_text of it.
std::expected<http::Response, std::string> send_call(const ApiCall& call);

// Sends the call and reads a 2xx answer's body as the record.
template <typename Record>
std::expected<Record, std::string> call_for_record(
    const ApiCall& call, std::expected<Record, std::string> (*reader)(std::string_view)) {
    auto response = send_call(call);
    if (!response) return std::unexpected(response.error());
    if (!is_success(response->status)) return std::unexpected(http_error_message(std::move(*response)));
    auto body = http::read_body(*response);
    if (!body) return std::unexpected(request_error_text({http::FailureKind::decode, std::nullopt}));
    auto record = reader(*body);
    if (!record) return std::unexpected(request_error_text({http::FailureKind::decode, std::nullopt}));
    return std::move(*record);
}

}  // namespace ziz
