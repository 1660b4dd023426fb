// The tool lookup in each platform's form, with the executable's path and the file test given,
// so that the Windows form can be tried anywhere.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace ziz {

struct ToolProbe {
    platform::Os os = platform::host_os;
    std::optional<std::string> exe_path;                // the running executable
    std::function<bool(const std::string&)> exists;  // the file system can tell about the path
};

// The program's file name: "wg.exe" on Windows, "wg" here.
std::string wg_file_name(platform::Os os, std::string_view name);

// WireGuard's own installation folders (none on this build).
std::vector<std::string> wg_install_folders(platform::Os os);

std::string find_wg_tool(std::string_view name, const ToolProbe& probe);

}  // namespace ziz
