// The server list, the removal of the account's devices and provisioning, against the fake.
#include <gtest/gtest.h>

#include "api/api.h"
#include "fake_service/fake_service.h"
#include "support/environment.h"
#include "support/raw_server.h"
#include "support/request_limits.h"

namespace {

using namespace std::chrono_literals;

// Fixture giving each test its own fake service and one registered account. VPN_API_URL points at
// that fake, so every ziz call in the test reaches it.
class CallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("VPN_API_URL", service.base_url());
        // The token of the registered account is the bearer the calls below send; a token the fake
        // does not know is answered with an error, as the "not-a-token" case shows.
        token = service.add_account("anon-1@x", "pw");
    }

    // Paths of the DELETE requests in the order the fake logged them, so a test can check which
    // devices were removed and in what order; the listing GETs are left out.
    std::vector<std::string> deletes() const {
        std::vector<std::string> out;
        for (const auto& r : service.log())
            if (r.method == "DELETE") out.push_back(r.path);
        return out;
    }

    test::Environment env;
    fake::FakeService service;
    std::string token;
};

TEST_F(CallsTest, FetchServersGivesTheListInItsOrder) {
    service.set_servers(R"([{"id":"b","name":"B","city":"C\u00e9","countryCode":"NL","load":3},)"
                        R"({"id":"a"},{"id":"b"}])");
    auto servers = ziz::fetch_servers(token);
    ASSERT_TRUE(servers.has_value()) << servers.error();
    EXPECT_EQ(*servers, (std::vector<ziz::Server>{
                            {"b", "B", "C\xC3\xA9", "NL"}, {"a", "", "", ""}, {"b", "", "", ""}}));
    auto request = service.log().at(0);
    EXPECT_EQ(request.method + " " + request.path, "GET /servers");
    EXPECT_EQ(request.header("authorization"), "Bearer " + token);

    // A list wrapped in an object is not the array the reader expects, so the call fails in
    // decoding rather than giving an empty list.
    service.set_servers(R"({"servers":[]})");
    servers = ziz::fetch_servers(token);
    ASSERT_FALSE(servers.has_value());
    EXPECT_EQ(servers.error(), "error decoding response body");

    // The fake refuses the unknown token, and the message is the text of its answer rather than a
    // status line.
    servers = ziz::fetch_servers("not-a-token");
    ASSERT_FALSE(servers.has_value());
    EXPECT_EQ(servers.error(), "unauthorized");
}

TEST_F(CallsTest, DeleteAllDevicesRemovesEachInListOrder) {
    // Removal follows the order in which the device list names the devices, and every request, the
    // listing GET included, carries the same bearer.
    for (const char* id : {"d1", "d2", "d3"}) service.add_device(token, id);
    ASSERT_TRUE(ziz::delete_all_devices(token).has_value());
    EXPECT_EQ(deletes(), (std::vector<std::string>{"/devices/d1", "/devices/d2", "/devices/d3"}));
    EXPECT_TRUE(service.device_ids(token).empty());
    for (const auto& r : service.log()) EXPECT_EQ(r.header("authorization"), "Bearer " + token);
}

// A deletion answered with 404, or never answered, must not stop the series before d3 or make the
// whole call fail; d2 simply stays registered.
TEST_F(CallsTest, AFailedDeletionDoesNotStopTheSeries) {
    // Long enough for an answer on a busy machine, short for one that never comes.
    test::ShortLimits limits(2s, 5s);
    for (const char* failure : {"refused", "never answered"}) {
        // Each round starts with no rules and re-adds d1 to d3; the account is empty here because
        // the previous round ends by removing the d2 it left behind.
        service.clear_rules();
        for (const char* id : {"d1", "d2", "d3"}) service.add_device(token, id);
        service.set_rule("DELETE /devices/d2", failure == std::string("refused")
                                                   ? fake::Rule{.status = 404}
                                                   : fake::Rule{.hang = true});
        // Deletions from earlier rounds stay in the log, so only the entries past this count
        // belong to this round.
        std::size_t seen = deletes().size();
        ASSERT_TRUE(ziz::delete_all_devices(token).has_value());
        auto all = deletes();
        EXPECT_EQ(std::vector<std::string>(all.begin() + seen, all.end()),
                  (std::vector<std::string>{"/devices/d1", "/devices/d2", "/devices/d3"}))
            << failure;
        EXPECT_EQ(service.device_ids(token), std::vector<std::string>{"d2"}) << failure;
        // With the rule gone the leftover d2 can be removed, which leaves the account empty for
        // the next round.
        service.clear_rules();
        ASSERT_TRUE(ziz::delete_all_devices(token).has_value());
    }
}

// Each answer makes the list empty or unreadable, so no device may be deleted, yet
// delete_all_devices still reports success; one element without an id refuses the whole list, so
// "x" is not deleted either.
TEST_F(CallsTest, NoDeletionWithoutAReadableList) {
    const fake::Rule lists[] = {
        {.status = 200, .body = "[]"},
        {.status = 401, .body = R"([{"id":"x"}])"},
        {.status = 500, .body = R"([{"id":"x"}])"},
        {.status = 200, .body = "not json"},
        {.status = 200, .body = R"([{"id":"x"},{"name":"no id"}])"},
        {.status = 200, .body = R"({"id":"x"})"},
    };
    for (const auto& rule : lists) {
        service.set_rule("GET /devices", rule);
        EXPECT_TRUE(ziz::delete_all_devices(token).has_value()) << rule.body;
    }
    EXPECT_TRUE(deletes().empty());
}

// Each id travels as one path segment: reserved bytes are percent-encoded and "~" stays. Ids that
// are empty, "." or ".." are not sent at all, while "../me" goes out with its slash encoded.
TEST_F(CallsTest, DeviceIdsTravelAsOneEncodedSegment) {
    service.set_rule("GET /devices",
                     {.status = 200,
                      .body = R"([{"id":"a/b"},{"id":""},{"id":"q?x#y z"},{"id":"."},)"
                              R"({"id":".."},{"id":"\u00e9~"},{"id":"../me"}])"});
    ASSERT_TRUE(ziz::delete_all_devices(token).has_value());
    EXPECT_EQ(deletes(), (std::vector<std::string>{"/devices/a%2Fb", "/devices/q%3Fx%23y%20z",
                                                   "/devices/%C3%A9~", "/devices/..%2Fme"}));
}

// With nothing listening even the listing cannot be sent, and that is the one failure
// delete_all_devices reports; the message names the full URL of the list.
TEST_F(CallsTest, AnUnreachableDeviceListIsTheOnlyError) {
    const std::string base = "http://127.0.0.1:" + std::to_string(test::closed_port());
    env.set("VPN_API_URL", base);
    auto result = ziz::delete_all_devices(token);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "error sending request for url (" + base + "/devices)");
}

// The body has its keys in the order name, publicKey, serverId with the fixed name "Desktop";
// endpoint and keepalive come from the fake's answer, which also registers one device for the
// account.
TEST_F(CallsTest, ProvisionDeviceRegistersThisComputer) {
    auto resp = ziz::provision_device(token, "pub/key=", "nl-ams");
    ASSERT_TRUE(resp.has_value()) << resp.error();
    auto request = service.log().at(0);
    EXPECT_EQ(request.method + " " + request.path, "POST /devices");
    EXPECT_EQ(request.body, R"({"name":"Desktop","publicKey":"pub/key=","serverId":"nl-ams"})");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("authorization"), "Bearer " + token);
    EXPECT_EQ(resp->wireguard.peer.endpoint, "nl-ams.vpn.zeridiza.example:51820");
    EXPECT_EQ(resp->wireguard.peer.persistentKeepalive, 25u);
    EXPECT_EQ(service.device_ids(token).size(), 1u);
}

TEST_F(CallsTest, ProvisionFailuresBecomeMessages) {
    // An unknown server id is refused by the fake with its own text, which becomes the message.
    auto resp = ziz::provision_device(token, "k", "atlantis");
    ASSERT_FALSE(resp.has_value());
    EXPECT_EQ(resp.error(), "unknown server");

    // An empty 404 has no text to show, so the message falls back to the status and its reason
    // phrase.
    service.set_rule("POST /devices", {.status = 404, .body = ""});
    resp = ziz::provision_device(token, "k", "atlantis");
    ASSERT_FALSE(resp.has_value());
    EXPECT_EQ(resp.error(), "Request failed (404 Not Found)");

    // A keepalive too large for an unsigned 32-bit integer, a negative one, a fraction or a quoted
    // number makes an otherwise complete answer undecodable.
    for (std::string keepalive : {"4294967296", "-1", "25.0", "\"25\""}) {
        service.set_rule("POST /devices",
                         {.status = 200,
                          .body = R"({"wireguard":{"address":"a","dns":"d","peer":{)"
                                  R"("serverPublicKey":"s","presharedKey":"p","endpoint":"e",)"
                                  R"("allowedIps":"i","persistentKeepalive":)" +
                                  keepalive + "}}}"});
        resp = ziz::provision_device(token, "k", "nl-ams");
        ASSERT_FALSE(resp.has_value());
        EXPECT_EQ(resp.error(), "error decoding response body") << keepalive;
    }
}

}  // namespace
