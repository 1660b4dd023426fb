#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace platform {

std::expected<bool, std::string> hold_instance_lock(std::string_view name,
                                                    const std::string& folder) {
    if (auto made = create_dirs(folder); !made) return std::unexpected(made.error());
    const std::string path = folder + "/" + std::string(name) + ".lock";
    // Close-on-exec: no child ever holds it in our place. A record lock, not flock: it belongs to
    // this process alone and ends with it, whatever its children do.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(io_error_text(errno));
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &whole) == 0) return true;  // fd stays open: closing it would unlock
    const int error = errno;
    close(fd);
    if (error == EACCES || error == EAGAIN) return false;
    return std::unexpected(io_error_text(error));
}

}  // namespace platform
