#include "platform/win32/files.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace platform {

namespace win32 {

HANDLE look(const std::wstring& path, bool follow_link) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (follow_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                       flags, nullptr);
}

Kind kind_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info))
        return Kind::other;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::folder;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::link;
    return Kind::file;
}

HANDLE reopen(HANDLE handle, DWORD access) {
    return ReOpenFile(handle, access, share_all, FILE_FLAG_OPEN_REPARSE_POINT);
}

}  // namespace win32

namespace {

using win32::File;
using win32::Kind;
using win32::share_all;

std::string without_trailing_separator(std::string path) {
    // "C:\" stays the root it is.
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

std::optional<std::string> known_roaming_folder() {
    wchar_t* folder = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    std::optional<std::string> path;
    if (SUCCEEDED(hr)) path = win32::narrow(folder);
    CoTaskMemFree(folder);
    return path;
}

std::string temp_folder() {
    std::wstring path(MAX_PATH + 1, L'\0');
    DWORD n = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    if (n > path.size()) {
        path.resize(n);
        n = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    }
    path.resize(n < path.size() ? n : 0);
    // It ends in a separator; the caller joins its own.
    return without_trailing_separator(win32::narrow(path).value_or(""));
}

bool is_folder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::expected<void, std::string> write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(
            std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return std::unexpected(win32::last_error_text());
        if (written == 0) return std::unexpected(std::string(write_zero));
        bytes.remove_prefix(written);
    }
    return {};
}

// Creates the file, writes all of bytes and flushes them to the disk.
std::expected<void, std::string> write_new(const std::wstring& path, std::string_view bytes) {
    File file(CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_error_text());
    auto written = write_all(file.handle, bytes);
    if (!written) return written;
    if (!FlushFileBuffers(file.handle)) return std::unexpected(win32::last_error_text());
    return {};
}

// A temporary file is named after its file: ".tmp-" and random hexadecimal digits.
constexpr std::wstring_view temporary_mark = L".tmp-";
constexpr std::size_t temporary_digits = 16;

// A name for the temporary file beside path that no other writer picks.
std::wstring temporary_beside(const std::string& path) {
    std::uint8_t bytes[temporary_digits / 2];
    random_bytes(bytes);
    std::wstring name = win32::widen(path) + std::wstring(temporary_mark);
    for (std::uint8_t b : bytes) {
        name += L"0123456789abcdef"[b >> 4];
        name += L"0123456789abcdef"[b & 15];
    }
    return name;
}

// Whether entry names a temporary file: the prefix (the file's name and the mark), then exactly
// the digits that temporary_beside writes.
bool is_temporary(std::wstring_view entry, const std::wstring& prefix) {
    const auto is_digit = [](wchar_t c) {
        return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
    };
    return entry.size() == prefix.size() + temporary_digits && entry.starts_with(prefix) &&
           std::all_of(entry.begin() + prefix.size(), entry.end(), is_digit);
}

// Removes the temporary files that saves of path killed half-way left beside it; one that
// cannot be removed stays, and the save goes on. None of them is in use: one copy per user
// holds the running copy's mark, and it saves one file at a time on one thread.
void remove_leftovers(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    const std::wstring folder = win32::widen(path.substr(0, cut + 1));  // empty without one
    const std::wstring prefix = win32::widen(path.substr(cut + 1)) + std::wstring(temporary_mark);
    WIN32_FIND_DATAW entry;
    // Long names only: a pattern would match short (8.3) names too.
    HANDLE find = FindFirstFileExW((folder + prefix + L"*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if (!(entry.dwFileAttributes & not_plain) && is_temporary(entry.cFileName, prefix))
            DeleteFileW((folder + entry.cFileName).c_str());
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// Nothing is written to the file: this only asks whether we may.
std::expected<void, std::string> writable(HANDLE file) {
    File written(win32::reopen(file, GENERIC_WRITE));
    if (written.handle == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_error_text());
    return {};
}

// Fails, with the system's message, when what stands at path may not be replaced; nothing there
// is fine. Only a file on a disk or a link is replaced: a folder or anything else fails as
// Windows refuses to open a folder for writing, and the move never puts a file in its place. A
// file that we may not write (read-only, held by another process) fails before anything is
// touched. The move replaces a link itself; when links are followed, what one points to is
// checked as the file would be, but only when it is a file on a disk: opening a device or a
// pipe for writing could act on it.
std::expected<void, std::string> check_replaceable(const std::wstring& path, bool follow_link) {
    File existing(win32::look(path));
    if (existing.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return {};
        return std::unexpected(io_error_text(static_cast<int>(error)));
    }
    switch (win32::kind_of(existing.handle)) {
    case Kind::file:
        return writable(existing.handle);
    case Kind::link:
        if (follow_link) {
            File pointed(win32::look(path, true));
            const bool to_file = pointed.handle != INVALID_HANDLE_VALUE &&
                                 win32::kind_of(pointed.handle) == Kind::file;
            if (to_file) return writable(pointed.handle);
        }
        return writable(existing.handle);
    default:
        return std::unexpected(io_error_text(ERROR_ACCESS_DENIED));
    }
}

// Writes a temporary file beside path and moves it over path, which replaces a link standing
// there rather than what it points to.
std::expected<void, std::string> replace(const std::string& path, std::string_view bytes,
                                         bool follow_link) {
    const std::wstring target = win32::widen(path);
    if (auto replaceable = check_replaceable(target, follow_link); !replaceable) return replaceable;
    remove_leftovers(path);
    const std::wstring temporary = temporary_beside(path);
    auto written = write_new(temporary, bytes);
    if (written && !MoveFileExW(temporary.c_str(), target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        written = std::unexpected(win32::last_error_text());
    if (!written) DeleteFileW(temporary.c_str());
    return written;
}

}  // namespace

std::string roaming_app_data_dir() {
    if (auto folder = known_roaming_folder()) return *folder;
    return temp_folder();
}

bool path_exists(const std::string& path) {
    // Opened rather than asked for its attributes, which describe a link itself, so that a link
    // to nothing counts as missing. No access is asked for: no holder's sharing keeps us out.
    File file(CreateFileW(win32::widen(path).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.handle != INVALID_HANDLE_VALUE;
}

std::expected<void, std::string> create_dirs(const std::string& path) {
    const std::wstring wpath = win32::widen(path);
    if (is_folder(wpath) || CreateDirectoryW(wpath.c_str(), nullptr)) return {};
    DWORD error = GetLastError();
    const std::size_t cut = path.find_last_of("\\/");
    if (error == ERROR_PATH_NOT_FOUND && cut != std::string::npos && cut > 0) {
        auto made = create_dirs(path.substr(0, cut));
        if (!made) return made;
        if (CreateDirectoryW(wpath.c_str(), nullptr)) return {};
        error = GetLastError();
    }
    if (error == ERROR_ALREADY_EXISTS && is_folder(wpath)) return {};  // made meanwhile
    return std::unexpected(io_error_text(static_cast<int>(error)));
}

std::expected<std::string, std::string> read_file(const std::string& path, std::size_t max_bytes) {
    File file(CreateFileW(win32::widen(path).c_str(), GENERIC_READ, share_all, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_error_text());
    // Only a file on a disk: a pipe could block the read, a device never end it.
    if (GetFileType(file.handle) != FILE_TYPE_DISK)
        return std::unexpected(io_error_text(ERROR_INVALID_PARAMETER));
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.handle, &size)) return std::unexpected(win32::last_error_text());
    if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes)
        return std::unexpected(io_error_text(ERROR_FILE_TOO_LARGE));
    std::string content;
    char buffer[65536];
    for (;;) {
        // One byte past the bound tells a file that grew meanwhile.
        const DWORD room =
            static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, max_bytes - content.size() + 1));
        DWORD n = 0;
        if (!ReadFile(file.handle, buffer, room, &n, nullptr))
            return std::unexpected(win32::last_error_text());
        if (n == 0) return content;
        content.append(buffer, n);
        if (content.size() > max_bytes) return std::unexpected(io_error_text(ERROR_FILE_TOO_LARGE));
    }
}

std::expected<void, std::string> replace_file(const std::string& path, std::string_view bytes) {
    return replace(path, bytes, true);
}

std::expected<void, std::string> replace_file_nofollow(const std::string& path,
                                                       std::string_view bytes) {
    return replace(path, bytes, false);
}

}  // namespace platform
