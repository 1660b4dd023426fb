// Stands in for WireGuard's key tool (wg.exe) in the tool folder beside the program: it runs the
// real wg of wireguard-tools with the same arguments. Reads no environment variable.
#include <unistd.h>

#include <cstdio>

int main(int, char** argv) {
    execv("/usr/bin/wg", argv);
    std::perror("wg stand-in: /usr/bin/wg");
    return 1;
}
