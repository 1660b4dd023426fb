// Stands in for Windows PowerShell ("powershell") on this build. It understands the one command
// line that the elevated WireGuard runner gives it:
//   -NoProfile -NonInteractive -Command "$p = Start-Process -FilePath '...' -ArgumentList '...','...'
//   -Verb RunAs -Wait -PassThru -ErrorAction Stop; exit $p.ExitCode"
// and does what Start-Process does: it joins the argument list with blanks, the started program
// splits that line again by the Windows command-line rules, and it ends with the program's exit
// code. The program's own output goes nowhere, as in the elevated window it would have.
//
// Environment:
//   ZIZ_STANDIN_DECLINE_ELEVATION  not empty: the user declines the elevation prompt; the error of
//                                  Start-Process goes to standard error and the exit code is 1.
//   ZIZ_STANDIN_POWERSHELL_LOG     a file to which each script is appended, one line each.
// The started program gets ZIZ_STANDIN_ELEVATED=1, the stand-ins' mark of administrator rights.
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standins/command_line_split.h"
#include "standins/win32_text.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

// The length of the quote character at s[i] (' or U+2018..U+201B), or 0.
std::size_t quote_at(std::string_view s, std::size_t i) {
    if (i < s.size() && s[i] == '\'') return 1;
    if (s.substr(i, 2) == "\xE2\x80" && i + 2 < s.size() &&
        static_cast<unsigned char>(s[i + 2]) >= 0x98 && static_cast<unsigned char>(s[i + 2]) <= 0x9B)
        return 3;
    return 0;
}

// A single-quoted literal at s[i]; a doubled quote stands for the second one.
std::optional<std::string> read_literal(std::string_view s, std::size_t& i) {
    std::size_t q = quote_at(s, i);
    if (!q) return std::nullopt;
    i += q;
    std::string text;
    while (i < s.size()) {
        if ((q = quote_at(s, i))) {
            std::size_t next = quote_at(s, i + q);
            if (!next) {
                i += q;
                return text;
            }
            text.append(s.substr(i + q, next));
            i += q + next;
        } else {
            text += s[i++];
        }
    }
    return std::nullopt;  // not closed
}

bool skip(std::string_view s, std::size_t& i, std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

#ifdef _WIN32
// Start-Process hands the joined list to the program as its command line after the program's
// name; the program splits it itself. Its three standard handles are the null device.
int start_process(const std::string& file, const std::string& line) {
    SetEnvironmentVariableW(L"ZIZ_STANDIN_ELEVATED", L"1");
    const std::wstring application = standin::widen(file);
    std::wstring command = L"\"" + application + L"\" " + standin::widen(line);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = null_device;
    PROCESS_INFORMATION info{};
    BOOL started = CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info);
    DWORD error = GetLastError();
    CloseHandle(null_device);
    if (!started)
        return fail("Start-Process : This command cannot be run due to the error: error " +
                    std::to_string(error));
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return static_cast<int>(code);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    standin::use_utf8_args(argc, argv);
    if (argc != 5 || std::string_view(argv[1]) != "-NoProfile" ||
        std::string_view(argv[2]) != "-NonInteractive" || std::string_view(argv[3]) != "-Command")
        return fail("powershell stand-in: expected -NoProfile -NonInteractive -Command SCRIPT");
    const std::string_view script = argv[4];
    if (const char* log = std::getenv("ZIZ_STANDIN_POWERSHELL_LOG"))
        std::ofstream(log, std::ios::app) << script << '\n';

    std::size_t i = 0;
    std::optional<std::string> file;
    std::vector<std::string> list;
    bool ok = skip(script, i, "$p = Start-Process -FilePath ") && (file = read_literal(script, i)) &&
              skip(script, i, " -ArgumentList ");
    while (ok) {
        auto element = read_literal(script, i);
        ok = element.has_value();
        if (ok) list.push_back(*element);
        if (!skip(script, i, ",")) break;
    }
    ok = ok && skip(script, i, " -Verb RunAs -Wait -PassThru -ErrorAction Stop; exit $p.ExitCode") &&
         i == script.size();
    if (!ok) return fail("powershell stand-in: not the script of the elevated runner: " + std::string(script));

    if (const char* no = std::getenv("ZIZ_STANDIN_DECLINE_ELEVATION"); no && *no)
        return fail("Start-Process : This command cannot be run due to the error: The operation was "
                    "canceled by the user.");

    std::string line;
    for (const auto& element : list) line += (line.empty() ? "" : " ") + element;
#ifdef _WIN32
    return start_process(*file, line);
#else
    std::vector<std::string> args = standin::split_command_line(line);
    std::vector<char*> child_argv{file->data()};
    for (auto& a : args) child_argv.push_back(a.data());
    child_argv.push_back(nullptr);

    setenv("ZIZ_STANDIN_ELEVATED", "1", 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int e = posix_spawn(&pid, file->c_str(), &actions, nullptr, child_argv.data(), environ);
    if (e) return fail("Start-Process : This command cannot be run due to the error: " + std::string(std::strerror(e)));
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
#endif
}
