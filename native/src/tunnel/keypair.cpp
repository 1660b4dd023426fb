/*
 * Runs wg genkey for the private key, then feeds that key to a started wg pubkey and reads back
 * the public key; any failed step returns its error text.
 */
#include "platform/platform.h"
#include "platform/text.h"
#include "tunnel/tunnel.h"

namespace ziz {
namespace {

// Gives the output as text with surrounding white space cut, so the line break after a key is not
// part of it.
std::string decoded(const std::string& bytes) {
    return std::string(platform::trim_white_space(platform::utf8_lossy(bytes)));
}

}  // namespace

std::expected<KeyPair, std::string> generate_keypair(const TunnelTools& tools) {
    auto genkey = platform::run_captured(tools.find_tool("wg"), {"genkey"});
    if (!genkey) return std::unexpected(genkey.error());
    if (genkey->exit_code != 0)
        return std::unexpected("wg [\"genkey\"] failed: " + decoded(genkey->err));
    KeyPair pair;
    pair.private_key = decoded(genkey->out);

    auto pubkey = platform::spawn_piped(tools.find_tool("wg"), {"pubkey"});
    if (!pubkey) return std::unexpected(pubkey.error());
    // The hook runs once the child has started and before any of the key reaches it.
    tools.before_key_written();
    // The key alone, no line break after it. On failure the child is let go unwaited.
    if (auto written = platform::write_input(**pubkey, pair.private_key); !written)
        return std::unexpected(written.error());
    auto done = platform::finish(**pubkey);
    if (!done) return std::unexpected(done.error());
    if (done->exit_code != 0) return std::unexpected(std::string("wg pubkey failed"));
    pair.public_key = decoded(done->out);
    return pair;
}

}  // namespace ziz
