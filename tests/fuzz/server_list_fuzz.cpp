// Any body: no crash, no leak; every list read writes back and reads again to the same records.
#include <cstdint>
#include <cstdlib>

#include "api/api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto servers = ziz::parse_server_list({reinterpret_cast<const char*>(data), size});
    if (!servers) return 0;
    std::string written = "[";
    for (std::size_t i = 0; i < servers->size(); ++i) {
        if (i) written += ',';
        ziz::write_server((*servers)[i], written);
    }
    written += ']';
    auto again = ziz::parse_server_list(written);
    if (!again || *again != *servers) std::abort();
    return 0;
}
