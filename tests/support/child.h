// Work in a forked child of the test: a call that may block, read without end, need a refused
// permission or be killed runs there, and the test sees what came of it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace test {

// The unprivileged user a child of root becomes, since root ignores file modes.
inline constexpr uid_t nobody = 65534;

// Everything that can still be read from the descriptor.
inline std::string read_to_end(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
}

struct ChildLimits {
    bool unprivileged = false;  // as root, become nobody before the work
    std::size_t memory = 0;     // bytes of address space at most, so a read without end fails
};

// Runs work in a forked child and gives what it returned. A deadline ends a child that blocks:
// "timed out"; a child ended by another signal gives "signal N".
inline std::string in_child(const std::function<std::string()>& work, ChildLimits limits = {}) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe";  // programs the work starts hold no end
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "no child";
    }
    if (pid == 0) {
        close(fds[0]);
        alarm(60);
        if (limits.memory) {
            rlimit memory{limits.memory, limits.memory};
            setrlimit(RLIMIT_AS, &memory);
        }
        std::string out;
        if (limits.unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            out = "cannot drop privileges";
        else
            try {
                out = work();
            } catch (const std::exception& e) {  // never into the test runner's copy in the child
                out = e.what();
            }
        (void)!write(fds[1], out.data(), out.size());
        _exit(0);
    }
    close(fds[1]);
    std::string out = read_to_end(fds[0]);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) return out;
    return WTERMSIG(status) == SIGALRM ? "timed out" : "signal " + std::to_string(WTERMSIG(status));
}

}  // namespace test
