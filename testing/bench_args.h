// The benchmarks' command lines: "--help" or "-h" prints the usage and ends the run; every other
// argument is a count in its place, a whole number of at least its least value, or the run ends
// with the usage on stderr (status 2).
#pragma once

#include "common/whole_number.h"

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace suitetest {

struct BenchCount {
    int fallback;  // when the argument is left out
    int least;
};

struct BenchArgs {
    std::optional<int> exitCode;  // set: end the run with it
    std::vector<int> counts;
};

inline BenchArgs benchArgs(int argc, char** argv, const char* usage, std::initializer_list<BenchCount> places = {})
{
    BenchArgs args;
    const std::vector<BenchCount> counts(places);
    const auto stop = [&](std::FILE* to, int status) {
        std::fputs(usage, to);
        args.exitCode = status;
        return args;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return stop(stdout, 0);
    }
    if (argc - 1 > static_cast<int>(counts.size()))
        return stop(stderr, 2);
    for (std::size_t k = 0; k < counts.size(); ++k) {
        if (static_cast<int>(k) + 1 >= argc) {
            args.counts.push_back(counts[k].fallback);
            continue;
        }
        const std::optional<int> n = common::parseWholeNumber<int>(argv[k + 1]);
        if (!n || *n < counts[k].least)
            return stop(stderr, 2);
        args.counts.push_back(*n);
    }
    return args;
}

}  // namespace suitetest
