// What the service tests share: the environment they set, shorter waits, a closed port, the
// process's peak memory.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "http.h"

namespace test {

inline constexpr const char* proxy_variables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                                                  "https_proxy", "ALL_PROXY",  "all_proxy",
                                                  "NO_PROXY",   "no_proxy"};

// Sets and unsets variables for one test and puts the old values back at its end.
class Environment {
public:
    Environment() {
        for (const char* name : proxy_variables) unset(name);
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        unsetenv(name.c_str());
    }

private:
    void save(const std::string& name) {
        if (saved_.count(name)) return;
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// The request layer's waits, shortened for one test.
class ShortLimits {
public:
    explicit ShortLimits(std::chrono::milliseconds send, std::chrono::milliseconds body)
        : saved_(ziz::http::limits()) {
        ziz::http::limits() = {send, body};
    }
    ~ShortLimits() { ziz::http::limits() = saved_; }

private:
    ziz::http::Limits saved_;
};

// A port on 127.0.0.1 that nothing listens on: bound once, then closed.
inline int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// The process's peak resident memory in KiB since the last reset_peak_memory().
inline long peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0;
}

// Brings the peak down to what the process holds now.
inline long reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak_memory_kib();
}

}  // namespace test
