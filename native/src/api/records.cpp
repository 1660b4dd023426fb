// The service's records: servers, devices and the authentication answer.
#include "records.h"

namespace ziz {
namespace {

std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// An optional string field of a server: empty when the key is absent, never null.
std::expected<std::string, std::string> optional_string(const std::vector<json::Member>& object,
                                                        std::string_view key) {
    auto value = json::string_field(object, key);
    if (!value) return std::unexpected(value.error());
    return value->value_or("");
}

template <typename Record, typename Reader>
std::expected<std::vector<Record>, std::string> parse_list(std::string_view body, Reader read) {
    auto root = json::parse(body);
    if (!root) return std::unexpected(root.error());
    if (root->kind != json::Value::Kind::array) return fail("the list is not a JSON array");
    std::vector<Record> records;
    records.reserve(root->array.size());
    for (const json::Value& element : root->array) {
        auto record = read(element);
        if (!record) return std::unexpected(record.error());
        records.push_back(std::move(*record));
    }
    return records;
}

}  // namespace

std::expected<Server, std::string> parse_server(const json::Value& value) {
    auto object = json::as_object(value, "server");
    if (!object) return std::unexpected(object.error());
    Server server;
    auto id = json::required_string(**object, "id");
    if (!id) return std::unexpected(id.error());
    server.id = std::move(*id);
    for (auto [key, field] : {std::pair{"name", &server.name}, std::pair{"city", &server.city},
                              std::pair{"countryCode", &server.countryCode}}) {
        auto text = optional_string(**object, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    return server;
}

std::expected<DeviceItem, std::string> parse_device_item(const json::Value& value) {
    auto object = json::as_object(value, "device");
    if (!object) return std::unexpected(object.error());
    auto id = json::required_string(**object, "id");
    if (!id) return std::unexpected(id.error());
    return DeviceItem{std::move(*id)};
}

std::expected<std::vector<Server>, std::string> parse_server_list(std::string_view body) {
    return parse_list<Server>(body, parse_server);
}

std::expected<std::vector<DeviceItem>, std::string> parse_device_list(std::string_view body) {
    return parse_list<DeviceItem>(body, parse_device_item);
}

std::expected<AuthResp, std::string> parse_auth_resp(std::string_view body) {
    auto root = json::parse(body);
    if (!root) return std::unexpected(root.error());
    auto object = json::as_object(*root, "the answer");
    if (!object) return std::unexpected(object.error());
    auto token = json::required_string(**object, "token");
    if (!token) return std::unexpected(token.error());
    return AuthResp{std::move(*token)};
}

void write_server(const Server& server, std::string& out) {
    out += "{\"id\":";
    out += json::quote(server.id);
    out += ",\"name\":";
    out += json::quote(server.name);
    out += ",\"city\":";
    out += json::quote(server.city);
    out += ",\"countryCode\":";
    out += json::quote(server.countryCode);
    out += '}';
}

std::string auth_req(const std::string& email, const std::string& password) {
    return "{\"email\":" + json::quote(email) + ",\"password\":" + json::quote(password) + "}";
}

std::string provision_req(const std::string& public_key, const std::string& server_id) {
    return "{\"name\":\"Desktop\",\"publicKey\":" + json::quote(public_key) +
           ",\"serverId\":" + json::quote(server_id) + "}";
}

}  // namespace ziz
