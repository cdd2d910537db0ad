/*
 * Turns the program's arguments into settings or an error, and holds the help text. Parsing is
 * driven by two row tables, the local one and the server rows instantiated for this Options type
 * with the mapping-name rule above. Nothing here prints or exits: the caller gets the outcome in
 * the returned struct and decides.
 */
#include "options.h"

#include "bridge/options.h"
#include "common/option_reader.h"
#include "server/core/server_options.h"

namespace server::console {

namespace {

using common::OptionReader;
using common::OptionValue;

// tarvex.exe's own option; the ones it shares with tarvex come after.
constexpr common::OptionRow<Options> kOptions[] = {
    {"--help", OptionValue::None, "", "", common::setSwitch<Options, &Options::help>, "-h /?"},
};

// The Windows mapping names, as f4bridge takes them.
constexpr AreaRule kMappingNames{bridge::isValidSourceName, "a valid mapping name"};

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine r;
    OptionReader read(args);
    // An argument that neither table knows reaches the lambda, which refuses it: "--headless" ends
    // as an unknown option, though the Linux server takes it.
    read.readAll(r.options, [](OptionReader& read, Options&) { read.refuseUnknown(); }, kOptions,
                 kServerOptionRows<Options, kMappingNames>);
    // Taken only after readAll, since reading is what can set it. Callers must look at the error
    // before they use the options.
    r.error = read.error();
    return r;
}

// The defaults and ranges below are plain text, not drawn from the option tables, so a change to a
// row must be repeated here by hand. The end-to-end test compares the first line exactly.
std::string usageText()
{
    return "Usage: tarvex.exe [OPTION]...\n"
           "Tarvex Data Server for Windows: copies the simulator's shared memory (the named mapping\n"
           "FalconSharedMemoryArea) on a timer and serves it over TCP (requests \"X\" and \"Y\") to the\n"
           "cockpit station on this or another machine. It listens from the start.\n"
           "\n"
           "  --port TEXT       port; its leading number is the port (default 1001; 0 lets the\n"
           "                    system pick one)\n"
           "  --bind ADDRESS    listen on this address only (default: every IPv4 interface)\n"
           "  --model CODE      memory model: OF (Open Falcon, default), BMS2 (BMS 2.x),\n"
           "                    AF (Allied Force)\n"
           "  --interval MS     refresh interval, 1 to 500 ms (default 250)\n"
           "  --area NAME       mapping name (default FalconSharedMemoryArea)\n"
           "  --help            show this help and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "This is a console program: it has no window and no COM object (Tarvex.clsFlightData),\n"
           "so stations connect over TCP only. Status lines (listening, simulator found or lost,\n"
           "clients) go to stdout, errors to stderr as \"Title: text\". Ctrl-C or closing the\n"
           "console ends it. The first run may make Windows ask whether tarvex.exe may accept\n"
           "connections: allow it for the network the station is on.\n"
           "Exit status: 0 after Ctrl-C or a console close, 1 after a fatal error (listening\n"
           "failed, five failed refreshes), 2 for a bad command line.\n";
}

}  // namespace server::console
