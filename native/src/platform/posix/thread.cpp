/*
 * Runs one piece of work on a new thread with a chosen stack size and waits for it to end. It also
 * finds the running executable's path through /proc/self/exe.
 */
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"

namespace platform {
namespace {

void* run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_thread(const std::string& name, std::size_t stack_size,
                                               const std::function<void()>& work) {
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr)) return std::unexpected(io_error_text(e));
    // If the stack size is refused, the thread is never created, and that error is returned below.
    int e = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    // The work goes by address. The join below keeps the caller's function alive until the thread
    // has run it.
    if (!e) e = pthread_create(&thread, &attr, run_work, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attr);
    if (e) return std::unexpected(io_error_text(e));
    // Linux keeps at most 15 characters of a thread's name.
    pthread_setname_np(thread, name.substr(0, 15).c_str());
    pthread_join(thread, nullptr);
    return {};
}

std::optional<std::string> executable_path() {
    std::string path(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // A link that fills the whole buffer may have been cut short, so it yields nothing rather than
    // a truncated path.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::nullopt;
    path.resize(static_cast<std::size_t>(n));
    return path;
}

}  // namespace platform
