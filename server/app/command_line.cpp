#include "command_line.h"

#include "common/option_reader.h"
#include "platform/shared_memory.h"
#include "server/core/server_options.h"

namespace server {

namespace {

using common::OptionReader;
using common::OptionValue;

// tarvex's own options; the ones it shares with tarvex.exe and the MQTT ones come after.
constexpr common::OptionRow<Options> kOptions[] = {
    {"--listen", OptionValue::None, "", "", common::setSwitch<Options, &Options::listen>},
    {"--headless", OptionValue::None, "", "", common::setSwitch<Options, &Options::headless>},
    {"--help", OptionValue::None, "", "", common::setSwitch<Options, &Options::help>, "-h"},
};

// The POSIX shared-memory names.
constexpr AreaRule kAreaNames{platform::isValidAreaName, "a valid area name"};

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine r;
    OptionReader read(args);
    read.readAll(
        r.options,
        [](OptionReader& read, Options& o) {
            if (!mqtt::readMqttOption(read, o.mqtt)) read.refuseUnknown();
        },
        kOptions, kServerOptionRows<Options, kAreaNames>);
    mqtt::finishMqttOptions(read, r.options.mqtt);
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
