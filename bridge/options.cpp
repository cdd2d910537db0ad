#include "options.h"

#include "common/option_reader.h"
#include "flightdata/area_options.h"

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

namespace {

using common::OptionReader;
using common::OptionValue;

constexpr common::OptionRow<Options> kOptions[] = {
    {"--help", OptionValue::None, "", "", common::setSwitch<Options, &Options::help>, "-h"},
    {"--version", OptionValue::None, "", "", common::setSwitch<Options, &Options::version>},
    fd::intervalOptionRow<Options>(),
    {"--source", OptionValue::Required, "", "",
     [](OptionReader& read, Options& o, const std::string& v) {
         if (!isValidSourceName(v)) read.refuse(v, "a valid mapping name");
         else o.source = v;
     }},
    fd::modelOptionRow<Options>(),
    {"--target", OptionValue::Required, "", "",
     [](OptionReader& read, Options& o, const std::string& v) {
         if (v.empty()) read.fail("--target needs a path");
         else o.target = windowsPath(v);  // never empty: the default is for "not given" only
     }},
};

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine r;
    OptionReader read(args);
    read.readAll(r.options, [](OptionReader& read, Options&) { read.refuseUnknown(); }, kOptions);
    r.error = read.error();
    if (r.options.target.empty()) r.options.target = defaultTarget(r.options.source);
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
