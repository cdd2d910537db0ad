#include "options.h"

#include "bridge/options.h"
#include "common/error_text.h"
#include "common/option_reader.h"
#include "server/core/server_options.h"

namespace server::console {

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine r;
    Options& o = r.options;
    common::OptionReader read(args);
    while (read.next()) {
        const std::string& name = read.name();
        if (name == "--help" || name == "-h" || name == "/?") read.flag(o.help);
        else if (name == "--version") read.flag(o.version);
        else if (name == "--port") readPortOption(read, o.portText);
        else if (name == "--model") readModelOption(read, o.model);
        else if (name == "--interval") readIntervalOption(read, o.interval);
        else if (name == "--area") {
            if (const auto v = read.value()) {
                if (!bridge::isValidSourceName(*v)) read.fail("--area: " + common::quoted(*v) + " is not a valid mapping name");
                else o.area = *v;
            }
        } else if (name == "--bind") readBindOption(read, o.bind);
        else {
            read.fail("unknown option " + common::quoted(read.argument()) + " (see --help)");
        }
    }
    r.error = read.error();
    return r;
}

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
