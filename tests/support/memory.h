// The process's resident memory, from /proc/self/status.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace test {

// One field of /proc/self/status ("VmRSS", "VmHWM"), in KiB, or -1.
inline long status_kib(std::string_view field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The peak since the last reset_peak_memory().
inline long peak_memory_kib() { return status_kib("VmHWM"); }

// Brings the peak down to what the process holds now, and gives that.
inline long reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak_memory_kib();
}

}  // namespace test
