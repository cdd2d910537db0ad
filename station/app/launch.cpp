#include "station/app/launch.h"

#include "station/app/check_config.h"
#include "station/model/config_files.h"

#include <ostream>

namespace station {

namespace {

Launch usageError(std::ostream& err, const std::string& error)
{
    err << "mondrel: " << error << '\n';
    return {2, {}};
}

}  // namespace

Launch prepareLaunch(const std::vector<std::string>& args, std::string_view version, std::ostream& out,
                     std::ostream& err)
{
    const ParsedOptions parsed = parseOptions(args);
    if (!parsed.error.empty()) return usageError(err, parsed.error);
    const MondrelOptions& opt = parsed.options;
    if (opt.help) {
        out << usageText();
        return {0, {}};
    }
    if (opt.version) {
        // The suite's version, as every program of the suite prints it; the window title keeps
        // the station's own "Version 0.80".
        out << "mondrel " << version << '\n';
        return {0, {}};
    }
    if (opt.checkConfig) {
        CheckConfigOptions check;
        check.file = opt.checkFile;
        check.json = opt.json;
        return {runCheckConfig(check, out, err), {}};
    }
    // The same cause in the same words as --check-config.
    if (opt.config)
        if (const std::string reason = unreadableReason(*opt.config); !reason.empty())
            return usageError(err, *opt.config + ": " + reason);
    return {std::nullopt, opt};
}

}  // namespace station
