// Brotli both ways: test assets packed at run time as the build packs the program's own, and a
// stored asset unpacked by the library itself rather than the shell's lookup.
#pragma once

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace test {

inline std::vector<std::uint8_t> brotli_compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          out.data());
    out.resize(size);
    return out;
}

// One whole brotli stream, or nothing when the bytes are not exactly one.
inline std::optional<std::vector<std::uint8_t>> unbrotli(std::span<const std::uint8_t> stream) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> out;
    const std::uint8_t* next_in = stream.data();
    std::size_t avail_in = stream.size();
    BrotliDecoderResult result;
    do {
        std::uint8_t chunk[4096];
        std::uint8_t* next_out = chunk;
        std::size_t avail_out = sizeof chunk;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), chunk, next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

}  // namespace test
