#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace platform {

std::optional<std::string> env_var(std::string_view name) {
    const std::wstring wname = win32::widen(name);
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(),
                                          static_cast<DWORD>(value.size()));
        // 0 is both the empty value and a missing one; only the error tells them apart.
        if (n == 0) {
            if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) {
            value.resize(n);
            return win32::narrow(value);
        }
        value.resize(n);  // n is the size needed, its terminating null included
    }
}

}  // namespace platform
