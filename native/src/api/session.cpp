/*
 * Returns a token for the service. A stored token is reused when GET /me accepts it; otherwise the
 * stored anonymous credentials log in, and failing that a new anonymous account is registered.
 * Each new token is put into the caller's State and saved before it is returned.
 */
#include "api/session.h"

#include <cstdint>
#include <vector>

#include "api/api.h"
#include "api/records.h"
#include "api/request.h"
#include "platform/platform.h"

namespace ziz {
namespace {

// The stored token, when GET /me accepts it. The answer's body is never read.
bool token_accepted(const std::string& token) {
    auto response = send_call({http::Method::get, "/me", token, std::nullopt});
    return response && is_success(response->status);
}

// The token stays set in the caller's state even when saving fails, and the save error is returned
// instead of the token.
std::expected<std::string, std::string> store(State& state, std::string token) {
    state.token = token;
    if (auto saved = save_state(state); !saved) return std::unexpected(saved.error());
    return token;
}

}  // namespace

// Each byte becomes two digits, high nibble first: 0x3A gives "3a".
std::string random_hex(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    platform::random_bytes(bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * n);
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

std::expected<std::string, std::string> auth_request(const std::string& path,
                                                     const std::string& email,
                                                     const std::string& password) {
    auto resp = call_for_record<AuthResp>(
        {http::Method::post, path, std::nullopt, auth_req(email, password)}, parse_auth_resp);
    if (!resp) return std::unexpected(resp.error());
    return std::move(resp->token);
}

std::expected<std::string, std::string> ensure_session(State& state) {
    if (state.token && token_accepted(*state.token)) return *state.token;

    // A failed login is not reported and falls through to registering a new account.
    if (state.anon_email && state.anon_password) {
        if (auto token = auth_request("/auth/login", *state.anon_email, *state.anon_password))
            return store(state, std::move(*token));
    }

    std::string email = "anon-" + random_hex(8) + "@" + std::string(ANON_EMAIL_DOMAIN);
    std::string password = random_hex(16);
    auto token = auth_request("/auth/register", email, password);
    if (!token) return std::unexpected(token.error());
    // The credentials are kept only after registration succeeds, so a failed registration leaves
    // the earlier ones in place.
    state.anon_email = std::move(email);
    state.anon_password = std::move(password);
    return store(state, std::move(*token));
}

}  // namespace ziz
