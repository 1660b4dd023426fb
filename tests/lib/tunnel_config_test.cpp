/*
 * Checks the text that build_tunnel_config makes from a private key and a Wg record. It pins down
 * the exact interface and peer sections, and shows that values are copied unchanged. It also shows
 * that any text from the service holding a control character or a Unicode line or paragraph
 * separator is refused, while printable characters that share bytes with those are kept.
 */
#include <gtest/gtest.h>

#include "lib/commands.h"

namespace {

// A complete record that every test starts from; tests change a single field of it, so a failure
// points at that field.
ziz::Wg sample() {
    ziz::Wg wg;
    wg.address = "10.0.0.2/32";
    wg.dns = "1.1.1.1";
    // The brace order follows the peer's fields: server key, preshared key, endpoint, allowed IPs,
    // keepalive, as the expected text below confirms.
    wg.peer = {"SERVERKEY=", "PSK=", "vpn.example:51820", "0.0.0.0/0, ::/0", 25};
    return wg;
}

TEST(TunnelConfig, IsTheElevenLines) {
    EXPECT_EQ(ziz::build_tunnel_config("PRIV=", sample()).value(),
              "[Interface]\n"
              "PrivateKey = PRIV=\n"
              "Address = 10.0.0.2/32\n"
              "DNS = 1.1.1.1\n"
              "\n"
              "[Peer]\n"
              "PublicKey = SERVERKEY=\n"
              "PresharedKey = PSK=\n"
              "Endpoint = vpn.example:51820\n"
              "AllowedIPs = 0.0.0.0/0, ::/0\n"
              "PersistentKeepalive = 25\n");
}

TEST(TunnelConfig, WritesValuesAsTheyAre) {
    struct Case {
        std::uint32_t keepalive;
        std::string line;
    };
    // The two ends of the uint32 range: 0 and 4294967295 (2^32 − 1) must both appear as plain
    // decimals, so zero is written rather than left out.
    for (const Case& c : {Case{0, "PersistentKeepalive = 0\n"},
                          Case{4294967295u, "PersistentKeepalive = 4294967295\n"}}) {
        ziz::Wg wg = sample();
        wg.peer.persistentKeepalive = c.keepalive;
        EXPECT_TRUE(ziz::build_tunnel_config("k", wg).value().ends_with(c.line));
    }
    ziz::Wg wg = sample();
    wg.dns = "";
    // An empty DNS still yields a "DNS = " line of its own, so an empty value is not refused.
    EXPECT_NE(ziz::build_tunnel_config("k", wg).value().find("\nDNS = \n"), std::string::npos);
}

// Each of the six texts from the service, by its place in the record.
std::string& service_text(ziz::Wg& wg, int i) {
    // The index order here fixes what 0 to 5 mean in the loops below, which is why those loops
    // count to 6.
    std::string* texts[] = {&wg.address,           &wg.dns,           &wg.peer.serverPublicKey,
                            &wg.peer.presharedKey, &wg.peer.endpoint, &wg.peer.allowedIps};
    return *texts[i];
}

TEST(TunnelConfig, RefusesAControlCharacterOrLineSeparatorInAnyValueFromTheService) {
    using namespace std::string_literals;
    const std::string refused[] = {
        "\n", "\r", "\0"s, "\t", "\v", "\f", "\x1B", "\x1F", "\x7F",
        "\xC2\x80",      // U+0080
        "\xC2\x85",      // U+0085, next line
        "\xC2\x9F",      // U+009F
        "\xE2\x80\xA8",  // U+2028, line separator
        "\xE2\x80\xA9",  // U+2029, paragraph separator
    };
    for (const std::string& c : refused) {
        for (int i = 0; i < 6; ++i) {
            // Three placements for each character: alone, in the middle followed by text that
            // would become a config line of its own if the break got through, and after an
            // otherwise valid address.
            for (const std::string& value : {c, "a" + c + "PostUp = evil", "10.0.0.2/32" + c}) {
                ziz::Wg wg = sample();
                service_text(wg, i) = value;
                auto config = ziz::build_tunnel_config("k", wg);
                ASSERT_FALSE(config) << "text " << i << " holding " << testing::PrintToString(value);
                // Every refusal carries the same message, whatever the field or the character.
                EXPECT_EQ(config.error(), "The VPN service sent an invalid tunnel configuration");
            }
        }
    }
}

TEST(TunnelConfig, KeepsPrintableCharactersThatShareBytesWithRefusedOnes) {
    const std::string kept[] = {
        " ~",
        "\xC2\xA0",      // U+00A0, no-break space
        "\xC3\x85",      // Å: its second byte is that of U+0085
        "\xE2\x80\xA7",  // U+2027, beside the line separator
        "\xE2\x80\xAA",  // U+202A, beside the paragraph separator
        "\xF0\x9F\x94\x92",  // 🔒
    };
    for (const std::string& c : kept) {
        for (int i = 0; i < 6; ++i) {
            ziz::Wg wg = sample();
            service_text(wg, i) = "a" + c;
            auto config = ziz::build_tunnel_config("k", wg);
            ASSERT_TRUE(config) << "text " << i << " holding " << testing::PrintToString(c);
            // The value must reach the output unchanged, right after " = " and ending its line.
            EXPECT_NE(config->find(" = a" + c + "\n"), std::string::npos);
        }
    }
}

}  // namespace
