#include "options.h"

#include "common/option_reader.h"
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
    common::OptionReader read(args);
    const auto quoted = [](const std::string& v) { return "\"" + v + "\""; };
    while (read.next()) {
        const std::string& name = read.name();
        if (name == "--help" || name == "-h") read.flag(o.help);
        else if (name == "--version") read.flag(o.version);
        else if (name == "--interval") {
            if (const auto v = read.value()) {
                const auto ms = common::parseWholeNumber<int>(*v);
                if (!ms || *ms < kMinInterval || *ms > kMaxInterval)
                    read.fail("--interval: " + quoted(*v) + " is not a whole number of ms from 1 to 500");
                else o.interval = *ms;
            }
        } else if (name == "--source") {
            if (const auto v = read.value()) {
                if (!isValidSourceName(*v)) read.fail("--source: " + quoted(*v) + " is not a valid mapping name");
                else o.source = *v;
            }
        } else if (name == "--model") {
            if (const auto v = read.value()) {
                if (const auto m = fd::modelFromCode(*v)) o.model = *m;
                else read.fail("--model: " + quoted(*v) + " is not one of OF, BMS2, AF");
            }
        } else if (name == "--target") {
            if (const auto v = read.value()) {
                if (v->empty()) read.fail("--target needs a path");
                else {
                    o.target = windowsPath(*v);
                    targetGiven = true;
                }
            }
        } else {
            read.fail("unknown option " + quoted(read.argument()) + " (see --help)");
        }
    }
    r.error = read.error();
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
