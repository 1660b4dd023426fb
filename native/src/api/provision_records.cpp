// The tunnel parameters of a provisioned device. Every field is required and none may be null.
#include "records.h"

namespace ziz {
namespace {

// Reads the string fields named in keys into the matching members, stopping at the first failure.
template <std::size_t N>
std::expected<void, std::string> read_strings(
    const std::vector<json::Member>& object,
    const std::pair<std::string_view, std::string*> (&fields)[N]) {
    for (const auto& [key, field] : fields) {
        auto text = json::required_string(object, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    return {};
}

}  // namespace

std::expected<Peer, std::string> parse_peer(const std::vector<json::Member>& object) {
    Peer peer;
    const std::pair<std::string_view, std::string*> fields[] = {
        {"serverPublicKey", &peer.serverPublicKey},
        {"presharedKey", &peer.presharedKey},
        {"endpoint", &peer.endpoint},
        {"allowedIps", &peer.allowedIps},
    };
    if (auto read = read_strings(object, fields); !read) return std::unexpected(read.error());
    auto keepalive = json::required_u32(object, "persistentKeepalive");
    if (!keepalive) return std::unexpected(keepalive.error());
    peer.persistentKeepalive = *keepalive;
    return peer;
}

std::expected<Wg, std::string> parse_wg(const std::vector<json::Member>& object) {
    Wg wg;
    const std::pair<std::string_view, std::string*> fields[] = {
        {"address", &wg.address},
        {"dns", &wg.dns},
    };
    if (auto read = read_strings(object, fields); !read) return std::unexpected(read.error());
    auto peer_object = json::required_object(object, "peer");
    if (!peer_object) return std::unexpected(peer_object.error());
    auto peer = parse_peer(**peer_object);
    if (!peer) return std::unexpected(peer.error());
    wg.peer = std::move(*peer);
    return wg;
}

std::expected<ProvisionResp, std::string> parse_provision_resp(std::string_view body) {
    auto root = json::parse(body);
    if (!root) return std::unexpected(root.error());
    auto object = json::as_object(*root, "the answer");
    if (!object) return std::unexpected(object.error());
    auto wg_object = json::required_object(**object, "wireguard");
    if (!wg_object) return std::unexpected(wg_object.error());
    auto wg = parse_wg(**wg_object);
    if (!wg) return std::unexpected(wg.error());
    return ProvisionResp{std::move(*wg)};
}

}  // namespace ziz
