/*
 * Finds a WireGuard program's file by testing folders through the probe: at most one tool folder
 * beside the executable, then the system's installation folders. It returns the first path that
 * exists, else the bare file name.
 */
#include "tunnel/tunnel.h"

#include "platform/program_search.h"

namespace ziz {
namespace {

// Tried in this order, relative to the executable's folder; the first one holding any marker
// is the tool folder, even if it lacks the wanted program.
constexpr std::string_view tool_folders[] = {"../Resources/wg-bin", "../Resources/resources/wg-bin",
                                             "wg-bin", "resources/wg-bin"};
// Any one of these being present marks a folder as the tool folder.
constexpr std::string_view markers[] = {"wg-quick", "wg", "wireguard.exe", "wg.exe"};

}  // namespace

std::string wg_file_name(platform::Os os, std::string_view name) {
    return std::string(name).append(platform::program_suffix(os));
}

std::vector<std::string> wg_install_folders(platform::Os os) {
    if (os == platform::Os::windows)
        return {"C:\\Program Files\\WireGuard", "C:\\Program Files (x86)\\WireGuard"};
    return {};
}

std::string find_wg_tool(std::string_view name, const ToolProbe& probe) {
    using platform::join_path;
    const std::string file = wg_file_name(probe.os, name);
    std::vector<std::string> candidates;
    // With no executable path, or no parent folder for it, no tool folder is tried.
    if (auto exe_folder = probe.exe_path ? platform::parent_folder(probe.os, *probe.exe_path)
                                         : std::nullopt) {
        for (auto folder_name : tool_folders) {
            std::string folder = join_path(probe.os, *exe_folder, folder_name);
            bool marked = false;
            for (auto marker : markers) marked = marked || probe.exists(join_path(probe.os, folder, marker));
            if (marked) {
                candidates.push_back(folder);
                // Only the first marked folder counts. One holding only wg-quick still wins, and
                // if it lacks wg.exe the search goes on to the installation folders.
                break;
            }
        }
    }
    for (auto& folder : wg_install_folders(probe.os)) candidates.push_back(folder);
    for (const auto& folder : candidates) {
        std::string path = join_path(probe.os, folder, file);
        if (probe.exists(path)) return path;
    }
    // run_wireguard_elevated refuses this bare name as not installed.
    return file;
}

}  // namespace ziz
