// The four commands of the page and the tunnel clean-up. Every error is the message the page
// shows, unchanged.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "api/api.h"

namespace ziz {

// "connected" or "disconnected", from the stored flag alone.
std::string status();

// Takes the tunnel service down, then clears the stored flag; answers "disconnected".
std::expected<std::string, std::string> disconnect();

// Takes the tunnel service down when the stored flag says connected; swallows every failure.
void cleanup_tunnel();

std::expected<std::vector<Server>, std::string> servers();

// Brings the tunnel up on the server: session, old devices removed, a fresh key pair, this
// computer provisioned, the tunnel installed, the state stored.
std::expected<void, std::string> connect(const std::string& server_id);

// The text of zuzozora.conf. Fails when a text from the service holds a control character or a
// line separator, which could add lines of its own to the file.
std::expected<std::string, std::string> build_tunnel_config(const std::string& private_key,
                                                            const Wg& wg);

}  // namespace ziz
