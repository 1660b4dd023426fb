// Loopback ends for the request tests: a port that nothing listens on, and a server of raw
// answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace test {

// A TCP socket bound to a free port of 127.0.0.1, and the port.
inline std::pair<int, int> loopback_socket() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return {fd, ntohs(address.sin_port)};
}

// A port on 127.0.0.1 that nothing listens on: bound once, then closed.
inline int closed_port() {
    auto [fd, port] = loopback_socket();
    close(fd);
    return port;
}

// A server on 127.0.0.1 that reads the head of each connection, records its first line and
// answers with what answer makes of the head, then closes the connection.
class RawServer {
public:
    using Answer = std::function<std::string(const std::string& head)>;

    explicit RawServer(Answer answer) : answer_(std::move(answer)) {
        std::tie(fd_, port_) = loopback_socket();
        listen(fd_, 16);
        thread_ = std::thread([this] { serve(); });
    }
    // The same bytes for every request, whatever was asked.
    explicit RawServer(std::string answer)
        : RawServer([answer = std::move(answer)](const std::string&) { return answer; }) {}
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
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

}  // namespace test
