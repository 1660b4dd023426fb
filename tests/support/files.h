// Whole files: read, written (with the folders above them) and their modes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

// The file's bytes, or nothing when it cannot be opened.
template <class Content = std::string>
std::optional<Content> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Content(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the folders above it, then the file with exactly these bytes; with a mode, the file
// gets that one.
inline void write_file(const std::filesystem::path& path, std::string_view bytes,
                       std::optional<mode_t> mode = std::nullopt) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (mode) chmod(path.c_str(), *mode);
}

// A shell script that runs body.
inline void write_script(const std::filesystem::path& path, std::string_view body) {
    write_file(path, "#!/bin/sh\n" + std::string(body) + "\n", 0755);
}

// The permission bits of what the path ends at, or 0 when there is nothing.
inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace test
