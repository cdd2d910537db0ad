// What --mqtt and its companions turn into at start-up: the credentials read from their file, the
// CA file checked, and the service that publishes. Every fault is one line for stderr.
#pragma once

#include "server/mqtt/options.h"
#include "server/mqtt_link/mqtt_service.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server::mqtt {

// Nullopt with `error` when the file cannot be read or is not a credentials file; `warning` set
// when users other than its owner can read it.
std::optional<Credentials> loadCredentials(const std::string& path, std::string& error, std::string& warning);

struct MqttSetup {
    std::unique_ptr<MqttService> service;  // none after an error, or without --mqtt
    std::string error;                     // "--mqtt-credentials: ..." etc.
    std::vector<std::string> warnings;
};

MqttSetup setUpMqtt(const MqttOptions& options, ServerCore& core);

}  // namespace server::mqtt
