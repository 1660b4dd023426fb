#include <string_view>

#include "lib/commands.h"

namespace ziz {
namespace {

// A control character (U+0000-U+001F, U+007F-U+009F) or U+2028/U+2029: a reader of the file may
// take any of them as a line break. The UTF-8 lead bytes C2 and E2 never stand inside another
// sequence, so matching the encodings finds exactly these characters.
bool holds_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        const std::string_view rest = text.substr(i + 1);
        if (byte == 0xC2 && !rest.empty() && static_cast<unsigned char>(rest[0]) >= 0x80 &&
            static_cast<unsigned char>(rest[0]) <= 0x9F)
            return true;
        if (byte == 0xE2 && (rest.starts_with("\x80\xA8") || rest.starts_with("\x80\xA9")))
            return true;
    }
    return false;
}

}  // namespace

std::expected<std::string, std::string> build_tunnel_config(const std::string& private_key,
                                                            const Wg& wg) {
    // A line break inside a value would let the service add lines of its own to the file.
    const std::string_view from_service[] = {wg.address, wg.dns, wg.peer.serverPublicKey,
                                             wg.peer.presharedKey, wg.peer.endpoint,
                                             wg.peer.allowedIps};
    for (std::string_view value : from_service)
        if (holds_control_character(value))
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
