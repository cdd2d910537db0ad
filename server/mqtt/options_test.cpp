#include "server/mqtt/options.h"

#include <gtest/gtest.h>

namespace server::mqtt {
namespace {

struct Read {
    MqttOptions options;
    std::string error;
    std::vector<std::string> others;  // arguments that are not MQTT options
};

Read read(const std::vector<std::string>& args)
{
    Read r;
    common::OptionReader reader(args);
    while (reader.next())
        if (!readMqttOption(reader, r.options)) r.others.push_back(reader.argument());
    finishMqttOptions(reader, r.options);
    r.error = reader.error();
    return r;
}

TEST(MqttOptions, OffUnlessABrokerIsGivenAndEachOptionLandsInItsPlace)
{
    const Read none = read({"--listen", "--port", "5"});
    EXPECT_FALSE(none.options.broker);
    EXPECT_EQ(none.options.prefix, "tarvex");
    EXPECT_EQ(none.error, "");
    EXPECT_EQ(none.others, (std::vector<std::string>{"--listen", "--port", "5"}));

    const Read all = read({"--mqtt=mqtts://hub.lan", "--mqtt-prefix", "home/f16", "--mqtt-credentials", "creds",
                           "--mqtt-cafile=ca.pem"});
    ASSERT_TRUE(all.options.broker) << all.error;
    EXPECT_TRUE(all.options.broker->tls);
    EXPECT_EQ(all.options.broker->host, "hub.lan");
    EXPECT_EQ(all.options.broker->port, 8883);
    EXPECT_EQ(all.options.prefix, "home/f16");
    EXPECT_EQ(all.options.credentialsFile, "creds");
    EXPECT_EQ(all.options.caFile, "ca.pem");
    EXPECT_TRUE(all.others.empty());
}

TEST(MqttOptions, CompanionsWithoutWhatTheyNeedAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--mqtt-prefix", "cockpit"}, "--mqtt-prefix needs --mqtt URL"},
        {{"--mqtt-credentials", "f"}, "--mqtt-credentials needs --mqtt URL"},
        {{"--mqtt-cafile", "ca.pem"}, "--mqtt-cafile needs --mqtt URL"},
        {{"--mqtt", "mqtt://h", "--mqtt-cafile", "ca.pem"}, "--mqtt-cafile needs an mqtts:// broker URL"},
        {{"--mqtt", "mqtt://h", "--mqtt-credentials="}, "--mqtt-credentials needs a file name"},
        {{"--mqtt", "mqtt://h", "--mqtt-prefix"}, "--mqtt-prefix needs a value (PREFIX)"},
        {{"--mqtt", "mqtt://h", "--mqtt-prefix", ""}, "--mqtt-prefix: \"\" is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(read(c.args).error, c.error);
    }
}

}  // namespace
}  // namespace server::mqtt
