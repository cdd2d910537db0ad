#include "station/app/options.h"

#include "station/outputs/test_mode.h"

#include "common/error_text.h"
#include "common/decimal_number.h"
#include "common/option_reader.h"
#include "station/core/connection_values.h"
#include "station/core/station_state.h"

#include <cmath>

namespace station {

namespace {

using common::OptionReader;
using common::quoted;
using V = common::OptionValue;

// A file or text option's value: stored as given; an empty one is refused.
template <auto Field>
void setNonEmpty(OptionReader& read, MondrelOptions& o, const std::string& v)
{
    o.*Field = v;
    if (v.empty()) read.fail(read.name() + " needs a non-empty value");
}

template <bool MondrelOptions::*Field>
constexpr auto on = common::setSwitch<MondrelOptions, Field>;

constexpr OptionSpec kOptions[] = {
    {"--config", V::Required, "FILE",
     "configuration file, used as it is (default: Mondrel.cfg in the working directory, copied once from "
     "an older Brisko.cfg; with neither there, $XDG_CONFIG_HOME/mondrel/Mondrel.cfg, made from the "
     "installed example on the first start)",
     setNonEmpty<&MondrelOptions::config>},
    {"--headless", V::None, "", "run without a window; messages go to stderr as \"Title: text\"",
     on<&MondrelOptions::headless>},
    {"--devices", V::Required, "WHICH",
     "the boards to drive: phidget22 or phidget21 (real boards through the vendor's library), or virtual "
     "boards attached once start-up is done, e.g. PhidgetLED@101,PhidgetServo:4@401 (default: Phidget22 "
     "when its library is installed, else Phidget21, else none)",
     setNonEmpty<&MondrelOptions::devices>},
    {"--phidget-server", V::Required, "HOST[:PORT]",
     "also open the boards of this Phidget network server (port 5661 by default; Phidget22 only; may be "
     "given more than once)",
     [](OptionReader& read, MondrelOptions& o, const std::string& v) {
         o.phidgetServers.push_back(v);
         if (v.empty()) read.fail("--phidget-server needs a non-empty value");
     }},
    {"--device-events", V::Required, "TIMELINE",
     "virtual board events, SECONDS:ACTION:SERIAL, e.g. 1.5:detach:101,2.0:attach:101",
     setNonEmpty<&MondrelOptions::deviceEvents>},
    {"--device-log", V::Required, "FILE", "write every device write and event as JSON lines",
     setNonEmpty<&MondrelOptions::deviceLog>},
    {"--panel", V::None, "", "open the virtual device panel beside the window", on<&MondrelOptions::panel>},
    {"--poll", V::Required, "MS", "polling timer interval, 1 to 250 ms (default 100)",
     [](OptionReader& read, MondrelOptions& o, const std::string& v) {
         if (const auto ms = read.wholeNumber(v, kPollSlider.min, kPollSlider.max, "a whole number of ms from 1 to 250"))
             o.poll = *ms;
     }},
    {"--duration", V::Required, "SECONDS", "shut down after this many seconds, as the menu's Exit would",
     [](OptionReader& read, MondrelOptions& o, const std::string& v) {
         const std::optional<double> seconds = common::parseDecimalNumber<double>(v);
         if (!seconds || *seconds <= 0 || *seconds > kMaxDurationSeconds)
             read.refuse(v, "a number of seconds above 0 and up to 2147483");
         else
             o.duration = *seconds;
     }},
    {"--reconnect", V::Required, "SECONDS",
     "while TCP/IP is selected and not connected, select TCP/IP again every SECONDS (1 to 86400); off by default",
     [](OptionReader& read, MondrelOptions& o, const std::string& v) {
         if (const auto seconds = read.wholeNumber(v, 1, kMaxReconnectSeconds, "a whole number of seconds from 1 to 86400"))
             o.reconnect = *seconds;
     }},
    {"--open-epic", V::None, "", "press \"Open Epic\" once start-up is done", on<&MondrelOptions::openEpic>},
    {"--switches", V::None, "", "enable the \"Switches\" tab (gear chords sent as key presses)",
     on<&MondrelOptions::switches>},
    {"--summary", V::None, "",
     "print one line of the cockpit twice a second: lamps lit, a display, two needles, a pigeonhole",
     on<&MondrelOptions::summary>},
    {"--screenshot", V::Required, "FILE",
     "at shutdown, before the lamps go dark, save the window (and the panel beside it) as a PNG",
     setNonEmpty<&MondrelOptions::screenshot>},
    {"--grid-dump", V::Required, "FILE",
     "at shutdown, before the lamps go dark, write every mapping grid to FILE as JSON",
     setNonEmpty<&MondrelOptions::gridDump>},
    {"--test-output", V::Required, "GRID:ROW",
     "once the boards are attached, test one output: a lamp lights for a second, a text line shows its "
     "description, a needle sweeps its range in three seconds (LED64-1:12, PTLED-1:2, GAUGES:1; ROW as the "
     "grid numbers it)",
     [](OptionReader& read, MondrelOptions& o, const std::string& v) {
         o.testOutput = v;
         if (const TestTargetParse target = parseTestTarget(v); !target.target) read.fail("--test-output: " + target.error);
     }},
    {"--check-config", V::Optional, "[FILE]",
     "read FILE (default Mondrel.cfg) the way start-up does and print what it would load, with a "
     "warning and its line for whatever would load but not work; nothing is "
     "copied or written; exit 0 loadable, 1 format error or required section missing, 2 unreadable",
     [](OptionReader&, MondrelOptions& o, const std::string& v) {
         o.checkConfig = true;
         if (!v.empty()) o.checkFile = v;
     }},
    {"--json", V::None, "", "with --check-config: print one JSON object instead", on<&MondrelOptions::json>},
    {"--help", V::None, "", "print this text and exit", on<&MondrelOptions::help>, "-h"},
    {"--version", V::None, "", "print the version and exit", on<&MondrelOptions::version>},
};

}  // namespace

std::span<const OptionSpec> optionTable() { return kOptions; }

ParsedOptions parseOptions(const std::vector<std::string>& args)
{
    ParsedOptions r;
    OptionReader read(args);
    read.readAll(
        r.options,
        [](OptionReader& read, MondrelOptions&) {
            read.fail((!read.name().empty() && read.name().front() == '-' ? "unknown option " : "unexpected argument ") +
                      quoted(read.argument()) + " (try --help)");
        },
        kOptions);
    r.error = read.error();
    if (r.error.empty() && r.options.json && !r.options.checkConfig) r.error = "--json needs --check-config";
    return r;
}

std::string usageText()
{
    std::string text =
        "Usage: mondrel [OPTION]...\n"
        "       mondrel --check-config [FILE] [--json]\n"
        "Mondrel, the cockpit control station: reads Mondrel.cfg, fetches the flight data from\n"
        "tarvex and drives the lamps, displays, gauges and the EPIC card, showing every mapping.\n"
        "\n";
    for (const OptionSpec& spec : kOptions) {
        std::string head = "  " + std::string(spec.name);
        if (!spec.valueName.empty()) head += " " + std::string(spec.valueName);
        std::string line = head;
        // Help wrapped at 100 columns under a 26-column head.
        constexpr std::size_t kIndent = 26, kWidth = 100;
        if (line.size() + 1 > kIndent) {
            text += line + "\n";
            line.clear();
        }
        line.resize(kIndent, ' ');
        std::string_view help = spec.help;
        while (!help.empty()) {
            std::size_t take = std::min(help.size(), kWidth - kIndent);
            if (take < help.size()) {
                const std::size_t space = help.rfind(' ', take);
                if (space != std::string_view::npos && space > 0) take = space;
            }
            line += help.substr(0, take);
            text += line + "\n";
            help.remove_prefix(take);
            while (!help.empty() && help.front() == ' ') help.remove_prefix(1);
            line.assign(kIndent, ' ');
        }
    }
    text +=
        "\n"
        "Exit status: 0 after a normal shutdown (menu, window close, SIGINT, SIGTERM, SIGHUP, --duration);\n"
        "1 when start-up fails (\"Mondrel Error\"), the configuration is missing or malformed, or\n"
        "another copy runs; 2 for a bad command line.\n";
    return text;
}

}  // namespace station
