// The record readers one element or field at a time, and the two request bodies.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/api.h"
#include "json/json.h"

namespace ziz {

// Each reads one record at the cursor and leaves the cursor behind it.
std::expected<Server, std::string> parse_server(json::Cursor& in);
std::expected<DeviceItem, std::string> parse_device_item(json::Cursor& in);
std::expected<Wg, std::string> parse_wg(json::Cursor& in);
std::expected<Peer, std::string> parse_peer(json::Cursor& in);

// Reads the record at the cursor into out with one of the readers above.
template <typename Record>
json::Result read_into(json::Cursor& in, std::expected<Record, std::string> (*read)(json::Cursor&),
                       Record& out) {
    auto record = read(in);
    if (!record) return std::unexpected(record.error());
    out = std::move(*record);
    return {};
}

// The service's own text in the body of a failure answer: the non-empty string under "error"
// of a JSON object; nothing when the body holds none.
std::optional<std::string> service_error_text(std::string_view body);

// Compact JSON objects with their members in this order.
std::string auth_req(const std::string& email, const std::string& password);
std::string provision_req(const std::string& public_key, const std::string& server_id);

}  // namespace ziz
