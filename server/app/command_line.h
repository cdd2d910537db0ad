// tarvex's command line: settings for this run, each what the window would otherwise set.
#pragma once

#include "flightdata/memory_model.h"
#include "server/mqtt/options.h"

#include <string>
#include <vector>

namespace server {

struct Options {
    bool listen = false;             // as if "Transmit TCP/IP" were ticked
    std::string portText = "1001";   // the port box's text
    fd::MemoryModel model = fd::MemoryModel::OF;
    int interval = 250;              // ms, 1 to 500
    std::string area = std::string(fd::kAreaName);
    std::string bind;                // empty: every interface
    bool headless = false;
    bool help = false;
    bool version = false;
    mqtt::MqttOptions mqtt;          // --mqtt and its companions
};

struct ParsedCommandLine {
    Options options;
    std::string error;  // one line; empty when the command line is good
};

// `args` without the program name. Accepts "--name value" and "--name=value".
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

}  // namespace server
