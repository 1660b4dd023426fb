// Prints what hold_instance_lock answers for its argument: "ours", "held" or the error, for the
// tests of the running copy's mark, which need a process of its own per holder.
#include <cstdio>

#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto held = platform::hold_instance_lock(argv[1], "");
    std::fputs(!held ? held.error().c_str() : *held ? "ours" : "held", stdout);
    return 0;
}
