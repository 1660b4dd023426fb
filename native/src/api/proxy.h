// The proxy of a request, read by our own rules from the environment on every request.
#pragma once

#include <string>
#include <string_view>

namespace ziz::http {

struct ProxySettings {
    std::string proxy;     // "" for none
    std::string no_proxy;  // the hosts that bypass it, "" for none
};

// For the scheme "http" or "https": HTTP_PROXY or HTTPS_PROXY, else ALL_PROXY, and NO_PROXY;
// each name in upper case first, then in lower case; a set but empty value counts as unset.
ProxySettings proxy_settings(std::string_view scheme);

}  // namespace ziz::http
