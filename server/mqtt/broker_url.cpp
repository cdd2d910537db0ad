#include "server/mqtt/broker_url.h"

#include "common/whole_number.h"

namespace server::mqtt {

namespace {

bool isHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

BrokerUrlResult fail(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

std::string BrokerUrl::text() const
{
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

BrokerUrlResult parseBrokerUrl(std::string_view text)
{
    BrokerUrl url;
    const auto scheme = text.find("://");
    if (scheme == std::string_view::npos)
        return fail("is not a broker URL (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])");
    const std::string_view name = text.substr(0, scheme);
    if (name == "mqtts") {
        url.tls = true;
        url.port = kTlsPort;
    } else if (name != "mqtt") {
        return fail("has the scheme \"" + std::string(name) + "\"; use mqtt:// or mqtts://");
    }
    std::string_view rest = text.substr(scheme + 3);
    // Whatever stands before "@" may be a password: it is never repeated back.
    if (rest.find('@') != std::string_view::npos)
        return fail("holds a user name or password; give them in a --mqtt-credentials file");
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (const auto bad = rest.find_first_of("/?#"); bad != std::string_view::npos)
        return fail("has a path or query after the host; give only HOST[:PORT]");

    std::string_view host;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return fail("has an IPv6 address without its closing \"]\"");
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail("has text after the IPv6 address");
            port = after.substr(1);
            if (port.empty()) return fail("has \":\" without a port after it");
        }
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos ||
            host.find(':') == std::string_view::npos)
            return fail("has no valid IPv6 address between \"[\" and \"]\"");
    } else {
        const auto colon = rest.rfind(':');
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) return fail("has \":\" without a port after it");
        }
        if (host.empty()) return fail("has no host");
        for (const char c : host)
            if (!isHostChar(c)) return fail("has a host with characters a host name cannot hold");
    }
    if (!port.empty()) {
        const auto n = common::parseWholeNumber<int>(port);
        if (!n || *n < 1 || *n > 65535) return fail("has a port that is not a whole number from 1 to 65535");
        url.port = static_cast<std::uint16_t>(*n);
    }
    url.host = std::string(host);
    return {std::move(url), {}};
}

}  // namespace server::mqtt
