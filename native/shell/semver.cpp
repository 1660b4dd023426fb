/*
 * Validates a semantic version string and splits it into three numbers plus optional pre-release
 * and build parts. parse_semver splits off build metadata at the first '+', then the pre-release
 * at the first '-' of what remains, checks each with identifiers, and only then requires exactly
 * two dots in the core, parsing each field with number. The first failing check decides the error
 * text, and nothing partial is returned.
 */
#include <cctype>

#include "shell/shell.h"

namespace shell {
namespace {

bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_identifier_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
}

std::expected<std::uint64_t, std::string> number(std::string_view s, const char* what) {
    // is_digits rejects an empty field, so "1..2" fails here as an invalid minor number.
    if (!is_digits(s)) return std::unexpected(std::string("invalid ") + what + " version number");
    // "0" alone passes; "01" is rejected.
    if (s.size() > 1 && s[0] == '0')
        return std::unexpected(std::string("leading zero in ") + what + " version number");
    std::uint64_t value = 0;
    for (char c : s) {
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying so value * 10 + digit cannot wrap: 18446744073709551615 is
        // accepted, 18446744073709551616 rejected.
        if (value > (UINT64_MAX - digit) / 10)
            return std::unexpected(std::string(what) + " version number is too large");
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric ones of the pre-release part
// carry no leading zero.
std::expected<void, std::string> identifiers(std::string_view s, bool pre_release) {
    const char* what = pre_release ? "pre-release" : "build metadata";
    for (std::size_t start = 0;;) {
        std::size_t dot = s.find('.', start);
        std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        // Catches a leading, trailing or doubled dot and an empty part after '-' or '+': "1.0.0-"
        // fails here.
        if (part.empty()) return std::unexpected(std::string("empty identifier in ") + what);
        for (char c : part)
            if (!is_identifier_char(c))
                return std::unexpected(std::string("invalid character in ") + what);
        // Only pre-release numeric identifiers are checked, so build metadata may be "001".
        if (pre_release && is_digits(part) && part.size() > 1 && part[0] == '0')
            return std::unexpected("leading zero in pre-release identifier");
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
    SemVer v;
    // Build is split off first, so a '-' inside build metadata, as in "1.0.0+a-b", is never taken
    // as the start of a pre-release.
    std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (auto ok = identifiers(v.build, false); !ok) return std::unexpected(ok.error());
        text = text.substr(0, plus);
    }
    std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        v.pre_release = std::string(text.substr(dash + 1));
        if (auto ok = identifiers(v.pre_release, true); !ok) return std::unexpected(ok.error());
        text = text.substr(0, dash);
    }
    std::size_t dot1 = text.find('.');
    std::size_t dot2 = dot1 == text.npos ? text.npos : text.find('.', dot1 + 1);
    if (dot2 == text.npos || text.find('.', dot2 + 1) != text.npos)
        return std::unexpected("expected MAJOR.MINOR.PATCH");
    auto major = number(text.substr(0, dot1), "major");
    if (!major) return std::unexpected(major.error());
    auto minor = number(text.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
    if (!minor) return std::unexpected(minor.error());
    auto patch = number(text.substr(dot2 + 1), "patch");
    if (!patch) return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

}  // namespace shell
