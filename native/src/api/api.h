// The VPN service's HTTPS JSON API: its records, the session and the calls the commands make.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"

namespace ziz {

// The service's built-in address, and the domain of the anonymous accounts' e-mail addresses.
inline constexpr std::string_view DEFAULT_API_BASE_URL = "https://api.zeridiza.example";
inline constexpr std::string_view ANON_EMAIL_DOMAIN = "anon.zeridiza.example";

// ---- Records --------------------------------------------------------------------------------

struct Server {
    std::string id;
    std::string name;
    std::string city;
    std::string countryCode;

    bool operator==(const Server&) const = default;
};

struct DeviceItem {
    std::string id;
};

struct AuthResp {
    std::string token;
};

struct Peer {
    std::string serverPublicKey;
    std::string presharedKey;
    std::string endpoint;
    std::string allowedIps;
    std::uint32_t persistentKeepalive = 0;
};

struct Wg {
    std::string address;
    std::string dns;
    Peer peer;
};

struct ProvisionResp {
    Wg wireguard;
};

// Readers of whole response bodies. A failure's text is a diagnostic no user sees.
std::expected<std::vector<Server>, std::string> parse_server_list(std::string_view body);
std::expected<std::vector<DeviceItem>, std::string> parse_device_list(std::string_view body);
std::expected<AuthResp, std::string> parse_auth_resp(std::string_view body);
std::expected<ProvisionResp, std::string> parse_provision_resp(std::string_view body);

// Appends the server as a compact JSON object with the keys id, name, city, countryCode.
void write_server(const Server& server, std::string& out);

// ---- Session and calls ------------------------------------------------------------------------
// Every error is the message the page shows.

// VPN_API_URL when it is set and valid Unicode, else DEFAULT_API_BASE_URL; read on every call.
std::string api_base_url();

// A session token: the stored one while the service accepts it, else a login with the stored
// account, else a new anonymous account. Saves the record when it holds a new token.
std::expected<std::string, std::string> ensure_session(State& state);

std::expected<std::vector<Server>, std::string> fetch_servers(const std::string& token);

// Removes every device of the account; fails only when the list cannot be requested at all.
std::expected<void, std::string> delete_all_devices(const std::string& token);

std::expected<ProvisionResp, std::string> provision_device(const std::string& token,
                                                           const std::string& public_key,
                                                           const std::string& server_id);

}  // namespace ziz
