// SocketAddress to and from the socket API's own address structures, for the POSIX and the Winsock
// sockets alike: include after the platform's socket headers (sockaddr_in, sockaddr_in6, htons).
#pragma once

#include "stream_sockets.h"

#include <cstring>

namespace platform::native {

// Fills `out`; returns the length of the address it holds.
inline int toNative(const SocketAddress& a, sockaddr_storage& out)
{
    out = {};
    if (a.v6) {
        auto* s = reinterpret_cast<sockaddr_in6*>(&out);
        s->sin6_family = AF_INET6;
        s->sin6_port = htons(a.port);
        std::memcpy(&s->sin6_addr, a.bytes.data(), 16);
        return sizeof(sockaddr_in6);
    }
    auto* s = reinterpret_cast<sockaddr_in*>(&out);
    s->sin_family = AF_INET;
    s->sin_port = htons(a.port);
    std::memcpy(&s->sin_addr, a.bytes.data(), 4);
    return sizeof(sockaddr_in);
}

inline SocketAddress fromNative(const sockaddr_storage& in)
{
    SocketAddress a;
    if (in.ss_family == AF_INET6) {
        const auto* s = reinterpret_cast<const sockaddr_in6*>(&in);
        a.v6 = true;
        std::memcpy(a.bytes.data(), &s->sin6_addr, 16);
        a.port = ntohs(s->sin6_port);
    } else if (in.ss_family == AF_INET) {
        const auto* s = reinterpret_cast<const sockaddr_in*>(&in);
        std::memcpy(a.bytes.data(), &s->sin_addr, 4);
        a.port = ntohs(s->sin_port);
    }
    return a;
}

}  // namespace platform::native
