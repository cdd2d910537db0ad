#include "station/app/options.h"

#include "station/outputs/test_mode.h"

#include "common/error_text.h"
#include "common/decimal_number.h"
#include "common/option_reader.h"
#include "common/whole_number.h"
#include "station/core/connection_values.h"
#include "station/core/station_state.h"

#include <cmath>

namespace station {

namespace {

using common::quoted;

std::string needText(std::string_view name, std::string_view value)
{
    return value.empty() ? std::string(name) + " needs a non-empty value" : std::string();
}

constexpr OptionSpec kOptions[] = {
    {"--config", OptionValue::Required, "FILE",
     "configuration file, used as it is (default: Mondrel.cfg in the working directory, copied once from "
     "an older Brisko.cfg; with neither there, $XDG_CONFIG_HOME/mondrel/Mondrel.cfg, made from the "
     "installed example on the first start)",
     [](MondrelOptions& o, std::string_view v) {
         o.config = std::string(v);
         return needText("--config", v);
     }},
    {"--headless", OptionValue::None, "", "run without a window; messages go to stderr as \"Title: text\"",
     [](MondrelOptions& o, std::string_view) {
         o.headless = true;
         return std::string();
     }},
    {"--devices", OptionValue::Required, "WHICH",
     "the boards to drive: phidget22 or phidget21 (real boards through the vendor's library), or virtual "
     "boards attached once start-up is done, e.g. PhidgetLED@101,PhidgetServo:4@401 (default: Phidget22 "
     "when its library is installed, else Phidget21, else none)",
     [](MondrelOptions& o, std::string_view v) {
         o.devices = std::string(v);
         return needText("--devices", v);
     }},
    {"--phidget-server", OptionValue::Required, "HOST[:PORT]",
     "also open the boards of this Phidget network server (port 5661 by default; Phidget22 only; may be "
     "given more than once)",
     [](MondrelOptions& o, std::string_view v) {
         o.phidgetServers.emplace_back(v);
         return needText("--phidget-server", v);
     }},
    {"--device-events", OptionValue::Required, "TIMELINE",
     "virtual board events, SECONDS:ACTION:SERIAL, e.g. 1.5:detach:101,2.0:attach:101",
     [](MondrelOptions& o, std::string_view v) {
         o.deviceEvents = std::string(v);
         return needText("--device-events", v);
     }},
    {"--device-log", OptionValue::Required, "FILE", "write every device write and event as JSON lines",
     [](MondrelOptions& o, std::string_view v) {
         o.deviceLog = std::string(v);
         return needText("--device-log", v);
     }},
    {"--panel", OptionValue::None, "", "open the virtual device panel beside the window",
     [](MondrelOptions& o, std::string_view) {
         o.panel = true;
         return std::string();
     }},
    {"--poll", OptionValue::Required, "MS", "polling timer interval, 1 to 250 ms (default 100)",
     [](MondrelOptions& o, std::string_view v) {
         const std::optional<int> ms = common::parseWholeNumber<int>(v);
         if (!ms || *ms < kPollSlider.min || *ms > kPollSlider.max)
             return "--poll: " + quoted(v) + " is not a whole number of ms from 1 to 250";
         o.poll = *ms;
         return std::string();
     }},
    {"--duration", OptionValue::Required, "SECONDS", "shut down after this many seconds, as the menu's Exit would",
     [](MondrelOptions& o, std::string_view v) {
         const std::optional<double> seconds = common::parseDecimalNumber<double>(v);
         if (!seconds || *seconds <= 0 || *seconds > kMaxDurationSeconds)
             return "--duration: " + quoted(v) + " is not a number of seconds above 0 and up to 2147483";
         o.duration = *seconds;
         return std::string();
     }},
    {"--reconnect", OptionValue::Required, "SECONDS",
     "while TCP/IP is selected and not connected, select TCP/IP again every SECONDS (1 to 86400); off by default",
     [](MondrelOptions& o, std::string_view v) {
         const std::optional<int> seconds = common::parseWholeNumber<int>(v);
         if (!seconds || *seconds < 1 || *seconds > kMaxReconnectSeconds)
             return "--reconnect: " + quoted(v) + " is not a whole number of seconds from 1 to 86400";
         o.reconnect = *seconds;
         return std::string();
     }},
    {"--open-epic", OptionValue::None, "", "press \"Open Epic\" once start-up is done",
     [](MondrelOptions& o, std::string_view) {
         o.openEpic = true;
         return std::string();
     }},
    {"--switches", OptionValue::None, "", "enable the \"Switches\" tab (gear chords sent as key presses)",
     [](MondrelOptions& o, std::string_view) {
         o.switches = true;
         return std::string();
     }},
    {"--summary", OptionValue::None, "",
     "print one line of the cockpit twice a second: lamps lit, a display, two needles, a pigeonhole",
     [](MondrelOptions& o, std::string_view) {
         o.summary = true;
         return std::string();
     }},
    {"--screenshot", OptionValue::Required, "FILE",
     "at shutdown, before the lamps go dark, save the window (and the panel beside it) as a PNG",
     [](MondrelOptions& o, std::string_view v) {
         o.screenshot = std::string(v);
         return needText("--screenshot", v);
     }},
    {"--grid-dump", OptionValue::Required, "FILE",
     "at shutdown, before the lamps go dark, write every mapping grid to FILE as JSON",
     [](MondrelOptions& o, std::string_view v) {
         o.gridDump = std::string(v);
         return needText("--grid-dump", v);
     }},
    {"--test-output", OptionValue::Required, "GRID:ROW",
     "once the boards are attached, test one output: a lamp lights for a second, a text line shows its "
     "description, a needle sweeps its range in three seconds (LED64-1:12, PTLED-1:2, GAUGES:1; ROW as the "
     "grid numbers it)",
     [](MondrelOptions& o, std::string_view v) {
         o.testOutput = std::string(v);
         const TestTargetParse target = parseTestTarget(v);
         return target.target ? std::string() : "--test-output: " + target.error;
     }},
    {"--check-config", OptionValue::OptionalFile, "[FILE]",
     "read FILE (default Mondrel.cfg) the way start-up does and print what it would load, with a "
     "warning and its line for whatever would load but not work; nothing is "
     "copied or written; exit 0 loadable, 1 format error or required section missing, 2 unreadable",
     [](MondrelOptions& o, std::string_view v) {
         o.checkConfig = true;
         if (!v.empty()) o.checkFile = std::string(v);
         return std::string();
     }},
    {"--json", OptionValue::None, "", "with --check-config: print one JSON object instead",
     [](MondrelOptions& o, std::string_view) {
         o.json = true;
         return std::string();
     }},
    {"--help", OptionValue::None, "", "print this text and exit",
     [](MondrelOptions& o, std::string_view) {
         o.help = true;
         return std::string();
     }},
    {"--version", OptionValue::None, "", "print the version and exit",
     [](MondrelOptions& o, std::string_view) {
         o.version = true;
         return std::string();
     }},
};

const OptionSpec* find(std::string_view name)
{
    if (name == "-h") name = "--help";
    for (const OptionSpec& spec : kOptions)
        if (spec.name == name) return &spec;
    return nullptr;
}

}  // namespace

std::span<const OptionSpec> optionTable() { return kOptions; }

ParsedOptions parseOptions(const std::vector<std::string>& args)
{
    ParsedOptions r;
    common::OptionReader read(args);
    while (read.next()) {
        const OptionSpec* spec = find(read.name());
        if (!spec) {
            const std::string& a = read.argument();
            read.fail((!read.name().empty() && read.name().front() == '-' ? "unknown option " : "unexpected argument ") +
                      quoted(a) + " (try --help)");
            break;
        }
        std::optional<std::string> value;
        switch (spec->value) {
        case OptionValue::None:
            if (read.hasInlineValue()) read.fail(std::string(spec->name) + " takes no value");
            value = std::string();
            break;
        case OptionValue::Required:
            value = read.value(spec->valueName);
            break;
        case OptionValue::OptionalFile:
            value = read.optionalValue().value_or(std::string());
            break;
        }
        if (value && read.error().empty()) read.fail(spec->apply(r.options, *value));
    }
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
