// What the service tests share: the environment they set, shorter waits, a closed port, a server
// of raw bytes, the process's peak memory.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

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

// A server on 127.0.0.1 that reads the head of each request and answers it with the same bytes,
// whatever was asked, then closes the connection.
class RawServer {
public:
    explicit RawServer(std::string answer) : answer_(std::move(answer)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 16);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests() const { return requests_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                pollfd c{client, POLLIN, 0};
                if (poll(&c, 1, 5000) <= 0) break;
                ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                head.append(buffer, n);
            }
            ++requests_;
            (void)!write(client, answer_.data(), answer_.size());
            close(client);
        }
    }

    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    std::atomic<int> requests_ = 0;
    std::thread thread_;
};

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
