#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

// Read, write and delete sharing: nobody is locked out while we hold a file.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    File(HANDLE h) : handle(h) {}
    File(const File&) = delete;
    ~File() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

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

// A name for the temporary file beside path that no other writer picks.
std::wstring temporary_beside(const std::string& path) {
    std::uint8_t bytes[8];
    random_bytes(bytes);
    std::string suffix = ".tmp-";
    for (std::uint8_t b : bytes) {
        suffix += "0123456789abcdef"[b >> 4];
        suffix += "0123456789abcdef"[b & 15];
    }
    return win32::widen(path + suffix);
}

// Writes a temporary file beside path and moves it over path, which replaces a link standing
// there rather than what it points to.
std::expected<void, std::string> replace(const std::string& path, std::string_view bytes,
                                         bool link_replaced) {
    const std::wstring target = win32::widen(path);
    // An existing file that we may not write (read-only, a folder, held by another process)
    // fails here with the system's message, before anything else is touched.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // A folder is never opened for writing; Windows refuses it with access denied, and the
    // move below must not put a file in its place.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::unexpected(io_error_text(ERROR_ACCESS_DENIED));
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        const DWORD flags = link_replaced ? FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL;
        File existing(CreateFileW(target.c_str(), GENERIC_WRITE, share_all, nullptr,
                                  OPEN_EXISTING, flags, nullptr));
        if (existing.handle == INVALID_HANDLE_VALUE)
            return std::unexpected(win32::last_error_text());
    }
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
    return replace(path, bytes, false);
}

std::expected<void, std::string> replace_file_nofollow(const std::string& path,
                                                       std::string_view bytes) {
    return replace(path, bytes, true);
}

}  // namespace platform
