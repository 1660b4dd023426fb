// The one place where the program's UTF-8 meets the UTF-16 of the Windows API.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 as UTF-16; ill-formed bytes become U+FFFD (our texts are valid UTF-8 throughout).
inline std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// UTF-16 as UTF-8; nothing when it holds a lone surrogate.
inline std::optional<std::string> narrow(std::wstring_view text) {
    if (text.empty()) return std::string();
    const int len = static_cast<int>(text.size());
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), len, nullptr, 0,
                                nullptr, nullptr);
    if (n == 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), len, out.data(), n, nullptr,
                        nullptr);
    return out;
}

// io_error_text of the calling thread's last error.
std::string last_error_text();

}  // namespace platform::win32
