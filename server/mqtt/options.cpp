#include "server/mqtt/options.h"

#include "common/error_text.h"
#include "server/mqtt/topics.h"

namespace server::mqtt {

namespace {

using common::OptionReader;
using common::OptionValue;

// A file option's value: any name but an empty one.
template <std::string MqttOptions::*Field>
void readFileName(OptionReader& read, MqttOptions& o, const std::string& v)
{
    if (v.empty()) read.fail(read.name() + " needs a file name");
    else o.*Field = v;
}

constexpr common::OptionRow<MqttOptions> kOptions[] = {
    {"--mqtt", OptionValue::Required, "URL", "",
     [](OptionReader& read, MqttOptions& o, const std::string& v) {
         BrokerUrlResult r = parseBrokerUrl(v);
         // The URL is quoted back only when it cannot hold a password.
         const std::string shown = v.find('@') == std::string::npos ? common::quoted(v) : "the URL";
         if (!r.url) read.fail("--mqtt: " + shown + " " + r.error);
         else o.broker = std::move(r.url);
     }},
    {"--mqtt-prefix", OptionValue::Required, "PREFIX", "",
     [](OptionReader& read, MqttOptions& o, const std::string& v) {
         if (const std::string why = prefixError(v); !why.empty()) read.fail("--mqtt-prefix: " + common::quoted(v) + " " + why);
         else o.prefix = v;
     }},
    {"--mqtt-credentials", OptionValue::Required, "FILE", "", readFileName<&MqttOptions::credentialsFile>},
    {"--mqtt-cafile", OptionValue::Required, "FILE", "", readFileName<&MqttOptions::caFile>},
};

}  // namespace

bool readMqttOption(common::OptionReader& read, MqttOptions& o) { return read.take(kOptions, o); }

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
