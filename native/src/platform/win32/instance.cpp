#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace platform {

std::expected<bool, std::string> hold_instance_lock(std::string_view name, const std::string&) {
    const std::wstring mutex = L"Local\\" + win32::widen(name);
    // Never closed: the system drops the mutex when the process ends.
    HANDLE handle = CreateMutexW(nullptr, FALSE, mutex.c_str());
    if (!handle) return std::unexpected(win32::last_error_text());
    if (GetLastError() != ERROR_ALREADY_EXISTS) return true;
    CloseHandle(handle);
    return false;
}

}  // namespace platform
