#include "server/mqtt/options.h"

#include "common/error_text.h"
#include "server/mqtt/topics.h"

namespace server::mqtt {

bool readMqttOption(common::OptionReader& read, MqttOptions& o)
{
    const std::string& name = read.name();
    if (name == "--mqtt") {
        if (const auto v = read.value("URL")) {
            BrokerUrlResult r = parseBrokerUrl(*v);
            // The URL is quoted back only when it cannot hold a password.
            const std::string shown = v->find('@') == std::string::npos ? common::quoted(*v) : "the URL";
            if (!r.url) read.fail("--mqtt: " + shown + " " + r.error);
            else o.broker = std::move(r.url);
        }
    } else if (name == "--mqtt-prefix") {
        if (const auto v = read.value("PREFIX")) {
            if (const std::string why = prefixError(*v); !why.empty()) read.fail("--mqtt-prefix: " + common::quoted(*v) + " " + why);
            else o.prefix = *v;
        }
    } else if (name == "--mqtt-credentials") {
        if (const auto v = read.value("FILE")) {
            if (v->empty()) read.fail("--mqtt-credentials needs a file name");
            else o.credentialsFile = *v;
        }
    } else if (name == "--mqtt-cafile") {
        if (const auto v = read.value("FILE")) {
            if (v->empty()) read.fail("--mqtt-cafile needs a file name");
            else o.caFile = *v;
        }
    } else {
        return false;
    }
    return true;
}

void finishMqttOptions(common::OptionReader& read, const MqttOptions& o)
{
    if (!o.broker) {
        if (!o.credentialsFile.empty()) read.fail("--mqtt-credentials needs --mqtt URL");
        else if (!o.caFile.empty()) read.fail("--mqtt-cafile needs --mqtt URL");
        else if (o.prefix != kDefaultPrefix) read.fail("--mqtt-prefix needs --mqtt URL");
    } else if (!o.broker->tls && !o.caFile.empty()) {
        read.fail("--mqtt-cafile needs an mqtts:// broker URL");
    }
}

const char* mqttUsageText()
{
    return "  --mqtt URL        also publish the flight data to an MQTT broker: mqtt://HOST[:PORT]\n"
           "                    (default port 1883) or mqtts://HOST[:PORT] (TLS, default 8883)\n"
           "  --mqtt-prefix P   topic prefix (default tarvex): P/KIAS, P/LightBits/bit/3, P/reply\n"
           "  --mqtt-credentials FILE\n"
           "                    broker user name (line 1) and password (line 2); keep it chmod 600\n"
           "  --mqtt-cafile FILE\n"
           "                    CA certificate for mqtts:// (default: the system's certificate store)\n";
}

}  // namespace server::mqtt
