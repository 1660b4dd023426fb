/*
 * Pure path rules, with no file-system access except through the caller's is_program test. Either
 * platform's form can be applied on any host. parent_folder and join_path split and build paths;
 * search_program builds candidate folders in priority order and returns the first candidate
 * accepted.
 */
#include "platform/program_search.h"

namespace platform {
namespace {

// A backslash counts only for Windows, so "a\\b" on POSIX is a single name.
bool is_separator(Os os, char c) { return c == '/' || (os == Os::windows && c == '\\'); }

}  // namespace

std::string join_path(Os os, std::string_view folder, std::string_view name) {
    std::string path(folder);
    // For example, "/usr/bin" and "ls" give "/usr/bin/ls", and "/usr/bin/" gives the same path. An
    // empty folder yields the bare name.
    if (!path.empty() && !is_separator(os, path.back())) path += separator(os);
    return path.append(name);
}

std::optional<std::string> parent_folder(Os os, std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && !is_separator(os, path[end - 1])) --end;  // drop the last name
    if (end == 0) return std::nullopt;
    std::size_t folder_end = end;
    while (folder_end > 0 && is_separator(os, path[folder_end - 1])) --folder_end;
    // A root ("/", "C:\") keeps its separator.
    const bool root = folder_end == 0 || (os == Os::windows && folder_end == 2 && path[1] == ':');
    // For example, "/x" leaves folder_end 0, which gives "/". On Windows, "C:\\x" leaves
    // folder_end 2 after "C:", which gives "C:\\".
    return std::string(path.substr(0, root ? folder_end + 1 : folder_end));
}

bool has_folder(Os os, std::string_view name) {
    for (char c : name)
        if (is_separator(os, c)) return true;
    return false;
}

std::expected<std::string, std::string> search_program(const ProgramSearch& search,
                                                       const std::string& name) {
    if (has_folder(search.os, name)) return name;
    std::string file = name;
    // On Windows, "git" becomes "git.exe", while "a.cmd" stays as given.
    if (search.os == Os::windows && name.find('.') == std::string::npos) file += ".exe";

    std::vector<std::string> folders;
    // Push order is search priority: exe folder, system folders, then PATH entries in their own
    // order.
    if (search.exe_folder) folders.push_back(*search.exe_folder);
    folders.insert(folders.end(), search.system_folders.begin(), search.system_folders.end());
    if (search.path_var) {
        const char list_separator = search.os == Os::windows ? ';' : ':';
        std::string_view rest = *search.path_var;
        while (true) {
            const std::size_t end = rest.find(list_separator);
            // An empty entry would mean the working folder: skipped.
            if (std::string_view entry = rest.substr(0, end); !entry.empty())
                folders.emplace_back(entry);
            if (end == std::string_view::npos) break;
            // For example, "a::b" yields "a" and "b"; a trailing separator leaves an empty,
            // skipped entry.
            rest.remove_prefix(end + 1);
        }
    }
    for (const auto& folder : folders) {
        std::string candidate = join_path(search.os, folder, file);
        // The first candidate that is_program accepts wins, and later folders are not tried.
        if (search.is_program(candidate)) return candidate;
    }
    return std::unexpected(std::string(program_not_found));
}

}  // namespace platform
