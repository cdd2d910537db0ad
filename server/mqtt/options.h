// tarvex's MQTT options, read by the one command line reader with the server's other options.
#pragma once

#include "common/option_reader.h"
#include "server/mqtt/broker_url.h"

#include <optional>
#include <string>

namespace server::mqtt {

struct MqttOptions {
    std::optional<BrokerUrl> broker;  // --mqtt; none: no publishing
    std::string prefix = "tarvex";    // --mqtt-prefix
    std::string credentialsFile;      // --mqtt-credentials
    std::string caFile;               // --mqtt-cafile; empty: the system's certificate store
};

// Reads the option `read` stands on when it is one of the MQTT options; false for any other.
bool readMqttOption(common::OptionReader& read, MqttOptions& options);
// After the last option: options that only make sense with others.
void finishMqttOptions(common::OptionReader& read, const MqttOptions& options);

// The lines for --help.
const char* mqttUsageText();

}  // namespace server::mqtt
