// The benchmarks' command lines: "--help" or "-h" prints the usage and ends the run; every other
// argument is a count in its place, a whole number of at least its least value, or the run ends
// with the usage on stderr (status 2).
#pragma once

#include "common/option_reader.h"
#include "common/whole_number.h"

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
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

namespace detail {

struct BenchArgsRead {
    bool help = false;
    std::vector<std::string> places;  // every other argument, in order
};

// "=" is no part of an option here: "--help=x" is a count that is not a number.
inline constexpr common::OptionRow<BenchArgsRead> kBenchArgRows[] = {
    {"--help", common::OptionValue::None, "", "", common::setSwitch<BenchArgsRead, &BenchArgsRead::help>, "-h"},
};

}  // namespace detail

inline BenchArgs benchArgs(int argc, char** argv, const char* usage, std::initializer_list<BenchCount> places = {})
{
    BenchArgs args;
    const std::vector<BenchCount> counts(places);
    const auto stop = [&](std::FILE* to, int status) {
        std::fputs(usage, to);
        args.exitCode = status;
        return args;
    };
    const std::vector<std::string> given(argv + 1, argv + argc);
    detail::BenchArgsRead read;
    // Nothing fails while reading, so a help anywhere wins over a bad count before it.
    common::OptionForm form;
    form.inlineValues = false;
    common::OptionReader reader(given, form);
    reader.readAll(read, [](common::OptionReader& r, detail::BenchArgsRead& to) { to.places.push_back(r.argument()); },
                   detail::kBenchArgRows);
    if (read.help) return stop(stdout, 0);
    if (read.places.size() > counts.size()) return stop(stderr, 2);
    for (std::size_t k = 0; k < counts.size(); ++k) {
        if (k >= read.places.size()) {
            args.counts.push_back(counts[k].fallback);
            continue;
        }
        const std::optional<int> n = common::parseWholeNumber<int>(read.places[k]);
        if (!n || *n < counts[k].least) return stop(stderr, 2);
        args.counts.push_back(*n);
    }
    return args;
}

}  // namespace suitetest
