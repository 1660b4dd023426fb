// Stands in for WireGuard for Windows' tunnel manager (wireguard.exe) on this build. It records
// tunnel services instead of starting any: never a network, never an interface.
//   wireguard /installtunnelservice PATH    records the service named after the file's base name
//                                           (NAME.conf gives NAME) as a copy of the file; fails
//                                           when that service is recorded already.
//   wireguard /uninstalltunnelservice NAME  removes the record; fails when there is none.
//
// Environment:
//   ZIZ_STANDIN_SERVICES  the folder of the records (created when missing), one file NAME.conf
//                         per service; else $HOME/.local/share/ziz-standins/services.
//   ZIZ_STANDIN_ELEVATED  set by the powershell stand-in: without it the run fails, as one
//                         without administrator rights does.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif
#include "win32_text.h"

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

// Opens a new file for writing; fails when it exists.
std::FILE* create_new(const fs::path& path) {
#ifdef _WIN32
    // This C library knows no "x" mode.
    int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    return fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    standin::Utf8Args utf8;
    argv = utf8.argv.data();
    argc = static_cast<int>(utf8.texts.size());
#endif
    if (argc != 3) return fail("expected /installtunnelservice PATH or /uninstalltunnelservice NAME");
    if (!std::getenv("ZIZ_STANDIN_ELEVATED")) return fail("administrator rights are required");
    fs::path services;
    if (const char* dir = std::getenv("ZIZ_STANDIN_SERVICES"); dir && *dir)
        services = utf8_path(dir);
    else if (const char* home = std::getenv("HOME"))
        services = fs::path(home) / ".local/share/ziz-standins/services";
    else
        return fail("no folder for the services");
    std::error_code ec;
    fs::create_directories(services, ec);

    const std::string_view option = argv[1];
    if (option == "/installtunnelservice") {
        const fs::path config = utf8_path(argv[2]);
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
        const fs::path record = services / (name + ".conf");
        std::FILE* out = create_new(record);  // fails when the service exists
        if (!out) return fail("tunnel service " + name + " is installed already");
        bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        if (std::fclose(out) != 0 || !written) {
            fs::remove(record, ec);
            return fail("cannot record tunnel service " + name);
        }
        return 0;
    }
    if (option == "/uninstalltunnelservice") {
        const std::string name = argv[2];
        if (!valid_name(name)) return fail("invalid tunnel name: " + name);
        if (!fs::remove(services / (name + ".conf"), ec)) return fail("no tunnel service " + name);
        return 0;
    }
    return fail("unknown option " + std::string(option));
}
