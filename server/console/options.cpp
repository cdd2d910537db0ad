#include "options.h"

#include "bridge/options.h"
#include "common/option_reader.h"
#include "common/whole_number.h"
#include "server/core/port_text.h"

namespace server::console {

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine r;
    Options& o = r.options;
    common::OptionReader read(args);
    const auto quoted = [](const std::string& v) { return "\"" + v + "\""; };
    while (read.next()) {
        const std::string& name = read.name();
        if (name == "--help" || name == "-h" || name == "/?") read.flag(o.help);
        else if (name == "--version") read.flag(o.version);
        else if (name == "--port") {
            if (const auto v = read.value()) {
                // A text without a leading number would listen on a port nobody knows.
                if (v->empty() || *v->begin() < '0' || *v->begin() > '9' || !portFromText(*v))
                    read.fail("--port: " + quoted(*v) + " does not give a port from 0 to 65535");
                else o.portText = *v;
            }
        } else if (name == "--model") {
            if (const auto v = read.value()) {
                if (const auto m = fd::modelFromCode(*v)) o.model = *m;
                else read.fail("--model: " + quoted(*v) + " is not one of OF, BMS2, AF");
            }
        } else if (name == "--interval") {
            if (const auto v = read.value()) {
                const auto ms = common::parseWholeNumber<int>(*v);
                if (!ms || *ms < 1 || *ms > 500)
                    read.fail("--interval: " + quoted(*v) + " is not a whole number of ms from 1 to 500");
                else o.interval = *ms;
            }
        } else if (name == "--area") {
            if (const auto v = read.value()) {
                if (!bridge::isValidSourceName(*v)) read.fail("--area: " + quoted(*v) + " is not a valid mapping name");
                else o.area = *v;
            }
        } else if (name == "--bind") {
            if (const auto v = read.value()) {
                if (v->empty()) read.fail("--bind needs an address");
                else o.bind = *v;
            }
        } else {
            read.fail("unknown option " + quoted(read.argument()) + " (see --help)");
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
