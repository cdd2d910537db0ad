// mondrel, the cockpit control station. This build offers the configuration check only.
#include "station/app/check_config.h"

#include <iostream>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "Usage: mondrel --check-config [FILE] [--json]\n"
    "       mondrel --help\n"
    "\n"
    "  --check-config [FILE]  read FILE (default: Mondrel.cfg in the working directory) the way\n"
    "                         the station does at start-up and print what it would load;\n"
    "                         nothing is copied or written\n"
    "  --json                 print the result as one JSON object instead\n"
    "  --help                 print this text\n"
    "\n"
    "Exit status: 0 the station would load the file; 1 format error or a required section\n"
    "(PTLED-1, PTLED-2, PTLCD-1, PTLCD-2, EPICAnalogs) missing; 2 bad options or the file\n"
    "cannot be read.\n";

}  // namespace

int main(int argc, char** argv)
{
    station::CheckConfigOptions options;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--check-config") {
            check = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (!arg.empty() && arg.front() == '-') {
            std::cerr << "mondrel: unknown option " << arg << " (try --help)\n";
            return station::kCheckConfigUsage;
        } else if (check && !options.file) {
            options.file = std::string(arg);
        } else {
            std::cerr << "mondrel: unexpected argument " << arg << " (try --help)\n";
            return station::kCheckConfigUsage;
        }
    }
    if (!check) {
        std::cerr << (options.json ? "mondrel: --json needs --check-config (try --help)\n"
                                   : "mondrel: the station window is not part of this build; "
                                     "use --check-config (try --help)\n");
        return station::kCheckConfigUsage;
    }
    return station::runCheckConfig(options, std::cout, std::cerr);
}
