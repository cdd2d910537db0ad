// A name that no other run, and no other call in this run, uses: PREFIX_PID_N. For what tests make
// under a name others could see, such as a private shared-memory area, so parallel runs never meet.
#pragma once

#include <unistd.h>

#include <atomic>
#include <string>
#include <string_view>

namespace suitetest {

inline std::string uniqueName(std::string_view prefix)
{
    static std::atomic<unsigned> next{0};
    return std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + std::to_string(next++);
}

}  // namespace suitetest
