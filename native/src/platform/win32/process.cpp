#include <mutex>
#include <thread>
#include <utility>

#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/program_search.h"
#include "platform/win32/wide.h"

namespace platform {

struct PipedChild {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    HANDLE input = nullptr;   // our end of the child's standard input
    HANDLE output = nullptr;  // our end of the child's standard output
};

void PipedChildDeleter::operator()(PipedChild* child) const {
    for (HANDLE h : {child->process, child->thread, child->input, child->output})
        if (h) CloseHandle(h);
    delete child;
}

namespace {

// A handle that is closed when it goes out of scope.
struct Owned {
    HANDLE h = nullptr;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (h) CloseHandle(h);
    }
    HANDLE release() { return std::exchange(h, nullptr); }
};

// Handles made inheritable for one child must not leak into another one started meanwhile by
// a thread of ours, so children are created one at a time.
std::mutex creation;

SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

// A pipe whose child end is inheritable and whose end of ours is not.
std::expected<void, std::string> make_pipe(Owned& read_end, Owned& write_end, bool child_reads) {
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inheritable, 0)) return std::unexpected(win32::last_error_text());
    read_end.h = r;
    write_end.h = w;
    if (!SetHandleInformation(child_reads ? w : r, HANDLE_FLAG_INHERIT, 0))
        return std::unexpected(win32::last_error_text());
    return {};
}

std::expected<void, std::string> open_null_device(Owned& device) {
    device.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr);
    if (device.h == INVALID_HANDLE_VALUE) {
        device.h = nullptr;
        return std::unexpected(win32::last_error_text());
    }
    return {};
}

std::optional<std::string> system_folder(UINT (WINAPI* get)(LPWSTR, UINT)) {
    std::wstring folder(MAX_PATH, L'\0');
    UINT n = get(folder.data(), static_cast<UINT>(folder.size()));
    if (n > folder.size()) {
        folder.resize(n);
        n = get(folder.data(), static_cast<UINT>(folder.size()));
    }
    if (n == 0 || n >= folder.size()) return std::nullopt;
    folder.resize(n);
    return win32::narrow(folder);
}

bool is_file(const std::string& path) {
    DWORD attributes = GetFileAttributesW(win32::widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

struct Started {
    Owned process;
    Owned thread;
};

// Starts the program with the three standard handles, which must be inheritable.
std::expected<void, std::string> create_child(const std::string& program,
                                              const std::vector<std::string>& args,
                                              HANDLE in, HANDLE out, HANDLE err,
                                              Started& started) {
    auto file = find_program(program);
    if (!file) return std::unexpected(file.error());
    const std::wstring application = win32::widen(*file);
    std::wstring line = win32::widen(windows_command_line(program, args));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    // No environment block and no folder: the child inherits ours.
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info))
        return std::unexpected(win32::last_error_text());
    started.process.h = info.hProcess;
    started.thread.h = info.hThread;
    return {};
}

// Everything the pipe gives until the child's end of it is closed.
std::expected<std::string, std::string> read_to_end(HANDLE pipe) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &n, nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) return bytes;  // the writer is gone: the end
            return std::unexpected(io_error_text(static_cast<int>(error)));
        }
        bytes.append(buffer, n);
    }
}

std::expected<std::uint32_t, std::string> wait_for(HANDLE process) {
    if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED)
        return std::unexpected(win32::last_error_text());
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return std::unexpected(win32::last_error_text());
    return code;
}

}  // namespace

std::expected<std::string, std::string> find_program(const std::string& name) {
    ProgramSearch search;
    if (auto exe = executable_path()) search.exe_folder = parent_folder(host_os, *exe);
    for (auto get : {GetSystemDirectoryW, GetWindowsDirectoryW})
        if (auto folder = system_folder(get)) search.system_folders.push_back(*folder);
    search.path_var = env_var("PATH");
    search.is_program = is_file;
    return search_program(search, name);
}

std::expected<Captured, std::string> run_captured(const std::string& program,
                                                  const std::vector<std::string>& args) {
    Started child;
    Owned out_read, err_read;
    {
        std::lock_guard lock(creation);
        Owned null_in, out_write, err_write;
        if (auto r = open_null_device(null_in); !r) return std::unexpected(r.error());
        if (auto r = make_pipe(out_read, out_write, false); !r) return std::unexpected(r.error());
        if (auto r = make_pipe(err_read, err_write, false); !r) return std::unexpected(r.error());
        auto created = create_child(program, args, null_in.h, out_write.h, err_write.h, child);
        if (!created) return std::unexpected(created.error());
    }  // our copies of the child's ends are closed here, so its exit ends our reads

    // Both outputs at the same time: a child blocked on a full error pipe never fills the
    // other one.
    std::expected<std::string, std::string> err;
    std::thread err_reader([&] { err = read_to_end(err_read.h); });
    auto out = read_to_end(out_read.h);
    err_reader.join();
    if (!out) return std::unexpected(out.error());
    if (!err) return std::unexpected(err.error());
    auto code = wait_for(child.process.h);
    if (!code) return std::unexpected(code.error());
    return Captured{*code, std::move(*out), std::move(*err)};
}

std::expected<PipedChildHandle, std::string> spawn_piped(const std::string& program,
                                                         const std::vector<std::string>& args) {
    Started started;
    Owned in_write, out_read;
    {
        std::lock_guard lock(creation);
        Owned in_read, out_write, err;
        if (auto r = make_pipe(in_read, in_write, true); !r) return std::unexpected(r.error());
        if (auto r = make_pipe(out_read, out_write, false); !r) return std::unexpected(r.error());
        // Our own standard error, as an inheritable copy; a program without one gives none.
        HANDLE own = GetStdHandle(STD_ERROR_HANDLE);
        if (own && own != INVALID_HANDLE_VALUE &&
            !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &err.h, 0, TRUE,
                             DUPLICATE_SAME_ACCESS))
            return std::unexpected(win32::last_error_text());
        auto created = create_child(program, args, in_read.h, out_write.h, err.h, started);
        if (!created) return std::unexpected(created.error());
    }
    PipedChildHandle child(new PipedChild);
    child->process = started.process.release();
    child->thread = started.thread.release();
    child->input = in_write.release();
    child->output = out_read.release();
    return child;
}

std::expected<void, std::string> write_input(PipedChild& child, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        // A reader that is gone gives ERROR_NO_DATA or ERROR_BROKEN_PIPE: an error like any
        // other, since Windows raises no signal for it.
        if (!WriteFile(child.input, bytes.data(), chunk, &written, nullptr))
            return std::unexpected(win32::last_error_text());
        if (written == 0) return std::unexpected(std::string(write_zero));
        bytes.remove_prefix(written);
    }
    return {};
}

std::expected<Captured, std::string> finish(PipedChild& child) {
    if (child.input) CloseHandle(std::exchange(child.input, nullptr));
    auto out = read_to_end(child.output);
    CloseHandle(std::exchange(child.output, nullptr));
    if (!out) return std::unexpected(out.error());
    auto code = wait_for(child.process);
    CloseHandle(std::exchange(child.process, nullptr));
    CloseHandle(std::exchange(child.thread, nullptr));
    if (!code) return std::unexpected(code.error());
    return Captured{*code, std::move(*out), {}};
}

}  // namespace platform
