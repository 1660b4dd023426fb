// Files and folders of the Win32 tests: fresh folders, files written as the tests need them,
// what lies beside the test program, names no other run uses.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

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

}  // namespace test
