/* Stands in the program's folder in place of one of its child programs and times it. Its own path
 * under ZIZ_BENCH_ROOT names the real program: the same path under ZIZ_BENCH_REAL. It runs that
 * with the same arguments, environment and standard streams, waits for it, appends one line
 * "NAME FIRST-ARGUMENT START END" (CLOCK_MONOTONIC nanoseconds, from just before the spawn to
 * just after the wait) to ZIZ_BENCH_CHILD_LOG, and exits as the program did. */
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
    const char* root = getenv("ZIZ_BENCH_ROOT");
    const char* real = getenv("ZIZ_BENCH_REAL");
    const char* log = getenv("ZIZ_BENCH_CHILD_LOG");
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (!root || !real || !log || n < 0) {
        fputs("child_timer: ZIZ_BENCH_ROOT, ZIZ_BENCH_REAL and ZIZ_BENCH_CHILD_LOG must be set\n", stderr);
        return 127;
    }
    self[n] = '\0';
    size_t root_len = strlen(root);
    if (strncmp(self, root, root_len) != 0 || self[root_len] != '/') {
        fprintf(stderr, "child_timer: %s is not under %s\n", self, root);
        return 127;
    }
    char target[PATH_MAX];
    snprintf(target, sizeof target, "%s%s", real, self + root_len);

    long long start = now_ns();
    pid_t pid;
    int failed = posix_spawn(&pid, target, NULL, NULL, argv, environ);
    if (failed) {
        fprintf(stderr, "child_timer: %s: %s\n", target, strerror(failed));
        return 127;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    long long end = now_ns();

    char line[PATH_MAX + 128];
    int len = snprintf(line, sizeof line, "%s %s %lld %lld\n", self + root_len + 1,
                       argc > 1 ? argv[1] : "-", start, end);
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (write(fd, line, (size_t)len) != len) perror("child_timer: log");
        close(fd);
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
