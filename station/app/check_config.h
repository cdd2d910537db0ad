// `mondrel --check-config`: what the station would load from a configuration file, without
// starting anything, copying or writing anything.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace station {

struct CheckConfigOptions {
    std::optional<std::string> file;  // Mondrel.cfg in the working directory when unset
    bool json = false;
};

enum CheckConfigExit {
    kCheckConfigOk = 0,        // the station would load the file
    kCheckConfigRejected = 1,  // format error, or a required section is missing
    kCheckConfigUsage = 2,     // bad command line or unreadable file
};

// Reports on `out`; a file that cannot be read gives one line on `err`.
int runCheckConfig(const CheckConfigOptions& options, std::ostream& out, std::ostream& err);

// Report builders, on the file's bytes (display name for the text report only).
int writeConfigReport(std::string_view bytes, std::string_view displayName, std::ostream& out);
int writeConfigJson(std::string_view bytes, std::ostream& out);

}  // namespace station
