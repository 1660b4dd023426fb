// The tunnel parameters of a provisioned device. Every field is required and none may be null.
#include "api/records.h"

namespace ziz {

std::expected<Peer, std::string> parse_peer(json::Cursor& in) {
    static constexpr json::Key keys[] = {{"serverPublicKey", true},
                                         {"presharedKey", true},
                                         {"endpoint", true},
                                         {"allowedIps", true},
                                         {"persistentKeepalive", true}};
    Peer peer;
    // The order of these pointers must match keys: the callback's index picks the field, so
    // reordering either list alone puts values in the wrong fields.
    std::string* const strings[] = {&peer.serverPublicKey, &peer.presharedKey, &peer.endpoint,
                                    &peer.allowedIps};
    auto read = json::read_record(in, keys, [&](std::size_t i) {
        // Index 4, one past the four strings, is persistentKeepalive, the only field read as a
        // number.
        if (i == std::size(strings)) return json::read_u32(in, peer.persistentKeepalive);
        return json::read_string(in, *strings[i]);
    });
    if (!read) return std::unexpected(read.error());
    return peer;
}

std::expected<Wg, std::string> parse_wg(json::Cursor& in) {
    static constexpr json::Key keys[] = {{"address", true}, {"dns", true}, {"peer", true}};
    Wg wg;
    std::string* const strings[] = {&wg.address, &wg.dns};
    auto read = json::read_record(in, keys, [&](std::size_t i) {
        // Indices 0 and 1 are address and dns; index 2, peer, is a nested object read by
        // parse_peer.
        if (i < std::size(strings)) return json::read_string(in, *strings[i]);
        return read_into(in, parse_peer, wg.peer);
    });
    if (!read) return std::unexpected(read.error());
    return wg;
}

std::expected<ProvisionResp, std::string> parse_provision_resp(std::string_view body) {
    static constexpr json::Key keys[] = {{"wireguard", true}};
    ProvisionResp resp;
    // With one key the index is unneeded; the body nests wireguard, read by parse_wg, which nests
    // peer, read by parse_peer.
    auto read = json::parse_record(body, keys, [&](json::Cursor& in, std::size_t) {
        return read_into(in, parse_wg, resp.wireguard);
    });
    if (!read) return std::unexpected(read.error());
    return resp;
}

}  // namespace ziz
