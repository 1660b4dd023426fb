// Small fixtures of the tunnel tests: temporary folders, files, scripts, environment.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace test {

// mkdtemp fills in the XXXXXX and creates the folder for this user alone, and the constructor
// throws when that fails. The destructor removes the folder with everything in it and ignores
// errors, so it never throws.
struct TempDir {
    std::string path;
    TempDir() {
        std::string pattern = std::filesystem::temp_directory_path() / "ziz-tunnel-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// This creates missing parent folders and replaces any earlier content. The braces close the
// stream before chmod sets the mode, and chmod ignores the umask, so the mode is exact.
inline void write(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
    chmod(path.c_str(), mode);
}

// Returns nullopt when the file cannot be opened; otherwise every byte, unchanged.
inline std::optional<std::string> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_script(const std::string& path, const std::string& body) {
    write(path, "#!/bin/sh\n" + body + "\n", 0755);
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Waits for the condition, at most a generous while; only a broken condition ever waits long.
inline bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        // The deadline is checked only after the condition fails, so the condition is always tried
        // at least once; it is polled every 5 ms.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Sets (or unsets) a variable for the scope.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
        // The previous value is saved before the change, so the destructor can restore it, or
        // unset a variable that was absent.
        if (const char* v = std::getenv(name.c_str())) old = v;
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    ~ScopedEnv() {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

struct ScopedCwd {
    // This is captured by the member initialiser before the constructor body changes folder, so it
    // holds the original folder.
    std::filesystem::path old = std::filesystem::current_path();
    explicit ScopedCwd(const std::string& dir) { std::filesystem::current_path(dir); }
    ~ScopedCwd() { std::filesystem::current_path(old); }
};

}  // namespace test
