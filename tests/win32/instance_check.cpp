// Prints what hold_instance_lock answers for its name and folder: "ours", "held" or the error,
// for the tests of the running copy's mark, which need a process of its own per holder. With
// "wait" after them, it keeps whatever it holds until its standard input ends.
#include <cstdio>
#include <string_view>

#include "platform/platform.h"

int main(int argc, char** argv) {
    const bool wait = argc == 4 && std::string_view(argv[3]) == "wait";
    if (argc != 3 && !wait) return 2;
    auto held = platform::hold_instance_lock(argv[1], argv[2]);
    std::fputs(!held ? held.error().c_str() : *held ? "ours" : "held", stdout);
    std::fflush(stdout);
    if (wait)
        while (std::getchar() != EOF) {
        }
    return 0;
}
