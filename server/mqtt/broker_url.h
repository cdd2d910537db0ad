// The broker address of --mqtt: "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]" (TLS), HOST a name,
// an IPv4 address or a bracketed IPv6 address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server::mqtt {

inline constexpr std::uint16_t kPlainPort = 1883;
inline constexpr std::uint16_t kTlsPort = 8883;

struct BrokerUrl {
    bool tls = false;
    std::string host;  // without brackets
    std::uint16_t port = kPlainPort;

    // As a user would write it again: "mqtt://host:1883", "mqtts://[::1]:8883".
    std::string text() const;
};

struct BrokerUrlResult {
    std::optional<BrokerUrl> url;
    std::string error;  // one line, never quoting a password written into the URL
};

BrokerUrlResult parseBrokerUrl(std::string_view text);

}  // namespace server::mqtt
