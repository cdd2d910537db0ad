// How the benchmarks time a piece of work: the best of five rounds, as nanoseconds per call, so a
// busy machine's pauses fall out of the figure.
#pragma once

#include <algorithm>
#include <chrono>

namespace suitetest {

// `f(i)` is called `iterations` times per round with the call's number.
template <typename F>
double nsPerCall(F&& f, int iterations)
{
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i)
            f(i);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / iterations);
    }
    return best;
}

}  // namespace suitetest
