// The service's records: servers, devices, the authentication answer and a failure's text.
#include "api/records.h"

#include <nlohmann/json.hpp>

namespace ziz {
namespace {

template <typename Record>
std::expected<std::vector<Record>, std::string> parse_list(
    std::string_view body, std::expected<Record, std::string> (*read)(json::Cursor&)) {
    std::vector<Record> records;
    auto done = json::parse(body, [&](json::Cursor& in) {
        return json::read_array(in, [&] { return read_into(in, read, records.emplace_back()); });
    });
    if (!done) return std::unexpected(done.error());
    return records;
}

// The object in one line, its members in the order given. An ill-formed UTF-8 byte, which no text
// here holds (each was read by the strict reader or made by the program), would be written as
// U+FFFD rather than throw.
std::string compact(const nlohmann::ordered_json& object) {
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::expected<Server, std::string> parse_server(json::Cursor& in) {
    // The optional fields stay empty when their keys are absent.
    static constexpr json::Key keys[] = {{"id", true}, {"name"}, {"city"}, {"countryCode"}};
    Server server;
    std::string* const fields[] = {&server.id, &server.name, &server.city, &server.countryCode};
    auto read = json::read_record(in, keys,
                                  [&](std::size_t i) { return json::read_string(in, *fields[i]); });
    if (!read) return std::unexpected(read.error());
    return server;
}

std::expected<DeviceItem, std::string> parse_device_item(json::Cursor& in) {
    static constexpr json::Key keys[] = {{"id", true}};
    DeviceItem device;
    auto read = json::read_record(in, keys, [&](std::size_t) {
        return json::read_string(in, device.id);
    });
    if (!read) return std::unexpected(read.error());
    return device;
}

std::expected<std::vector<Server>, std::string> parse_server_list(std::string_view body) {
    return parse_list(body, parse_server);
}

std::expected<std::vector<DeviceItem>, std::string> parse_device_list(std::string_view body) {
    return parse_list(body, parse_device_item);
}

std::expected<AuthResp, std::string> parse_auth_resp(std::string_view body) {
    static constexpr json::Key keys[] = {{"token", true}};
    AuthResp resp;
    auto read = json::parse_record(body, keys, [&](json::Cursor& in, std::size_t) {
        return json::read_string(in, resp.token);
    });
    if (!read) return std::unexpected(read.error());
    return resp;
}

std::optional<std::string> service_error_text(std::string_view body) {
    // Read as one JSON value, as a JSON parser reads it: of a repeated "error" the last counts.
    std::optional<std::string> text;
    auto read = json::parse(body, [&](json::Cursor& in) {
        return json::read_object(in, [&](const std::string& key) {
            if (key != "error") return json::skip(in);
            text.reset();
            // Any other value there is no text, and no fault of the answer.
            if (json::peek(in) != json::Kind::string) return json::skip(in);
            return json::read_string(in, text.emplace());
        });
    });
    if (!read || !text || text->empty()) return std::nullopt;
    return text;
}

void write_server(const Server& server, std::string& out) {
    out += compact({{"id", server.id},
                    {"name", server.name},
                    {"city", server.city},
                    {"countryCode", server.countryCode}});
}

std::string auth_req(const std::string& email, const std::string& password) {
    return compact({{"email", email}, {"password", password}});
}

std::string provision_req(const std::string& public_key, const std::string& server_id) {
    return compact({{"name", "Desktop"}, {"publicKey", public_key}, {"serverId", server_id}});
}

}  // namespace ziz
