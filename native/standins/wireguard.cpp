// Stands in for WireGuard for Windows' tunnel manager (wireguard.exe) on this build. It records
// tunnel services instead of starting any: never a network, never an interface.
//   wireguard /installtunnelservice PATH    records the service named after the file's base name
//                                           (NAME.conf gives NAME) as a copy of the file; fails
//                                           when that service is recorded already.
//   wireguard /uninstalltunnelservice NAME  removes the record; fails when there is none.
// The records hold private keys: on this build the folder (0700) and each record (0600) are the
// user's alone, and the folder is the service manager; the Windows build also adds the service
// WireGuardTunnel$NAME to the system's service manager and removes it again, as WireGuard does.
//
// Environment:
//   ZIZ_STANDIN_SERVICES  the folder of the records (created when missing), one file NAME.conf
//                         per service; else $XDG_DATA_HOME/ziz-standins/services, else
//                         ~/.local/share/ziz-standins/services (service_records.h).
//   ZIZ_STANDIN_ELEVATED  set by the powershell stand-in: without it the run fails, as one
//                         without administrator rights does.
//   ZIZ_STANDIN_KILL_AT   this build, for tests of a program killed at its worst moment:
//                         "before-install", "after-install", "before-uninstall" or
//                         "after-uninstall". Kills (SIGKILL) the process whose id the file
//                         ZIZ_STANDIN_KILL_PID_FILE holds, before the record is made or removed
//                         (which then is not) or right after.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include "platform/service_records.h"
#include "standins/win32_text.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "wireguard stand-in: %s\n", message.c_str());
    return 1;
}

bool valid_name(std::string_view name) {
    if (name.empty() || name.size() > 32 || name == "." || name == "..") return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("_=+.-").find(c) == std::string_view::npos)
            return false;
    return true;
}

// A path from UTF-8 text on every platform.
fs::path utf8_path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Makes the folder and the ones above it; on this build the folder itself becomes the user's
// alone, also when it was there before. The Windows build sets no access list: Wine, where it
// runs, keeps none on this file system.
bool make_owner_only_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
#ifdef _WIN32
    return fs::is_directory(folder, ec);
#else
    return chmod(folder.c_str(), 0700) == 0;
#endif
}

enum class Written { ok, exists, failed };

// Writes a new record, never over an existing one; on this build the user's alone from its first
// byte.
Written write_new_record(const fs::path& path, const std::string& text) {
#ifdef _WIN32
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS ? Written::exists : Written::failed;
    DWORD done = 0;
    bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
                 done == text.size();
    whole = CloseHandle(file) && whole;
#else
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? Written::exists : Written::failed;
    bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    whole = close(fd) == 0 && whole;
#endif
    if (whole) return Written::ok;
    std::error_code ec;
    fs::remove(path, ec);
    return Written::failed;
}

#ifdef _WIN32
std::wstring service_name(const std::string& tunnel) {
    return L"WireGuardTunnel$" + standin::widen(tunnel);
}

// Adds the tunnel's service as WireGuard does, started on demand; this one is never started.
std::optional<std::string> add_service(const std::string& tunnel, const fs::path& config) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (!manager) return "cannot open the service manager: error " + std::to_string(GetLastError());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring command =
        L"\"" + std::wstring(self) + L"\" /tunnelservice \"" + config.wstring() + L"\"";
    SC_HANDLE service = CreateServiceW(
        manager, service_name(tunnel).c_str(), (L"WireGuard Tunnel: " + standin::widen(tunnel)).c_str(),
        SERVICE_QUERY_STATUS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
        command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    const DWORD error = service ? ERROR_SUCCESS : GetLastError();
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (error == ERROR_SUCCESS) return std::nullopt;
    if (error == ERROR_SERVICE_EXISTS) return "tunnel service " + tunnel + " is installed already";
    return "cannot add the service of " + tunnel + ": error " + std::to_string(error);
}

bool remove_service(const std::string& tunnel) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return false;
    SC_HANDLE service = OpenServiceW(manager, service_name(tunnel).c_str(), DELETE);
    bool removed = service && DeleteService(service);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return removed;
}
#endif

// The test hook of ZIZ_STANDIN_KILL_AT: true when this moment kills the program.
bool kill_at(const std::string& moment) {
#ifdef _WIN32
    (void)moment;
    return false;
#else
    const char* at = std::getenv("ZIZ_STANDIN_KILL_AT");
    if (!at || moment != at) return false;
    const char* pid_file = std::getenv("ZIZ_STANDIN_KILL_PID_FILE");
    long pid = 0;
    if (std::ifstream in{pid_file ? pid_file : ""}; !(in >> pid) || pid <= 0 ||
                                                     kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
        std::fprintf(stderr, "wireguard stand-in: cannot kill the process of %s\n",
                     pid_file ? pid_file : "(no ZIZ_STANDIN_KILL_PID_FILE)");
        std::exit(2);
    }
    return true;
#endif
}

int install(const std::string& services, const fs::path& config) {
    if (config.extension() != ".conf") return fail("not a .conf file: " + config.string());
    const std::string name = config.stem().string();
    if (!valid_name(name)) return fail("invalid tunnel name: " + name);
    std::string text;
    {
        // Closed here, not at exit: Wine releases what a finished process left open late.
        std::ifstream in(config, std::ios::binary);
        if (!in) return fail("cannot read " + config.string());
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (kill_at("before-install")) return 1;
    const fs::path record = utf8_path(service_records::record(services, name));
    switch (write_new_record(record, text)) {
    case Written::exists: return fail("tunnel service " + name + " is installed already");
    case Written::failed: return fail("cannot record tunnel service " + name);
    case Written::ok: break;
    }
#ifdef _WIN32
    if (auto error = add_service(name, config)) {
        std::error_code ec;
        fs::remove(record, ec);
        return fail(*error);
    }
#endif
    kill_at("after-install");
    return 0;
}

int uninstall(const std::string& services, const std::string& name) {
    if (!valid_name(name)) return fail("invalid tunnel name: " + name);
    if (kill_at("before-uninstall")) return 1;
    std::error_code ec;
    const fs::path record = utf8_path(service_records::record(services, name));
#ifdef _WIN32
    if (!remove_service(name)) return fail("no tunnel service " + name);
    fs::remove(record, ec);
#else
    if (!fs::remove(record, ec)) return fail("no tunnel service " + name);
#endif
    kill_at("after-uninstall");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    standin::use_utf8_args(argc, argv);
    if (argc != 3) return fail("expected /installtunnelservice PATH or /uninstalltunnelservice NAME");
    if (!std::getenv("ZIZ_STANDIN_ELEVATED")) return fail("administrator rights are required");
    const auto services = service_records::folder();
    if (!services) return fail("no folder for the services");
    if (!make_owner_only_folder(utf8_path(*services)))
        return fail("cannot make the services folder the user's alone");

    const std::string_view option = argv[1];
    if (option == "/installtunnelservice") return install(*services, utf8_path(argv[2]));
    if (option == "/uninstalltunnelservice") return uninstall(*services, argv[2]);
    return fail("unknown option " + std::string(option));
}
