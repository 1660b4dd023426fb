// The calls that follow the session: the server list, the account's devices, provisioning.
#include "api/calls.h"

#include "api/api.h"
#include "api/records.h"
#include "api/request.h"

namespace ziz {

std::string encode_path_segment(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                          byte == '_' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0xF];
        }
    }
    return encoded;
}

std::expected<std::vector<Server>, std::string> fetch_servers(const std::string& token) {
    return call_for_record<std::vector<Server>>({http::Method::get, "/servers", token, std::nullopt},
                                                parse_server_list);
}

std::expected<void, std::string> delete_all_devices(const std::string& token) {
    auto response = send_call({http::Method::get, "/devices", token, std::nullopt});
    if (!response) return std::unexpected(response.error());
    if (!is_success(response->status)) return {};
    // An unreadable list counts as an empty one.
    auto body = http::read_body(*response);
    auto devices = body ? parse_device_list(*body) : std::vector<DeviceItem>{};
    if (!devices) return {};
    for (const DeviceItem& device : *devices) {
        if (device.id.empty() || device.id == "." || device.id == "..") continue;
        // Each outcome is dropped unread; the series always goes on.
        (void)send_call(
            {http::Method::del, "/devices/" + encode_path_segment(device.id), token, std::nullopt});
    }
    return {};
}

std::expected<ProvisionResp, std::string> provision_device(const std::string& token,
                                                           const std::string& public_key,
                                                           const std::string& server_id) {
    return call_for_record<ProvisionResp>(
        {http::Method::post, "/devices", token, provision_req(public_key, server_id)},
        parse_provision_resp);
}

}  // namespace ziz
