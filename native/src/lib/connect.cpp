#include "lib/commands.h"
#include "state/state.h"
#include "tunnel/tunnel.h"

namespace ziz {

std::expected<std::vector<Server>, std::string> servers() {
    State state = load_state();
    auto token = ensure_session(state);
    if (!token) return std::unexpected(token.error());
    return fetch_servers(*token);
}

std::expected<void, std::string> connect(const std::string& server_id) {
    State state = load_state();
    auto token = ensure_session(state);
    if (!token) return std::unexpected(token.error());

    (void)delete_all_devices(*token);  // best effort: a device left over does no harm

    auto keys = generate_keypair();
    if (!keys) return std::unexpected(keys.error());

    auto provisioned = provision_device(*token, keys->public_key, server_id);
    if (!provisioned) return std::unexpected(provisioned.error());

    auto config = build_tunnel_config(keys->private_key, provisioned->wireguard);
    if (!config) return std::unexpected(config.error());

    // The record comes before the tunnel: a process killed at any moment of the install leaves
    // the flag set, and the next clean-up takes down whatever was installed. A failed install
    // puts the record back as it was.
    State connected = state;
    connected.private_key = keys->private_key;
    connected.server_id = server_id;
    connected.connected = true;
    if (auto saved = save_state(connected); !saved) return saved;
    if (auto installed = install_tunnel(*config); !installed) {
        (void)save_state(state);  // a failure leaves the flag set: the next clean-up tidies up
        return std::unexpected(installed.error());
    }
    return {};
}

}  // namespace ziz
