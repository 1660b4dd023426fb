#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

DWORD WINAPI run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

// SetThreadDescription exists from Windows 10 1607 on; without it the thread stays unnamed.
void name_thread(HANDLE thread, const std::string& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    if (!proc) return;
    reinterpret_cast<SetDescription>(reinterpret_cast<void*>(proc))(thread,
                                                                     win32::widen(name).c_str());
}

}  // namespace

std::expected<void, std::string> run_on_thread(const std::string& name, std::size_t stack_size,
                                               const std::function<void()>& work) {
    // The size is what the thread reserves, committed page by page as it grows, as for the
    // main thread; without the flag it would be committed whole at the start.
    HANDLE thread = CreateThread(nullptr, stack_size, run_work,
                                 const_cast<std::function<void()>*>(&work),
                                 CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return std::unexpected(win32::last_error_text());
    name_thread(thread, name);  // before the work starts, so it runs under its name
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return {};
}

std::optional<std::string> executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::nullopt;
        // A cut-short path fills the whole buffer.
        if (n < path.size()) {
            path.resize(n);
            return win32::narrow(path);
        }
        if (path.size() >= 32768) return std::nullopt;
        path.resize(path.size() * 2);
    }
}

}  // namespace platform
