// How long tarvex waits before it tries a broker again: doubling from 1 s to at most 30 s, so a
// broker that is down costs a few attempts a minute and one that comes back is found soon.
#pragma once

#include <algorithm>

namespace server::mqtt {

inline constexpr int kFirstRetryMs = 1000;
inline constexpr int kLongestRetryMs = 30000;

// The wait after `failures` failed attempts in a row (1 for the first failure).
inline int retryDelayMs(int failures)
{
    const int doublings = std::clamp(failures - 1, 0, 5);
    return std::min(kFirstRetryMs << doublings, kLongestRetryMs);
}

}  // namespace server::mqtt
