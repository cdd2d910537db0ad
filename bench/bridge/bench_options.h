// bridge_bench's command line: every argument is read, so a mistyped option or one without its
// value ends the run with the usage (status 2) instead of a full run on the defaults.
#pragma once

#include "common/decimal_number.h"
#include "common/error_text.h"
#include "common/option_reader.h"
#include "common/whole_number.h"

#include <optional>
#include <string>
#include <vector>

namespace bridgebench {

inline constexpr const char* kUsage = "usage: bridge_bench [--interval MS] [--samples N] [--seconds S]\n"
                                      "  --interval MS  the bridge's copy interval, 1 to 500 (default 10)\n"
                                      "  --samples N    latency samples, at least 1 (default 200)\n"
                                      "  --seconds S    length of each CPU window, above 0 (default 10)\n";

struct Options {
    int interval = 10;
    int samples = 200;
    double seconds = 10;
    std::optional<int> exitCode;  // set: print `error` (or the usage) and end the run with it
    std::string error;
};

inline Options parseOptions(const std::vector<std::string>& args)
{
    Options o;
    common::OptionReader r(args);
    while (r.next()) {
        const std::string& name = r.name();
        if (name == "--help") {
            o.exitCode = 0;
            return o;
        }
        if (name != "--interval" && name != "--samples" && name != "--seconds") {
            r.fail("unknown option " + common::quoted(r.argument()));
            break;
        }
        const std::optional<std::string> v = r.value();
        if (!v) break;
        if (name == "--seconds") {
            const std::optional<double> s = common::parseDecimalNumber<double>(*v);
            if (!s || !(*s > 0)) r.fail("--seconds: " + common::quoted(*v) + " is not a number above 0");
            else o.seconds = *s;
            continue;
        }
        const std::optional<int> n = common::parseWholeNumber<int>(*v);
        if (name == "--interval") {
            if (!n || *n < 1 || *n > 500) r.fail("--interval: " + common::quoted(*v) + " is not a whole number of ms from 1 to 500");
            else o.interval = *n;
        } else {
            if (!n || *n < 1) r.fail("--samples: " + common::quoted(*v) + " is not a whole number from 1");
            else o.samples = *n;
        }
    }
    if (!r.error().empty()) {
        o.error = r.error();
        o.exitCode = 2;
    }
    return o;
}

}  // namespace bridgebench
