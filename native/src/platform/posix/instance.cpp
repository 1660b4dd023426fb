#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/damaged.h"

namespace platform {
namespace {

// The lock file, made owner-only when missing, or the error. Never through a link, and never
// waiting for a FIFO's other end: what is no regular file there is an error (EINVAL).
// Close-on-exec: no child ever holds it in our place.
std::expected<int, int> open_lock_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno);
    struct stat st;
    const int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (error == 0) return fd;
    close(fd);
    return std::unexpected(error);
}

// A folder, a link, a FIFO, a socket or a device: anything there but a regular file.
bool odd_file_at(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

std::expected<bool, std::string> hold_instance_lock(std::string_view name,
                                                    const std::string& folder) {
    if (auto made = create_dirs(folder); !made) return std::unexpected(made.error());
    const std::string path = folder + "/" + std::string(name) + ".lock";
    auto fd = open_lock_file(path);
    if (!fd) {
        // What stands there and is no regular file is set aside (unless a copy starting beside
        // this one has just done so), so that the lock file made next is the one every copy finds.
        auto odd = [&path]() -> std::expected<bool, std::string> { return odd_file_at(path); };
        if (auto aside = set_aside_damaged(folder, path, odd); !aside)
            return std::unexpected(aside.error());
        fd = open_lock_file(path);
    }
    if (!fd) return std::unexpected(io_error_text(fd.error()));
    // A record lock, not flock: it belongs to this process alone and ends with it, whatever its
    // children do.
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(*fd, F_SETLK, &whole) == 0) return true;  // fd stays open: closing it would unlock
    const int error = errno;
    close(*fd);
    if (error == EACCES || error == EAGAIN) return false;
    return std::unexpected(io_error_text(error));
}

}  // namespace platform
