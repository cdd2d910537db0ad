// Addresses as the server's notices and status lines show them.
#include "server/core/tcp_server.h"

#include <gtest/gtest.h>

namespace {

platform::SocketAddress v6(std::initializer_list<unsigned> groups)
{
    platform::SocketAddress a;
    a.v6 = true;
    std::size_t i = 0;
    for (unsigned g : groups) {
        a.bytes[i++] = static_cast<std::uint8_t>(g >> 8);
        a.bytes[i++] = static_cast<std::uint8_t>(g);
    }
    return a;
}

TEST(AddressText, Ipv4AndIpv6InTheirShortForms)
{
    EXPECT_EQ(server::addressText(platform::SocketAddress::ipv4(0x7f000001, 1001)), "127.0.0.1");
    EXPECT_EQ(server::addressText(platform::SocketAddress::ipv4(0, 0)), "0.0.0.0");
    EXPECT_EQ(server::addressText(platform::SocketAddress::ipv4(0xc0a8b2fe, 0)), "192.168.178.254");
    const struct {
        platform::SocketAddress address;
        const char* text;
    } cases[] = {
        {v6({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
        {v6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        {v6({0xfe80, 0, 0, 0, 0x1, 0x2, 0x3, 0x4}), "fe80::1:2:3:4"},
        // One zero group stays a group; of two runs the longer one is shortened, of equal ones the first.
        {v6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},
        {v6({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},
        {v6({0x2001, 0, 0, 1, 1, 0, 0, 1}), "2001::1:1:0:0:1"},
        {v6({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
        // An IPv4 client of a dual-stack listener.
        {v6({0, 0, 0, 0, 0, 0xffff, 0x7f00, 0x0001}), "::ffff:127.0.0.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(server::addressText(c.address), c.text);
}

}  // namespace
