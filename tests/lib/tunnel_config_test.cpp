#include <gtest/gtest.h>

#include "commands.h"

namespace {

ziz::Wg sample() {
    ziz::Wg wg;
    wg.address = "10.0.0.2/32";
    wg.dns = "1.1.1.1";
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
    for (const Case& c : {Case{0, "PersistentKeepalive = 0\n"},
                          Case{4294967295u, "PersistentKeepalive = 4294967295\n"}}) {
        ziz::Wg wg = sample();
        wg.peer.persistentKeepalive = c.keepalive;
        EXPECT_TRUE(ziz::build_tunnel_config("k", wg).value().ends_with(c.line));
    }
    ziz::Wg wg = sample();
    wg.dns = "";
    EXPECT_NE(ziz::build_tunnel_config("k", wg).value().find("\nDNS = \n"), std::string::npos);
}

TEST(TunnelConfig, RefusesALineBreakInAnyValueFromTheService) {
    std::string ziz::Wg::*wg_fields[] = {&ziz::Wg::address, &ziz::Wg::dns};
    std::string ziz::Peer::*peer_fields[] = {&ziz::Peer::serverPublicKey, &ziz::Peer::presharedKey,
                                             &ziz::Peer::endpoint, &ziz::Peer::allowedIps};
    for (const char* brk : {"\n", "\r"}) {
        for (auto field : wg_fields) {
            ziz::Wg wg = sample();
            wg.*field += brk;
            EXPECT_FALSE(ziz::build_tunnel_config("k", wg));
        }
        for (auto field : peer_fields) {
            ziz::Wg wg = sample();
            wg.peer.*field = std::string("a") + brk + "PostUp = evil";
            EXPECT_FALSE(ziz::build_tunnel_config("k", wg));
        }
    }
}

}  // namespace
