// What the Win32 side's files share: a handle closed at the end of its scope, and a look at what
// stands at a path that neither reads nor writes it.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

// Read, write and delete sharing: nobody is locked out while we hold a file.
inline constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    File(HANDLE h) : handle(h) {}
    File(const File&) = delete;
    ~File() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// Opens what stands at the path, a link itself unless follow_link, asking only to read its
// attributes: enough to learn what it is without reading or writing it, and refused by no
// holder's lack of sharing.
HANDLE look(const std::wstring& path, bool follow_link = false);

// What an open handle is. A folder includes a link to one; a link is any other reparse point;
// other is anything that is not on a disk (a device, a pipe).
enum class Kind { file, link, folder, other };
Kind kind_of(HANDLE handle);

// The same file opened anew with this access, so that no path is looked up again.
HANDLE reopen(HANDLE handle, DWORD access);

}  // namespace platform::win32
