// The WireGuard tools: finding them, the key pair, and the tunnel service run elevated. Each
// function takes its seams last, defaulting to the running system's; tests give their own.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace ziz {

// The tunnel's name: the configuration file's base name and the tunnel service's name.
inline constexpr std::string_view TUNNEL_NAME = "zuzozora";

// The two arguments of wireguard that take the tunnel service down.
inline constexpr std::array<std::string_view, 2> UNINSTALL_TUNNEL = {"/uninstalltunnelservice",
                                                                      TUNNEL_NAME};

// What the tool lookup knows of the system, given so that the Windows form can be tried anywhere.
struct ToolProbe {
    platform::Os os = platform::host_os;
    std::optional<std::string> exe_path = platform::executable_path();
    std::function<bool(const std::string&)> exists = platform::path_exists;
};

// "wg.exe" on Windows, "wg" here.
std::string wg_file_name(platform::Os os, std::string_view name);

// WireGuard's own installation folders (none on this build).
std::vector<std::string> wg_install_folders(platform::Os os);

// The file of a WireGuard program ("wireguard" or "wg"): in the tool folder beside the
// executable, else in the installation folders, else the bare file name.
std::string find_wg_tool(std::string_view name, const ToolProbe& probe = {});

// Which program file a run starts, what the system says of the tunnel service, and a pause
// before the key goes to wg pubkey.
struct TunnelTools {
    std::function<std::string(std::string_view)> find_tool = [](std::string_view name) {
        return find_wg_tool(name);
    };
    std::function<platform::ServicePresence(std::string_view)> service_presence =
        platform::tunnel_service_presence;
    std::function<void()> before_key_written = [] {};
};

// Each text as a PowerShell single-quoted literal.
std::vector<std::string> quote_ps_args(const std::vector<std::string>& texts);

// The one-line PowerShell script that starts the program elevated with the two arguments.
std::string elevation_script(std::string_view program, std::array<std::string_view, 2> args);

// Runs wireguard with the two arguments elevated, through PowerShell, and waits for it.
std::expected<void, std::string> run_wireguard_elevated(std::array<std::string_view, 2> args,
                                                        const TunnelTools& tools = {});

// Takes the tunnel service down with the uninstall pair, run elevated, unless the system says
// for certain that there is no such service: that counts as done, with nothing run.
std::expected<void, std::string> uninstall_tunnel(const TunnelTools& tools = {});

struct KeyPair {
    std::string private_key;
    std::string public_key;
};

// A new key pair from wg genkey and wg pubkey.
std::expected<KeyPair, std::string> generate_keypair(const TunnelTools& tools = {});

// Writes the configuration to zuzozora.conf in the application-data folder, takes down any
// tunnel service of that name and installs the new one.
std::expected<void, std::string> install_tunnel(std::string_view config_text,
                                                const TunnelTools& tools = {});

}  // namespace ziz
