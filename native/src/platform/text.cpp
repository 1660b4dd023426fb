#include "platform/text.h"

#include <cstdint>

namespace platform {
namespace {

// The length of the well-formed sequence at the start of s, or 0 with bad set to the length of
// its maximal ill-formed part (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t& bad) {
    auto byte = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t b0 = byte(0);
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= s.size()) return 0;
        const std::uint8_t b = byte(i);
        if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
        bad = i + 1;
    }
    return need;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point of the well-formed sequence of length n at the start of s.
char32_t decode(std::string_view s, std::size_t n) {
    static constexpr std::uint8_t lead_mask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = static_cast<std::uint8_t>(s[0]) & lead_mask[n];
    for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<std::uint8_t>(s[i]) & 0x3F);
    return c;
}

}  // namespace

bool utf8_valid(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t bad;
        std::size_t n = sequence_length(bytes, bad);
        if (n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t bad;
        if (std::size_t n = sequence_length(bytes, bad)) {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        } else {
            out.append("\xEF\xBF\xBD");
            bytes.remove_prefix(bad);
        }
    }
    return out;
}

std::string_view trim_white_space_end(std::string_view text) {
    // Walk back over whole sequences: find each one's start, decode it, stop at the first
    // character that is not white space.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        std::string_view last = text.substr(start);
        std::size_t bad;
        std::size_t n = sequence_length(last, bad);
        if (n != last.size() || !is_white_space(decode(last, n))) break;
        text.remove_suffix(last.size());
    }
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        std::size_t bad;
        std::size_t n = sequence_length(text, bad);
        if (n == 0 || !is_white_space(decode(text, n))) break;
        text.remove_prefix(n);
    }
    return trim_white_space_end(text);
}

}  // namespace platform
