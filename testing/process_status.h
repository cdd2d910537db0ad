// What /proc says of a running process, for the tests and benchmarks that bound a server's memory.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace suitetest {

// A field of /proc/PID/status in KiB (VmRSS now, VmHWM its peak), or -1 when it cannot be read.
inline long statusKiB(pid_t pid, const char* field)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

inline long rssKiB(pid_t pid) { return statusKiB(pid, "VmRSS:"); }

}  // namespace suitetest
