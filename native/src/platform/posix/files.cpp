#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/platform.h"
#include "platform/posix/damaged.h"
#include "platform/posix/home.h"

namespace platform {
namespace {

std::unexpected<std::string> os_error(int code = errno) {
    return std::unexpected(io_error_text(code));
}

std::string temp_dir() {
    if (auto tmp = absolute_env("TMPDIR")) return *tmp;
    return "/tmp";
}

// Closes the descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error();
        if (n == 0) return std::unexpected(std::string(write_zero));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Makes an open file or folder owner-only (mode bits given), unless it is already.
std::expected<void, std::string> make_owner_only(int fd, mode_t mode) {
    struct stat st;
    if (fstat(fd, &st) != 0) return os_error();
    if ((st.st_mode & 07777) != mode && fchmod(fd, mode) != 0) return os_error();
    return {};
}

std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a path ends at once every link has been followed; the path itself when it is no
// link. A link whose target is missing gives that target, so the file is created there.
std::expected<std::string, std::string> resolve_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n < 0) {
            if (errno == EINVAL || errno == ENOENT) return path;
            return os_error();
        }
        if (static_cast<std::size_t>(n) == sizeof target) return os_error(ENAMETOOLONG);
        std::string next(target, static_cast<std::size_t>(n));
        path = next.starts_with('/') ? next : parent_of(path) + "/" + next;
    }
    return os_error(ELOOP);
}

// What a save may replace: nothing, a regular file that can be opened for writing, or a link
// when links are replaced. Anything else fails the save and is kept; it is not even opened, since
// opening a device can act and a FIFO can wait.
std::expected<void, std::string> check_replaceable(const std::string& path, bool link_replaced) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return os_error();
    }
    if (S_ISLNK(st.st_mode) && link_replaced) return {};
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
    // The fstat: what was opened is still a regular file, not one put in its place meanwhile.
    Fd existing{open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
    if (existing.fd < 0) return os_error();
    if (fstat(existing.fd, &st) != 0) return os_error();
    if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
    return {};
}

// A save's temporary file is named after the file, ".tmp-" and mkostemp's six letters and
// digits: a pattern of ours, which no file of the user's own such as "state.json.backup" matches.
constexpr std::string_view temp_suffix = ".tmp-";
constexpr std::size_t temp_letters = 6;

bool is_temp_of(std::string_view name, std::string_view file) {
    if (!name.starts_with(file) || !name.substr(file.size()).starts_with(temp_suffix)) return false;
    std::string_view letters = name.substr(file.size() + temp_suffix.size());
    return letters.size() == temp_letters && std::ranges::all_of(letters, [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// Removes the temporary files that saves of path killed half-way left beside it. None of them
// is in use: only the running copy saves, and one copy per user runs (the instance lock). A
// folder or a link of that name is no file of ours and stays.
void remove_stale_temps(const std::string& path) {
    const std::string folder = parent_of(path);
    const std::string_view file = std::string_view(path).substr(path.find_last_of('/') + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;  // then the save itself fails with the reason
    while (const dirent* entry = readdir(dir)) {
        struct stat st;
        if (is_temp_of(entry->d_name, file) &&
            fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// Writes a temporary file beside path and renames it over path; a link standing at path is
// itself replaced. What could not be written in place (read-only, a folder, a device) is not
// replaced either.
std::expected<void, std::string> replace_at(const std::string& path, std::string_view bytes,
                                            bool link_replaced) {
    if (auto replaceable = check_replaceable(path, link_replaced); !replaceable)
        return replaceable;
    remove_stale_temps(path);
    std::string temp = path + std::string(temp_suffix) + std::string(temp_letters, 'X');
    Fd file{mkostemp(temp.data(), O_CLOEXEC)};  // owner-only, never an existing file
    if (file.fd < 0) return os_error();
    auto fail = [&temp](std::string message) {
        unlink(temp.c_str());
        return std::unexpected(std::move(message));
    };
    if (auto written = write_all(file.fd, bytes); !written) return fail(written.error());
    if (fsync(file.fd) != 0 || close(std::exchange(file.fd, -1)) != 0)
        return fail(io_error_text(errno));
    if (rename(temp.c_str(), path.c_str()) != 0) return fail(io_error_text(errno));
    // The rename itself reaches the disk with the folder.
    Fd folder{open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd >= 0) fsync(folder.fd);
    return {};
}

}  // namespace

std::optional<std::string> absolute_env(std::string_view name) {
    auto value = env_var(name);
    if (!value || !value->starts_with('/')) return std::nullopt;
    return value;
}

std::optional<std::string> home_dir() {
    if (auto home = absolute_env("HOME")) return home;
    const passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir && pw->pw_dir[0] == '/') return std::string(pw->pw_dir);
    return std::nullopt;
}

std::string roaming_app_data_dir() {
    if (auto config = absolute_env("XDG_CONFIG_HOME")) return *config;
    if (auto home = home_dir()) return *home + "/.config";
    return temp_dir();
}

bool path_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::expected<void, std::string> create_dirs(const std::string& path) {
    // Every folder above it in the usual mode, the folder itself owner-only.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string above = path.substr(0, at);
        if (mkdir(above.c_str(), 0777) != 0 && errno != EEXIST) return os_error();
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return os_error();
    Fd dir{open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return os_error(errno == ENOTDIR ? EEXIST : errno);
    struct stat st;
    if (fstat(dir.fd, &st) != 0) return os_error();
    if (st.st_uid != geteuid()) {
        // In the shared temporary folder anyone may have made it first, to read what we keep
        // there. Elsewhere another user's folder is fine, and its mode is theirs.
        if (parent_of(path) == temp_dir()) return os_error(EACCES);
        return {};
    }
    return make_owner_only(dir.fd, 0700);
}

std::expected<std::string, std::string> read_file(const std::string& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. Only a regular file is read, so a
    // device (a link to /dev/zero) is never read without end.
    Fd file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return os_error();
    struct stat st;
    if (fstat(file.fd, &st) != 0) return os_error();
    if (!S_ISREG(st.st_mode)) return os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return os_error(EFBIG);
    std::string content;
    char buffer[65536];
    for (;;) {
        // One byte past the bound tells a file that grew meanwhile.
        const std::size_t room = std::min(sizeof buffer, max_bytes - content.size() + 1);
        ssize_t n = read(file.fd, buffer, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error();
        if (n == 0) return content;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > max_bytes) return os_error(EFBIG);
    }
}

std::expected<void, std::string> replace_file(const std::string& path, std::string_view bytes) {
    auto target = resolve_links(path);
    if (!target) return std::unexpected(target.error());
    // A link to what is no regular file (a device, a FIFO, a folder) is itself replaced, and what
    // it points to never touched.
    struct stat st;
    if (*target != path && stat(target->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return replace_at(path, bytes, true);
    return replace_at(*target, bytes, false);
}

std::expected<void, std::string> replace_file_nofollow(const std::string& path,
                                                       std::string_view bytes) {
    return replace_at(path, bytes, true);
}

std::expected<void, std::string> set_aside_damaged(
    const std::string& folder, const std::string& path,
    const std::function<std::expected<bool, std::string>()>& damaged) {
    Fd dir{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return os_error();
    while (flock(dir.fd, LOCK_EX) != 0)  // let go when dir is closed
        if (errno != EINTR) return os_error();
    auto still = damaged();
    if (!still) return std::unexpected(still.error());
    if (!*still) return {};
    const std::string aside = path + ".damaged";
    if (rename(path.c_str(), aside.c_str()) == 0) return {};
    // rename replaces a file only by a file and a folder only by an empty folder: an older one
    // of the other kind goes first. A folder that still holds something is kept, and the error
    // with it.
    if (errno != EISDIR && errno != ENOTDIR && errno != ENOTEMPTY && errno != EEXIST)
        return os_error();
    if (remove(aside.c_str()) != 0 || rename(path.c_str(), aside.c_str()) != 0) return os_error();
    return {};
}

}  // namespace platform
