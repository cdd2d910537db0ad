#include "command_line.h"

#include "common/option_reader.h"
#include "common/whole_number.h"
#include "platform/shared_memory.h"
#include "server/core/port_text.h"

namespace server {

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine r;
    Options& o = r.options;
    common::OptionReader read(args);
    const auto quoted = [](const std::string& v) { return "\"" + v + "\""; };
    while (read.next()) {
        const std::string& name = read.name();
        if (name == "--listen") read.flag(o.listen);
        else if (name == "--headless") read.flag(o.headless);
        else if (name == "--help" || name == "-h") read.flag(o.help);
        else if (name == "--version") read.flag(o.version);
        else if (name == "--port") {
            if (const auto v = read.value()) {
                // The box reads text without a number as 0, which would let the system pick a port
                // nobody asked for: on the command line a port starts with its digits.
                const bool startsWithDigit = !v->empty() && (*v)[0] >= '0' && (*v)[0] <= '9';
                if (!startsWithDigit || !portFromText(*v))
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
                if (!platform::isValidAreaName(*v)) read.fail("--area: " + quoted(*v) + " is not a valid area name");
                else o.area = *v;
            }
        } else if (name == "--bind") {
            if (const auto v = read.value()) {
                if (v->empty()) read.fail("--bind needs an address");
                else o.bind = *v;  // checked by the caller, which knows addresses
            }
        } else if (!mqtt::readMqttOption(read, o.mqtt)) {
            read.fail("unknown option " + quoted(read.argument()) + " (see --help)");
        }
    }
    mqtt::finishMqttOptions(read, o.mqtt);
    r.error = read.error();
    return r;
}

std::string usageText()
{
    return "Usage: tarvex [OPTION]...\n"
           "Tarvex Data Server: copies the simulator's shared-memory area on a timer and serves it\n"
           "over TCP (requests \"X\" and \"Y\").\n"
           "\n"
           "  --listen          start listening at once, as if \"Transmit TCP/IP\" were ticked\n"
           "  --port TEXT       port text as in the Port box; its leading number is the port,\n"
           "                    which must be there (default 1001; 0 lets the system pick one)\n"
           "  --bind ADDRESS    listen on this address only (default: every interface)\n"
           "  --model CODE      memory model: OF (Open Falcon, default), BMS2 (BMS 2.x),\n"
           "                    AF (Allied Force)\n"
           "  --interval MS     refresh interval, 1 to 500 ms (default 250)\n"
           "  --area NAME       shared-memory area name (default FalconSharedMemoryArea)\n"
           "  --headless        run without a window; messages go to stderr as \"Title: text\"\n"
           + std::string(mqtt::mqttUsageText()) +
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
