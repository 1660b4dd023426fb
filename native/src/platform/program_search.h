// Paths as text, and the search for the file that a bare program name starts. Pure rules in
// each platform's form, so both forms are tested on any machine.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

// The folder and the name after one separator, none added when the folder already ends in one
// ("\" or "/" on Windows). Nothing is normalised.
std::string join_path(Os os, std::string_view folder, std::string_view name);

// The folder holding the path, a root keeping its separator; nothing when the path has no folder.
std::optional<std::string> parent_folder(Os os, std::string_view path);

// Whether the name holds a folder separator, so that it is used as given.
bool has_folder(Os os, std::string_view name);

struct ProgramSearch {
    Os os = host_os;
    std::optional<std::string> exe_folder;  // the running executable's folder
    std::vector<std::string> system_folders;  // Windows: the system folder, then the Windows folder
    std::optional<std::string> path_var;  // the PATH variable
    std::function<bool(const std::string&)> is_program;  // a file that can be started
};

// The file a bare name starts: ".exe" appended on Windows when the name holds no dot; sought in
// the executable's folder, the system folders, then each non-empty PATH entry, never in the
// working folder. A name with a folder comes back unchanged. Fails with program_not_found.
std::expected<std::string, std::string> search_program(const ProgramSearch& search,
                                                       const std::string& name);

}  // namespace platform
