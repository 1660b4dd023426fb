/*
 * Feeds arbitrary bytes to parse_provision_resp and discards the result; only a crash counts.
 */
#include <cstdint>

#include "api/api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)ziz::parse_provision_resp({reinterpret_cast<const char*>(data), size});
    return 0;
}
