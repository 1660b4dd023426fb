#include "lib/commands.h"
#include "state/state.h"
#include "tunnel/tunnel.h"

namespace ziz {

std::string status() {
    return load_state().connected ? "connected" : "disconnected";
}

std::expected<std::string, std::string> disconnect() {
    if (auto down = uninstall_tunnel(); !down)
        return std::unexpected(down.error());
    // Read only now: the record on disk may have changed while the prompt was open.
    State state = load_state();
    state.connected = false;
    if (auto saved = save_state(state); !saved) return std::unexpected(saved.error());
    return "disconnected";
}

void cleanup_tunnel() {
    State state = load_state();
    if (!state.connected) return;
    if (!uninstall_tunnel()) return;
    state.connected = false;
    (void)save_state(state);  // a failed save leaves the flag set: the next clean-up tries again
}

}  // namespace ziz
