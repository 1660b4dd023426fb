// The record readers one element or field at a time, and the two request bodies.
#pragma once

#include <expected>
#include <string>

#include "api.h"
#include "json.h"

namespace ziz {

std::expected<Server, std::string> parse_server(const json::Value& value);
std::expected<DeviceItem, std::string> parse_device_item(const json::Value& value);
std::expected<Wg, std::string> parse_wg(const std::vector<json::Member>& object);
std::expected<Peer, std::string> parse_peer(const std::vector<json::Member>& object);

// Compact JSON objects with their members in this order.
std::string auth_req(const std::string& email, const std::string& password);
std::string provision_req(const std::string& public_key, const std::string& server_id);

}  // namespace ziz
