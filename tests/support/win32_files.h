// Files and folders of the Win32 tests: fresh folders, files written as the tests need them,
// what lies beside the test program, names no other run uses, what only Wine's Unix side makes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/wait.h"

namespace test {

// Larger than any file these tests read.
inline constexpr std::size_t any_size = 1 << 20;

inline std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

inline void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// The prefix and random digits.
inline std::string unique_name(const std::string& prefix) {
    std::uint8_t bytes[6];
    platform::random_bytes(bytes);
    std::string name = prefix;
    for (auto b : bytes) name += std::to_string(b);
    return name;
}

// A fresh folder under the temporary-files folder for one test, removed with all it holds.
struct TempDir {
    std::string path;
    TempDir() {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        const std::wstring folder = std::wstring(temp) + wide(unique_name("ziz-test-"));
        CreateDirectoryW(folder.c_str(), nullptr);
        int n = WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, nullptr, 0, nullptr, nullptr);
        path.assign(static_cast<std::size_t>(n - 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, path.data(), n, nullptr, nullptr);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() { remove_tree(wide(path)); }
    std::string operator/(const std::string& name) const { return path + "\\" + name; }
};

// Creates or empties the file and writes exactly these bytes; false when that fails.
inline bool write_file(const std::string& path, std::string_view bytes) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              nullptr) &&
                    written == bytes.size();
    return CloseHandle(file) && ok;
}

// The path of a file beside the running test program.
inline std::string beside_us(const std::string& name) {
    std::string exe = *platform::executable_path();
    return exe.substr(0, exe.find_last_of('\\') + 1) + name;
}

// Under Wine, the Unix path of a Windows path; nothing on Windows itself.
inline std::optional<std::string> unix_path(const std::string& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto get = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = get ? get(wide(path).c_str()) : nullptr;
    if (!name) return std::nullopt;
    std::string unix_name = name;
    HeapFree(GetProcessHeap(), 0, name);
    return unix_name;
}

// Runs a line of the Unix shell under Wine, to make what a Windows program cannot: a FIFO, or a
// symbolic link, which Wine's CreateSymbolicLinkW does not make. Wine starts a Unix program
// from its path on the Z: drive but cannot wait for it, so the line marks its success with a
// file. False when the line failed or this system cannot run it.
inline bool run_unix_shell(const std::string& line) {
    TempDir scratch;
    const std::string mark = scratch / "done";
    auto unix_mark = unix_path(mark);
    if (!unix_mark) return false;
    const std::string marked = "(" + line + ") && : > '" + *unix_mark + "'";
    // Wine gives no exit status of a Unix program, nor waits for its end: the mark tells.
    platform::run_captured("Z:\\bin\\sh", {"-c", marked});
    return wait_until([&] { return platform::path_exists(mark); });
}

// A fresh folder that may also hold what the Unix side made, which Wine can neither list nor
// remove (a FIFO, a link to a device or to nothing): the Unix side removes it, with all it holds.
struct UnixTempDir {
    TempDir dir;
    ~UnixTempDir() {
        if (auto unix_name = unix_path(dir.path)) run_unix_shell("rm -rf '" + *unix_name + "'");
    }
    std::string operator/(const std::string& name) const { return dir / name; }
};

}  // namespace test
