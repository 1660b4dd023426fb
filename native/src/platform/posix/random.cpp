#include <sodium.h>

#include <cstdlib>

#include "platform/platform.h"

namespace platform {

void random_bytes(std::span<std::uint8_t> bytes) {
    if (sodium_init() < 0) std::abort();  // no usable random source: nothing safe to go on with
    randombytes_buf(bytes.data(), bytes.size());
}

}  // namespace platform
