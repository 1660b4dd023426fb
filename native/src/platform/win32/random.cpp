#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "platform/platform.h"

namespace platform {

void random_bytes(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (BCryptGenRandom(nullptr, bytes.data(), n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            std::abort();  // no usable random source: nothing safe to go on with
        bytes = bytes.subspan(n);
    }
}

}  // namespace platform
