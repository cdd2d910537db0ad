#include "options.h"

#include "common/whole_number.h"

namespace bridge {

namespace {

constexpr std::size_t kMaxSourceName = 200;

std::string_view withoutNamespace(std::string_view name)
{
    const auto slash = name.find('\\');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

bool isValidSourceName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxSourceName || name.find('\0') != std::string_view::npos) return false;
    const auto slash = name.find('\\');
    if (slash == std::string_view::npos) return true;
    const std::string_view space = name.substr(0, slash);
    const std::string_view rest = name.substr(slash + 1);
    return (space == "Local" || space == "Global") && !rest.empty() && rest.find('\\') == std::string_view::npos;
}

std::string defaultTarget(std::string_view source)
{
    return std::string(kLinuxAreaFolder) + std::string(withoutNamespace(source));
}

std::string windowsPath(std::string_view path)
{
    if (path.empty() || path.front() != '/') return std::string(path);
    std::string out = "Z:";
    for (char c : path) out += c == '/' ? '\\' : c;
    return out;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine r;
    Options& o = r.options;
    bool targetGiven = false;
    for (std::size_t i = 0; i < args.size() && r.error.empty(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        const auto flag = [&](bool& target) {
            if (hasValue) r.error = name + " takes no value";
            target = true;
        };
        const auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= args.size()) {
                r.error = name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        if (name == "--help" || name == "-h") flag(o.help);
        else if (name == "--version") flag(o.version);
        else if (name == "--interval") {
            if (!takeValue()) break;
            const auto ms = common::parseWholeNumber<int>(value);
            if (!ms || *ms < kMinInterval || *ms > kMaxInterval)
                r.error = "--interval: \"" + value + "\" is not a whole number of ms from 1 to 500";
            else o.interval = *ms;
        } else if (name == "--source") {
            if (!takeValue()) break;
            if (!isValidSourceName(value)) r.error = "--source: \"" + value + "\" is not a valid mapping name";
            else o.source = value;
        } else if (name == "--model") {
            if (!takeValue()) break;
            if (const auto m = fd::modelFromCode(value)) o.model = *m;
            else r.error = "--model: \"" + value + "\" is not one of OF, BMS2, AF";
        } else if (name == "--target") {
            if (!takeValue()) break;
            if (value.empty()) r.error = "--target needs a path";
            else {
                o.target = windowsPath(value);
                targetGiven = true;
            }
        } else {
            r.error = "unknown option \"" + args[i] + "\" (see --help)";
        }
    }
    if (!targetGiven) o.target = defaultTarget(o.source);
    return r;
}

std::string usageText()
{
    return "Usage: f4bridge [OPTION]...\n"
           "Copies the simulator's shared-memory area (a Windows named mapping, here under Wine) on a\n"
           "timer into the Linux area that tarvex reads, /dev/shm/NAME seen through the Z: drive.\n"
           "\n"
           "  --interval MS     copy interval, 1 to 500 ms (default 10)\n"
           "  --source NAME     mapping to copy (default FalconSharedMemoryArea)\n"
           "  --model CODE      copy the layout of OF (Open Falcon, 1948 bytes), BMS2 (BMS 2.x, 1320\n"
           "                    bytes) or AF (Allied Force, 1948 bytes); default: the whole mapping\n"
           "  --target PATH     file to write (default Z:\\dev\\shm\\ and the source name); a path\n"
           "                    starting with / is a Linux path, reached through Z:\n"
           "  --help            show this help and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "It waits until the mapping exists, says when it attaches and when the mapping goes away,\n"
           "and keeps the target's last frame until the mapping is back. Ctrl-C ends it.\n"
           "Exit status: 0 after Ctrl-C, 2 for a bad command line or a target that cannot be created.\n";
}

}  // namespace bridge
