// mondrel's command line: one table of options (name, value, help) drives both the parse and
// --help. Each option presets, for this run, what the window would otherwise start with.
#pragma once

#include "common/option_reader.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace station {

struct MondrelOptions {
    std::optional<std::string> config;  // --config FILE: used as it is; unset: Mondrel.cfg, upgraded
    bool headless = false;
    std::string devices;                // --devices phidget22|phidget21|SPEC (virtual boards); empty: auto
    std::vector<std::string> phidgetServers;  // --phidget-server HOST[:PORT], each as given
    std::string deviceEvents;           // --device-events TIMELINE
    std::string deviceLog;              // --device-log FILE
    bool panel = false;
    std::optional<int> poll;            // --poll MS, 1 to 250
    std::optional<double> duration;     // --duration SECONDS
    int reconnect = 0;                  // --reconnect SECONDS; 0: off
    bool openEpic = false;
    bool switches = false;              // --switches: the "Switches" tab enabled for this run
    bool summary = false;               // --summary: one line of the cockpit on stdout twice a second
    std::string screenshot;             // --screenshot FILE: the window and panel as PNG at shutdown
    std::string gridDump;               // --grid-dump FILE
    std::string testOutput;             // --test-output GRID:ROW, once the boards are attached
    bool checkConfig = false;           // --check-config [FILE] [--json]
    std::optional<std::string> checkFile;
    bool json = false;
    bool help = false;
    bool version = false;
};

// A row of the table: name, value (None, Required or Optional), the value's name and the help both
// shown by --help, and the apply that stores the value or refuses it.
using OptionValue = common::OptionValue;
using OptionSpec = common::OptionRow<MondrelOptions>;

std::span<const OptionSpec> optionTable();

struct ParsedOptions {
    MondrelOptions options;
    std::string error;  // one line, empty when the command line is good
};

// `args` without the program's name.
ParsedOptions parseOptions(const std::vector<std::string>& args);

std::string usageText();

// The station's longest --duration: the timer counts milliseconds in a signed 32-bit integer.
inline constexpr double kMaxDurationSeconds = 2147483.0;

}  // namespace station
