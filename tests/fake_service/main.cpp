// The fake VPN service as a program, for the end-to-end tests.
//
//   fake_vpn_service [--port N] [--log FILE] [--port-file FILE] [--servers FILE]
//
// Prints the port it listens on (one line) and serves until SIGINT, SIGTERM or a POST to
// /_control/shutdown. --log appends every request as one JSON line; --servers sets the answer of
// GET /servers from a file.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "fake_service/fake_service.h"
#include "support/files.h"

int main(int argc, char** argv) {
    int port = 0;
    std::string log_path, port_file, servers_file;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) {
            std::cerr << "missing value after " << arg << "\n";
            return 2;
        }
        std::string value = argv[++i];
        if (arg == "--port") port = std::stoi(value);
        else if (arg == "--log") log_path = value;
        else if (arg == "--port-file") port_file = value;
        else if (arg == "--servers") servers_file = value;
        else {
            std::cerr << "unknown option " << arg << "\n";
            return 2;
        }
    }

    // The signals are taken by sigwait below, in no thread of the service.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    fake::FakeService service(port, log_path);
    if (!servers_file.empty()) service.set_servers(test::read_file(servers_file).value_or(""));
    if (!port_file.empty()) {
        std::string tmp = port_file + ".tmp";
        std::ofstream(tmp) << service.port() << "\n";
        std::rename(tmp.c_str(), port_file.c_str());
    }
    std::cout << service.port() << std::endl;

    // A stop signal asks the service to stop, as the control request does; the main thread
    // waits for either and wakes the signal thread in case the request came first.
    std::thread signals([&service, stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        service.request_shutdown();
    });
    service.wait_for_shutdown_request();
    kill(getpid(), SIGTERM);
    signals.join();
    return 0;
}
