#include "platform/platform.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace platform {

std::string io_error_text(int code) {
    const std::string number = std::to_string(code);
    wchar_t* buffer = nullptr;
    // Language id 0: the system's own choice of language. Inserts stay as written, since no
    // arguments go with them.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_ALLOCATE_BUFFER,
                             nullptr, static_cast<DWORD>(code), 0,
                             reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0) {
        return "OS Error " + number + " (FormatMessageW() returned error " +
               std::to_string(GetLastError()) + ")";
    }
    auto text = win32::narrow(std::wstring_view(buffer, n));
    LocalFree(buffer);
    if (!text) return "OS Error " + number + " (FormatMessageW() returned invalid UTF-16)";
    return std::string(trim_white_space_end(*text)) + " (os error " + number + ")";
}

namespace win32 {
std::string last_error_text() { return io_error_text(static_cast<int>(GetLastError())); }
}  // namespace win32

}  // namespace platform
