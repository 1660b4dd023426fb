// The seams of the tunnel code: which WireGuard program file a run starts, what the system says
// of the tunnel service, and a pause before the key goes to wg pubkey. The functions of tunnel.h
// use the defaults; tests set their own.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform.h"
#include "tunnel.h"

namespace ziz {

struct TunnelTools {
    std::function<std::string(std::string_view)> find_tool = [](std::string_view name) {
        return find_wg_tool(name);
    };
    std::function<platform::ServicePresence(std::string_view)> service_presence =
        [](std::string_view name) { return platform::tunnel_service_presence(name); };
    std::function<void()> before_key_written = [] {};
};

// The one-line PowerShell script that starts the program elevated with the two arguments.
std::string elevation_script(std::string_view program, std::array<std::string_view, 2> args);

std::expected<void, std::string> run_wireguard_elevated(std::array<std::string_view, 2> args,
                                                        const TunnelTools& tools);
std::expected<void, std::string> uninstall_tunnel(const TunnelTools& tools);
std::expected<KeyPair, std::string> generate_keypair(const TunnelTools& tools);
std::expected<void, std::string> install_tunnel(std::string_view config_text,
                                                const TunnelTools& tools);

}  // namespace ziz
