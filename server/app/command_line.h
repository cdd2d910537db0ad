// tarvex's command line: settings for this run, each what the window would otherwise set.
#pragma once

#include "common/option_reader.h"
#include "server/core/server_options.h"
#include "server/mqtt/options.h"

#include <string>
#include <vector>

namespace server {

struct Options : ServerSettings {
    bool listen = false;             // as if "Transmit TCP/IP" were ticked
    bool headless = false;
    bool help = false;
    bool version = false;
    mqtt::MqttOptions mqtt;          // --mqtt and its companions
};

using ParsedCommandLine = common::ParsedCommandLine<Options>;

// `args` without the program name. Accepts "--name value" and "--name=value".
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

}  // namespace server
