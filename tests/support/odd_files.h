// What may stand at one of the program's own paths instead of the regular file it expects (the
// lock, the data protection key, state.json), planted for the tests of each.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/files.h"

namespace test {

enum class Odd {
    folder,
    fifo,
    socket,
    device,  // a device node right at the path: only where this test may make one
    dangling_link,
    link_to_file,
    link_to_folder,
    link_to_fifo,
    link_to_device,
    oversized,  // a regular file of 1 GiB, sparse
};

inline constexpr std::uintmax_t oversized_bytes = std::uintmax_t(1) << 30;

inline std::string_view describe(Odd odd) {
    switch (odd) {
        case Odd::folder: return "a folder";
        case Odd::fifo: return "a FIFO";
        case Odd::socket: return "a socket";
        case Odd::device: return "a device";
        case Odd::dangling_link: return "a link to nothing";
        case Odd::link_to_file: return "a link to a file";
        case Odd::link_to_folder: return "a link to a folder";
        case Odd::link_to_fifo: return "a link to a FIFO";
        case Odd::link_to_device: return "a link to a device";
        case Odd::oversized: return "a file of 1 GiB";
    }
    return "?";
}

// What stands at the path, a link not followed: "file", "folder", "FIFO", "socket", "device",
// "link" or "nothing".
inline std::string kind_of(const std::filesystem::path& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISREG(st.st_mode)) return "file";
    if (S_ISDIR(st.st_mode)) return "folder";
    if (S_ISFIFO(st.st_mode)) return "FIFO";
    if (S_ISSOCK(st.st_mode)) return "socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "device";
    if (S_ISLNK(st.st_mode)) return "link";
    return "other";
}

// A null device: one of the test's own made by root, so that no fault of the code under test
// can ever replace the system's /dev/null; else /dev/null itself, which only root could replace.
// Nothing when root may not make device nodes here.
inline std::optional<std::filesystem::path> null_device(const std::filesystem::path& path) {
    if (geteuid() != 0) return "/dev/null";
    if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) return std::nullopt;
    return path;
}

// Puts the odd thing at path and gives what a link there points to (path itself when it is no
// link). What links point to is made in the folder scratch; a link to a file points to one
// holding content. Nothing when it cannot be made here.
inline std::optional<std::filesystem::path> plant(Odd odd, const std::filesystem::path& path,
                                                  const std::filesystem::path& scratch,
                                                  std::string_view content = "") {
    namespace fs = std::filesystem;
    fs::create_directories(path.parent_path());
    fs::create_directories(scratch);
    const fs::path target = scratch / "target";
    auto link = [&](std::optional<fs::path> to) -> std::optional<fs::path> {
        if (to) fs::create_symlink(*to, path);
        return to;
    };
    switch (odd) {
        case Odd::folder: fs::create_directory(path); return path;
        case Odd::fifo: return mkfifo(path.c_str(), 0600) == 0 ? std::optional(path) : std::nullopt;
        case Odd::socket: {
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            if (path.native().size() >= sizeof address.sun_path) return std::nullopt;
            std::strcpy(address.sun_path, path.c_str());
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);  // the socket's file stays
            return bound ? std::optional(path) : std::nullopt;
        }
        case Odd::device:
            if (geteuid() != 0) return std::nullopt;
            return null_device(path);
        case Odd::dangling_link: return link(scratch / "missing");
        case Odd::link_to_file: write_file(target, content); return link(target);
        case Odd::link_to_folder: fs::create_directory(target); return link(target);
        case Odd::link_to_fifo:
            return link(mkfifo(target.c_str(), 0600) == 0 ? std::optional(target) : std::nullopt);
        case Odd::link_to_device: return link(null_device(target));
        case Odd::oversized:
            write_file(path, "");
            fs::resize_file(path, oversized_bytes);
            return path;
    }
    return std::nullopt;
}

}  // namespace test
