// The calls that follow the session: the server list, the account's devices, provisioning.
#include "api/calls.h"

#include <limits>

#include "api/api.h"
#include "api/libcurl.h"
#include "api/records.h"
#include "api/request.h"

namespace ziz {

std::expected<std::string, std::string> encode_path_segment(std::string_view text) {
    if (auto usable = http::load(); !usable) return std::unexpected(usable.error());
    // libcurl takes a length of 0 as a C string's; it refuses more than 8 MB itself.
    if (text.empty()) return "";
    char* encoded = text.size() <= std::numeric_limits<int>::max()
                        ? http::curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()))
                        : nullptr;
    if (!encoded) return std::unexpected("libcurl could not encode a path segment");
    std::string copy = encoded;
    http::curl_free(encoded);
    return copy;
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
        auto segment = encode_path_segment(device.id);
        if (!segment) continue;
        (void)send_call({http::Method::del, "/devices/" + *segment, token, std::nullopt});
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
