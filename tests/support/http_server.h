// A cpp-httplib server of a test's own, listening on 127.0.0.1 for one scope.
#pragma once

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace test {

// Listens with the server, its routes already set, from construction on (port 0: a free one)
// and stops it at the end.
class Listening {
public:
    explicit Listening(httplib::Server& server, int port = 0) : server_(server) {
        if (port == 0) port_ = server_.bind_to_any_port("127.0.0.1");
        else if (server_.bind_to_port("127.0.0.1", port)) port_ = port;
        if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the accept loop runs would be lost.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
    ~Listening() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    httplib::Server& server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace test
