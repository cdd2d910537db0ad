#include "command_line.h"

#include "common/whole_number.h"
#include "platform/shared_memory.h"
#include "server/core/port_text.h"


namespace server {

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine r;
    Options& o = r.options;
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
        if (name == "--listen") flag(o.listen);
        else if (name == "--headless") flag(o.headless);
        else if (name == "--help" || name == "-h") flag(o.help);
        else if (name == "--version") flag(o.version);
        else if (name == "--port") {
            if (!takeValue()) break;
            if (!portFromText(value)) r.error = "--port: \"" + value + "\" does not give a port from 0 to 65535";
            else o.portText = value;
        } else if (name == "--model") {
            if (!takeValue()) break;
            if (const auto m = fd::modelFromCode(value)) o.model = *m;
            else r.error = "--model: \"" + value + "\" is not one of OF, BMS2, AF";
        } else if (name == "--interval") {
            if (!takeValue()) break;
            const auto ms = common::parseWholeNumber<int>(value);
            if (!ms || *ms < 1 || *ms > 500)
                r.error = "--interval: \"" + value + "\" is not a whole number of ms from 1 to 500";
            else o.interval = *ms;
        } else if (name == "--area") {
            if (!takeValue()) break;
            if (!platform::isValidAreaName(value)) r.error = "--area: \"" + value + "\" is not a valid area name";
            else o.area = value;
        } else if (name == "--bind") {
            if (!takeValue()) break;
            if (value.empty()) r.error = "--bind needs an address";
            else o.bind = value;  // checked by the caller, which knows addresses
        } else {
            r.error = "unknown option \"" + args[i] + "\" (see --help)";
        }
    }
    return r;
}

std::string usageText()
{
    return "Usage: tarvex [OPTION]...\n"
           "Tarvex Data Server: copies the simulator's shared-memory area on a timer and serves it\n"
           "over TCP (requests \"X\" and \"Y\").\n"
           "\n"
           "  --listen          start listening at once, as if \"Transmit TCP/IP\" were ticked\n"
           "  --port TEXT       port text as in the Port box; its leading number is the port\n"
           "                    (default 1001; 0 lets the system pick one)\n"
           "  --bind ADDRESS    listen on this address only (default: every interface)\n"
           "  --model CODE      memory model: OF (Open Falcon, default), BMS2 (BMS 2.x),\n"
           "                    AF (Allied Force)\n"
           "  --interval MS     refresh interval, 1 to 500 ms (default 250)\n"
           "  --area NAME       shared-memory area name (default FalconSharedMemoryArea)\n"
           "  --headless        run without a window; messages go to stderr as \"Title: text\"\n"
           "  --help            show this help and exit\n"
           "  --version         show the version and exit\n"
           "  --regserver       write the session bus activation file for Tarvex.clsFlightData\n"
           "                    (the bus then starts tarvex with the other options given) and exit\n"
           "  --unregserver     remove that activation file and exit\n"
           "\n"
           "When listening starts, \"Listening on ADDRESS:PORT\" is printed on stdout.\n"
           "Exit status: 0 after a normal shutdown, 1 after a fatal error or a refused second\n"
           "instance, 2 for a bad command line.\n";
}

}  // namespace server
