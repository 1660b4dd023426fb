#include <string_view>

#include "commands.h"

namespace ziz {

std::expected<std::string, std::string> build_tunnel_config(const std::string& private_key,
                                                            const Wg& wg) {
    // A line break inside a value would let the service add lines of its own to the file.
    const std::string_view from_service[] = {wg.address, wg.dns, wg.peer.serverPublicKey,
                                             wg.peer.presharedKey, wg.peer.endpoint,
                                             wg.peer.allowedIps};
    for (std::string_view value : from_service)
        if (value.find_first_of("\r\n") != std::string_view::npos)
            return std::unexpected(std::string("The VPN service sent an invalid tunnel configuration"));

    return "[Interface]\n"
           "PrivateKey = " + private_key + "\n"
           "Address = " + wg.address + "\n"
           "DNS = " + wg.dns + "\n"
           "\n"
           "[Peer]\n"
           "PublicKey = " + wg.peer.serverPublicKey + "\n"
           "PresharedKey = " + wg.peer.presharedKey + "\n"
           "Endpoint = " + wg.peer.endpoint + "\n"
           "AllowedIPs = " + wg.peer.allowedIps + "\n"
           "PersistentKeepalive = " + std::to_string(wg.peer.persistentKeepalive) + "\n";
}

}  // namespace ziz
