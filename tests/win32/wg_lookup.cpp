// Prints find_wg_tool of its argument, for the lookup tests that place it at C:\App\app.exe.
#include <cstdio>

#include "tunnel/tunnel.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::fputs(ziz::find_wg_tool(argv[1]).c_str(), stdout);
    return 0;
}
