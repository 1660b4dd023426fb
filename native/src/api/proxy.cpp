/*
 * Picks a request's proxy and its bypass list from environment variables, read afresh on every
 * call.
 */
#include "api/proxy.h"

#include "platform/platform.h"

namespace ziz::http {
namespace {

std::string first_set(std::string_view upper, std::string_view lower) {
    // Upper case wins: a non-empty HTTPS_PROXY hides https_proxy, while an empty one lets it
    // through.
    for (std::string_view name : {upper, lower}) {
        auto value = platform::env_var(name);
        if (value && !value->empty()) return *value;
    }
    return "";
}

}  // namespace

ProxySettings proxy_settings(std::string_view scheme) {
    ProxySettings settings;
    settings.proxy = scheme == "https" ? first_set("HTTPS_PROXY", "https_proxy")
                                       : first_set("HTTP_PROXY", "http_proxy");
    if (settings.proxy.empty()) settings.proxy = first_set("ALL_PROXY", "all_proxy");
    settings.no_proxy = first_set("NO_PROXY", "no_proxy");
    return settings;
}

}  // namespace ziz::http
