/*
 * Looks up an embedded asset by key and inflates its brotli bytes into memory, returning nothing
 * on a miss or a bad stream; it also lists the embedded global-script hashes.
 */
#include <brotli/decode.h>

#include "shell/shell.h"

namespace shell {

std::optional<std::vector<std::uint8_t>> asset_get(const EmbeddedAssets& assets,
                                                   std::string_view key) {
    for (const AssetEntry& entry : assets.entries) {
        // Only the first entry with the key is tried: if its stream is bad, the call returns
        // nothing rather than trying a later duplicate.
        if (entry.key != key) continue;
        BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        if (!state) return std::nullopt;
        std::vector<std::uint8_t> out;
        std::uint8_t chunk[16384];
        const std::uint8_t* next_in = entry.brotli.data();
        std::size_t avail_in = entry.brotli.size();
        BrotliDecoderResult result;
        do {
            std::uint8_t* next_out = chunk;
            std::size_t avail_out = sizeof chunk;
            // The whole input is given at once, so the loop repeats only while the 16 KiB chunk
            // fills. A stream still wanting input ends the loop, and the check below rejects it.
            result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out,
                                                   &next_out, nullptr);
            out.insert(out.end(), chunk, next_out);
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        BrotliDecoderDestroyInstance(state);
        // A cut-short or corrupt stream is not the asset.
        if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

// The second argument is ignored: every key gets the same hashes.
std::vector<std::string_view> asset_script_hashes(const EmbeddedAssets& assets, std::string_view) {
    return {assets.global_script_hashes.begin(), assets.global_script_hashes.end()};
}

}  // namespace shell
