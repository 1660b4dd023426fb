#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "platform/program_search.h"

extern char** environ;

struct platform::PipedChild {
    pid_t pid = -1;
    int input = -1;   // our end of the child's standard input
    int output = -1;  // our end of the child's standard output
    bool waited = false;
};

namespace platform {
namespace {

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        close_fd(read);
        close_fd(write);
    }
};

std::expected<void, std::string> open_pipe(Pipe& p) {
    int fds[2];
    // Close-on-exec, so no other child (started by any thread) keeps an end open.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(io_error_text(errno));
    p.read = fds[0];
    p.write = fds[1];
    return {};
}

bool is_program(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The standard handles of a child: a descriptor of ours to put in place, or the null device
// (-1), or the one we have ourselves (-2).
constexpr int null_device = -1;
constexpr int inherited = -2;

std::expected<pid_t, std::string> spawn(const std::string& program,
                                        const std::vector<std::string>& args,
                                        std::array<int, 3> handles) {
    auto file = find_program(program);
    if (!file) return std::unexpected(file.error());

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd = 0; fd < 3; ++fd) {
        if (handles[fd] == null_device)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        else if (handles[fd] != inherited)
            posix_spawn_file_actions_adddup2(&actions, handles[fd], fd);
    }
    // The child starts clean of what this program set up for itself (SIGPIPE ignored, a
    // thread's blocked signals).
    sigset_t all, none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid;
    int e = posix_spawn(&pid, file->c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (e != 0) return std::unexpected(io_error_text(e));
    return pid;
}

std::expected<std::uint32_t, std::string> wait_for(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(io_error_text(errno));
    }
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    return 128u + static_cast<std::uint32_t>(WTERMSIG(status));  // ended by a signal: a failure
}

// Reads both descriptors at the same time until each reaches its end; closes them.
std::expected<void, std::string> read_to_end(int& out_fd, std::string& out, int& err_fd,
                                             std::string& err) {
    std::expected<void, std::string> result;
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};  // a negative fd is skipped
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            result = std::unexpected(io_error_text(errno));
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            int& fd = i == 0 ? out_fd : err_fd;
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0) {
                close_fd(fd);
            } else if (errno != EINTR && errno != EAGAIN) {
                result = std::unexpected(io_error_text(errno));
                close_fd(out_fd);
                close_fd(err_fd);
            }
        }
    }
    // On a read error the child may still be writing: closing our ends lets it end.
    close_fd(out_fd);
    close_fd(err_fd);
    return result;
}

void ignore_sigpipe() {
    // Once for the whole program: a write into a gone reader then fails with EPIPE instead of
    // ending the process. Children get the default back (see spawn).
    static const bool done = (signal(SIGPIPE, SIG_IGN), true);
    (void)done;
}

}  // namespace

std::expected<std::string, std::string> find_program(const std::string& name) {
    ProgramSearch search;
    if (auto exe = executable_path()) search.exe_folder = parent_folder(host_os, *exe);
    if (const char* path = std::getenv("PATH")) search.path_var = path;
    search.is_program = is_program;
    return search_program(search, name);
}

std::expected<Captured, std::string> run_captured(const std::string& program,
                                                  const std::vector<std::string>& args) {
    Pipe out, err;
    if (auto r = open_pipe(out); !r) return std::unexpected(r.error());
    if (auto r = open_pipe(err); !r) return std::unexpected(r.error());
    auto pid = spawn(program, args, {null_device, out.write, err.write});
    if (!pid) return std::unexpected(pid.error());
    close_fd(out.write);
    close_fd(err.write);

    Captured captured;
    auto read = read_to_end(out.read, captured.out, err.read, captured.err);
    auto code = wait_for(*pid);
    if (!read) return std::unexpected(read.error());
    if (!code) return std::unexpected(code.error());
    captured.exit_code = *code;
    return captured;
}

std::expected<PipedChildHandle, std::string> spawn_piped(const std::string& program,
                                                         const std::vector<std::string>& args) {
    Pipe in, out;
    if (auto r = open_pipe(in); !r) return std::unexpected(r.error());
    if (auto r = open_pipe(out); !r) return std::unexpected(r.error());
    auto pid = spawn(program, args, {in.read, out.write, inherited});
    if (!pid) return std::unexpected(pid.error());
    PipedChildHandle child(new PipedChild);
    child->pid = *pid;
    std::swap(child->input, in.write);
    std::swap(child->output, out.read);
    return child;
}

std::expected<void, std::string> write_input(PipedChild& child, std::string_view bytes) {
    ignore_sigpipe();
    while (!bytes.empty()) {
        ssize_t n = write(child.input, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_error_text(errno));
        }
        if (n == 0) return std::unexpected(std::string(write_zero));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<Captured, std::string> finish(PipedChild& child) {
    close_fd(child.input);
    Captured captured;
    int no_err = -1;
    std::string unused;
    auto read = read_to_end(child.output, captured.out, no_err, unused);
    auto code = wait_for(child.pid);
    child.waited = true;
    if (!read) return std::unexpected(read.error());
    if (!code) return std::unexpected(code.error());
    captured.exit_code = *code;
    return captured;
}

void PipedChildDeleter::operator()(PipedChild* child) const {
    close_fd(child->input);
    close_fd(child->output);
    if (!child->waited) {
        // The child is left to finish by itself; someone must still collect its exit status,
        // or it stays behind as a zombie.
        try {
            std::thread([pid = child->pid] {
                int status;
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the zombie stays until this program ends.
        }
    }
    delete child;
}

}  // namespace platform
