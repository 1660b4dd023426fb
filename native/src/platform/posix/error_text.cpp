/*
 * Turns an OS error code into UTF-8 text. The message comes from the user's own locale and is
 * converted from that locale's character set. The C locale's text is used whenever that fails.
 */
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/text.h"

namespace platform {
namespace {

// text in the locale's character set, as UTF-8; nothing when it cannot be converted.
std::optional<std::string> to_utf8(std::string_view text, const char* codeset) {
    if (std::string_view(codeset) == "UTF-8") {
        if (!utf8_valid(text)) return std::nullopt;
        return std::string(text);
    }
    iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Room for four output bytes per input byte plus slack, since one UTF-8 character takes at
    // most four; a shortfall still fails.
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* outp = out.data();
    std::size_t out_left = out.size();
    std::size_t r = iconv(cd, &in, &in_left, &outp, &out_left);
    iconv_close(cd);
    // Unconvertible or incomplete input gives nothing, so the caller falls back to the C locale.
    if (r == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

// The system's text for the code in the user's message locale.
std::string system_text(int code) {
    // Both categories come from the environment, so strerror_l's language and nl_langinfo_l's
    // codeset match.
    locale_t user = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user) {
        auto text = to_utf8(strerror_l(code, user), nl_langinfo_l(CODESET, user));
        freelocale(user);
        if (text) return *text;
    }
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    std::string text = strerror_l(code, c);
    freelocale(c);
    return text;
}

}  // namespace

std::string io_error_text(int code) {
    return std::string(trim_white_space_end(system_text(code))) + " (os error " +
           std::to_string(code) + ")";
}

}  // namespace platform
