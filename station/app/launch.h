// What mondrel decides before it claims anything: the command line, --help, --version,
// --check-config, and a --config file that cannot be read.
#pragma once

#include "station/app/options.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station {

struct Launch {
    std::optional<int> exitCode;  // set: the program ends now, with this status
    MondrelOptions options;       // when it goes on: the run's settings
};

// `args` without the program name. What the program says before it ends goes to `out` and `err`.
Launch prepareLaunch(const std::vector<std::string>& args, std::string_view version, std::ostream& out,
                     std::ostream& err);

}  // namespace station
