#include "command_line.h"

#include "common/error_text.h"
#include "common/option_reader.h"
#include "platform/shared_memory.h"
#include "server/core/server_options.h"

namespace server {

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine r;
    Options& o = r.options;
    common::OptionReader read(args);
    while (read.next()) {
        const std::string& name = read.name();
        if (name == "--listen") read.flag(o.listen);
        else if (name == "--headless") read.flag(o.headless);
        else if (name == "--help" || name == "-h") read.flag(o.help);
        else if (name == "--version") read.flag(o.version);
        else if (name == "--port") readPortOption(read, o.portText);
        else if (name == "--model") readModelOption(read, o.model);
        else if (name == "--interval") readIntervalOption(read, o.interval);
        else if (name == "--area") {
            if (const auto v = read.value()) {
                if (!platform::isValidAreaName(*v)) read.fail("--area: " + common::quoted(*v) + " is not a valid area name");
                else o.area = *v;
            }
        } else if (name == "--bind") readBindOption(read, o.bind);
        else if (!mqtt::readMqttOption(read, o.mqtt)) {
            read.fail("unknown option " + common::quoted(read.argument()) + " (see --help)");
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
