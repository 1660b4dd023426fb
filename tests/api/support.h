// What the service tests share: the environment they set, shorter waits, a closed port, a server
// of raw bytes, the process's peak memory.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/http.h"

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

// A server on 127.0.0.1 that reads the head of each connection, records its first line and
// answers with what answer makes of the head, then closes the connection.
class RawServer {
public:
    using Answer = std::function<std::string(const std::string& head)>;

    explicit RawServer(Answer answer) : answer_(std::move(answer)) {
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
    // The same bytes for every request, whatever was asked.
    explicit RawServer(std::string answer)
        : RawServer([answer = std::move(answer)](const std::string&) { return answer; }) {}
    ~RawServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    int requests() const { return static_cast<int>(lines().size()); }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            std::string head = read_head(client);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(head.substr(0, head.find("\r\n")));
            }
            std::string answer = answer_(head);
            (void)!write(client, answer.data(), answer.size());
            close(client);
        }
    }
    // Up to the end of an HTTP head, or the first bytes of anything else (a TLS hello).
    static std::string read_head(int client) {
        std::string data;
        char buffer[4096];
        while (data.find("\r\n\r\n") == std::string::npos) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            data.append(buffer, n);
            if (!std::isalpha(static_cast<unsigned char>(data[0]))) break;
        }
        return data;
    }

    Answer answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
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
