// The WireGuard tools: finding them, the key pair, and the tunnel service run elevated.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ziz {

// The tunnel's name: the configuration file's base name and the tunnel service's name.
inline constexpr std::string_view TUNNEL_NAME = "zuzozora";

// The two arguments of wireguard that take the tunnel service down.
inline constexpr std::array<std::string_view, 2> UNINSTALL_TUNNEL = {"/uninstalltunnelservice",
                                                                      TUNNEL_NAME};

// The file of a WireGuard program ("wireguard" or "wg"): in the tool folder beside the
// executable, else in the installation folders, else the bare file name.
std::string find_wg_tool(std::string_view name);

// Each text as a PowerShell single-quoted literal.
std::vector<std::string> quote_ps_args(const std::vector<std::string>& texts);

// Runs wireguard with the two arguments elevated, through PowerShell, and waits for it.
std::expected<void, std::string> run_wireguard_elevated(std::array<std::string_view, 2> args);

// Takes the tunnel service down with the uninstall pair, run elevated, unless the system says
// for certain that there is no such service: that counts as done, with nothing run.
std::expected<void, std::string> uninstall_tunnel();

struct KeyPair {
    std::string private_key;
    std::string public_key;
};

// A new key pair from wg genkey and wg pubkey.
std::expected<KeyPair, std::string> generate_keypair();

// Writes the configuration to zuzozora.conf in the application-data folder, takes down any
// tunnel service of that name and installs the new one.
std::expected<void, std::string> install_tunnel(std::string_view config_text);

}  // namespace ziz
