// The root authorities the client trusts: the list compiled in at build time, as PEM text.
#pragma once

#include <string_view>

namespace ziz::http {

extern const std::string_view ca_bundle_pem;

}  // namespace ziz::http
