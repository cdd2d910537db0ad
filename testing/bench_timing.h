// How the benchmarks time a piece of work: the best of five rounds, as nanoseconds per call, so a
// busy machine's pauses fall out of the figure.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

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

// The middle and the 99th percentile of samples timed one by one (a poll, a change reaching a
// device), for figures where the slow cases matter as much as the typical one. Empty: zeros.
struct Spread {
    double median = 0;
    double p99 = 0;
};

inline Spread spreadOf(std::vector<double> samples)
{
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * double(samples.size())))];
    };
    return {at(0.5), at(0.99)};
}

// `f(i)`, which times itself and returns the time, called `warmUp` times untimed and then `count`
// times: the spread of those `count` samples.
template <typename F>
Spread spreadOfCalls(F&& f, int warmUp, int count)
{
    for (int i = 0; i < warmUp; ++i)
        f(i);
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        samples.push_back(f(i));
    return spreadOf(std::move(samples));
}

}  // namespace suitetest
