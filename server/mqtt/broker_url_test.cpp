#include "server/mqtt/broker_url.h"

#include <gtest/gtest.h>

namespace server::mqtt {
namespace {

TEST(BrokerUrl, ReadsSchemeHostAndPortWithTheDefaultPortOfEachScheme)
{
    struct Case {
        const char* text;
        bool tls;
        const char* host;
        std::uint16_t port;
        const char* shown;
    };
    const Case cases[] = {
        {"mqtt://localhost", false, "localhost", 1883, "mqtt://localhost:1883"},
        {"mqtt://broker.lan:1884/", false, "broker.lan", 1884, "mqtt://broker.lan:1884"},
        {"mqtts://10.0.0.5", true, "10.0.0.5", 8883, "mqtts://10.0.0.5:8883"},
        {"mqtts://cockpit_hub:443", true, "cockpit_hub", 443, "mqtts://cockpit_hub:443"},
        {"mqtt://[::1]:1999", false, "::1", 1999, "mqtt://[::1]:1999"},
        {"mqtt://[fe80::1]", false, "fe80::1", 1883, "mqtt://[fe80::1]:1883"},
        {"mqtt://h:65535", false, "h", 65535, "mqtt://h:65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const BrokerUrlResult r = parseBrokerUrl(c.text);
        ASSERT_TRUE(r.url) << r.error;
        EXPECT_EQ(r.url->tls, c.tls);
        EXPECT_EQ(r.url->host, c.host);
        EXPECT_EQ(r.url->port, c.port);
        EXPECT_EQ(r.url->text(), c.shown);
    }
}

TEST(BrokerUrl, RefusesWhatIsNoBrokerAddressWithTheReason)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "is not a broker URL (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])"},
        {"localhost:1883", "is not a broker URL (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])"},
        {"tcp://localhost", "has the scheme \"tcp\"; use mqtt:// or mqtts://"},
        {"MQTT://localhost", "has the scheme \"MQTT\"; use mqtt:// or mqtts://"},
        {"mqtt://", "has no host"},
        {"mqtt://:1883", "has no host"},
        {"mqtt://host:", "has \":\" without a port after it"},
        {"mqtt://host:0", "has a port that is not a whole number from 1 to 65535"},
        {"mqtt://host:65536", "has a port that is not a whole number from 1 to 65535"},
        {"mqtt://host:18x3", "has a port that is not a whole number from 1 to 65535"},
        {"mqtt://host:-1", "has a port that is not a whole number from 1 to 65535"},
        {"mqtt://host/topic", "has a path or query after the host; give only HOST[:PORT]"},
        {"mqtt://host?x=1", "has a path or query after the host; give only HOST[:PORT]"},
        {"mqtt://ho st", "has a host with characters a host name cannot hold"},
        {"mqtt://::1", "has a host with characters a host name cannot hold"},
        {"mqtt://[::1", "has an IPv6 address without its closing \"]\""},
        {"mqtt://[]:1883", "has no valid IPv6 address between \"[\" and \"]\""},
        {"mqtt://[host]", "has no valid IPv6 address between \"[\" and \"]\""},
        {"mqtt://[::1]x", "has text after the IPv6 address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const BrokerUrlResult r = parseBrokerUrl(c.text);
        EXPECT_FALSE(r.url);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(BrokerUrl, APasswordWrittenIntoTheUrlIsRefusedWithoutBeingRepeated)
{
    for (const char* text : {"mqtt://pilot:s3cret@broker:1883", "mqtts://s3cret@broker", "mqtt://broker/@s3cret"}) {
        SCOPED_TRACE(text);
        const BrokerUrlResult r = parseBrokerUrl(text);
        EXPECT_FALSE(r.url);
        EXPECT_EQ(r.error, "holds a user name or password; give them in a --mqtt-credentials file");
        EXPECT_EQ(r.error.find("s3cret"), std::string::npos);
    }
}

}  // namespace
}  // namespace server::mqtt
