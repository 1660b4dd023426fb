// A child for the process tests. Its first argument names what it does:
//   argv ARGS...    writes each further argument, as CommandLineToArgvW gives it, NUL-ended
//   exit N          exits with N
//   flood N         writes N bytes to standard error, then N to standard output
//   stdin           reads standard input to its end, then writes it to standard output
//   close-stdin F   closes its standard input, then creates the file F
//   whoami          writes its own file path
//   env NAME        writes the variable's value
//   cwd             writes the working folder
//   genkey          a key tool's genkey: writes a fixed key and a line break
//   pubkey          a key tool's pubkey: reads standard input to its end, writes "pub:" and it;
//                   with ZIZ_CHILD_PUBKEY_GONE=F set, it closes its input instead, creates
//                   the file F and ends
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

void put(HANDLE out, const std::string& bytes) {
    DWORD written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += written)
        if (!WriteFile(out, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written,
                       nullptr))
            ExitProcess(90);
}

std::string utf8(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string utf8(const wchar_t* text) { return utf8(text, wcslen(text)); }

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!argv || argc < 2) return 99;
    const std::wstring mode = argv[1];
    if (mode == L"argv") {
        for (int i = 2; i < argc; ++i) put(out, utf8(argv[i]) + '\0');
    } else if (mode == L"exit" && argc == 3) {
        ExitProcess(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10)));
    } else if (mode == L"flood" && argc == 3) {
        const std::string chunk(std::wcstoul(argv[2], nullptr, 10), 'e');
        put(GetStdHandle(STD_ERROR_HANDLE), chunk);
        put(out, std::string(chunk.size(), 'o'));
    } else if (mode == L"genkey") {
        put(out, "private-key-value\r\n");
    } else if (mode == L"pubkey" && _wgetenv(L"ZIZ_CHILD_PUBKEY_GONE")) {
        CloseHandle(GetStdHandle(STD_INPUT_HANDLE));
        HANDLE mark = CreateFileW(_wgetenv(L"ZIZ_CHILD_PUBKEY_GONE"), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, 0, nullptr);
        if (mark == INVALID_HANDLE_VALUE) return 98;
        CloseHandle(mark);
    } else if (mode == L"stdin" || mode == L"pubkey") {
        if (mode == L"pubkey") put(out, "pub:");
        std::string input;
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n)
            input.append(buffer, n);
        put(out, input);
    } else if (mode == L"close-stdin" && argc == 3) {
        CloseHandle(GetStdHandle(STD_INPUT_HANDLE));
        HANDLE mark = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (mark == INVALID_HANDLE_VALUE) return 98;
        CloseHandle(mark);
    } else if (mode == L"whoami") {
        wchar_t path[MAX_PATH];
        put(out, utf8(path, GetModuleFileNameW(nullptr, path, MAX_PATH)));
    } else if (mode == L"env" && argc == 3) {
        if (const wchar_t* value = _wgetenv(argv[2])) put(out, utf8(value));
    } else if (mode == L"cwd") {
        wchar_t path[MAX_PATH];
        put(out, utf8(path, GetCurrentDirectoryW(MAX_PATH, path)));
    } else {
        return 99;
    }
    return 0;
}
