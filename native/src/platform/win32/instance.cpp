#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/files.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::File;

// Moves what stands at the lock file's path aside, in place of what an earlier repair moved
// there. MoveFileExW replaces a file but never a folder, and not every system lets a folder
// replace a file: the older one is removed first, a folder only when it is empty, since what it
// holds is not ours.
std::expected<void, std::string> set_aside(const std::wstring& path) {
    const std::wstring aside = path + L".damaged";
    if (!DeleteFileW(aside.c_str())) RemoveDirectoryW(aside.c_str());
    if (!MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING))
        return std::unexpected(win32::last_error_text());
    return {};
}

// Holds the lock file, made when missing, for the rest of the process's life: it is opened with
// no sharing, so a second opener is refused with a sharing violation while we live. Never
// through a link: a link, a folder or anything else that is not a file on a disk is moved
// aside first.
std::expected<bool, std::string> hold_lock_file(const std::wstring& path) {
    bool damaged = false;
    {
        File existing(win32::look(path));
        damaged = existing.handle != INVALID_HANDLE_VALUE &&
                  win32::kind_of(existing.handle) != win32::Kind::file;
    }
    if (damaged) {
        if (auto aside = set_aside(path); !aside) return std::unexpected(aside.error());
    }
    // Never closed, nor inherited by a child that could outlive us.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return false;
    return std::unexpected(io_error_text(static_cast<int>(error)));
}

// Whether another process holds the lock file; a missing one is not made.
bool lock_file_held(const std::wstring& path) {
    File existing(win32::look(path));
    if (existing.handle == INVALID_HANDLE_VALUE) return false;
    if (win32::kind_of(existing.handle) != win32::Kind::file) return false;
    File reading(win32::reopen(existing.handle, GENERIC_READ));
    return reading.handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

std::expected<bool, std::string> hold_instance_lock(std::string_view name,
                                                    const std::string& folder) {
    const std::wstring lock_file = win32::widen(folder + "\\" + std::string(name) + ".lock");
    const std::wstring mutex_name = L"Local\\" + win32::widen(name);
    // Never closed while ours: the system drops the mutex when the process ends.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    if (!mutex) {
        // The name is taken by an object of another kind (an event, say) or by a mutex that we
        // may not open: only the lock file can tell the copies apart now.
        if (auto made = create_dirs(folder); !made) return std::unexpected(made.error());
        return hold_lock_file(lock_file);
    }
    // A copy that could not make the mutex holds the lock file, also once the name is free.
    if (GetLastError() != ERROR_ALREADY_EXISTS && !lock_file_held(lock_file)) return true;
    CloseHandle(mutex);
    return false;
}

}  // namespace platform
