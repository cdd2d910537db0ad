// bridge_bench's command line: every argument is read, so a mistyped option or one without its
// value ends the run with the usage (status 2) instead of a full run on the defaults.
#pragma once

#include "common/decimal_number.h"
#include "common/error_text.h"
#include "common/option_reader.h"
#include "flightdata/area_options.h"

#include <limits>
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

inline constexpr common::OptionRow<Options> kOptions[] = {
    fd::intervalOptionRow<Options>(),
    {"--samples", common::OptionValue::Required, "", "",
     [](common::OptionReader& r, Options& o, const std::string& v) {
         if (const auto n = r.wholeNumber(v, 1, std::numeric_limits<int>::max(), "a whole number from 1")) o.samples = *n;
     }},
    {"--seconds", common::OptionValue::Required, "", "",
     [](common::OptionReader& r, Options& o, const std::string& v) {
         const std::optional<double> s = common::parseDecimalNumber<double>(v);
         if (!s || !(*s > 0)) r.refuse(v, "a number above 0");
         else o.seconds = *s;
     }},
    // Whatever comes with or after it, --help ends the reading and the run.
    {"--help", common::OptionValue::Optional, "", "",
     [](common::OptionReader& r, Options& o, const std::string&) {
         o.exitCode = 0;
         r.stop();
     }},
};

inline Options parseOptions(const std::vector<std::string>& args)
{
    Options o;
    common::OptionReader r(args);
    r.readAll(o, [](common::OptionReader& r, Options&) { r.fail("unknown option " + common::quoted(r.argument())); },
              kOptions);
    if (!r.error().empty()) {
        o.error = r.error();
        o.exitCode = 2;
    }
    return o;
}

}  // namespace bridgebench
