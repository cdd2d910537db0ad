// A plain client socket on loopback, for tests and benchmarks of the TCP servers. No Qt: the
// pumping client over it is testing/loopback.h.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace suitetest {

// A connected socket to 127.0.0.1:`port`, or -1 with errno set. A `receiveBuffer` above 0 sets SO_RCVBUF first
// (a small one makes the server's sends come back short).
inline int connectLoopback(std::uint16_t port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int saved = errno;  // what the caller reports
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

}  // namespace suitetest
