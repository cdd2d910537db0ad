#include "stream_sockets.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "socket_address_native.h"

namespace platform {

using native::fromNative;
using native::toNative;

namespace {

int fail() { return -errno; }

}  // namespace

// ---- Linux ---------------------------------------------------------------------------------------

PosixStreamSockets::PosixStreamSockets() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {}

PosixStreamSockets::~PosixStreamSockets()
{
    if (m_epoll >= 0) ::close(m_epoll);
}

int PosixStreamSockets::listen(const SocketAddress& address, bool dualStack, int backlog)
{
    const int fd = ::socket(address.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail();
    const int one = 1;
    // A port that a previous run left in TIME_WAIT can be taken again at once.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (address.v6) {
        const int only = dualStack ? 0 : 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    sockaddr_storage native;
    const auto length = static_cast<socklen_t>(toNative(address, native));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&native), length) != 0 || ::listen(fd, backlog) != 0) {
        const int e = errno;
        ::close(fd);
        return -e;
    }
    return fd;
}

int PosixStreamSockets::localAddress(int fd, SocketAddress& address)
{
    sockaddr_storage native{};
    socklen_t length = sizeof native;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&native), &length) != 0) return fail();
    address = fromNative(native);
    return 0;
}

int PosixStreamSockets::accept(int listener, SocketAddress& peer)
{
    sockaddr_storage native{};
    socklen_t length = sizeof native;
    int fd;
    do {
        fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&native), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail();
    peer = fromNative(native);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

long PosixStreamSockets::receive(int fd, char* data, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno != EINTR) return fail();
    }
}

long sendNow(int fd, const char* data, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return -1;
    }
}

long PosixStreamSockets::send(int fd, const char* data, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno != EINTR) return fail();
    }
}

void PosixStreamSockets::close(int fd)
{
    if (fd < 0) return;
    unwatch(fd);
    ::close(fd);
}

int PosixStreamSockets::openPlaceholder()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd < 0 ? fail() : fd;
}

int PosixStreamSockets::descriptorLimit()
{
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > rlim_t(INT_MAX))
        return INT_MAX;
    return static_cast<int>(rl.rlim_cur);
}

int PosixStreamSockets::watch(int fd, bool read, bool write)
{
    if (m_epoll < 0) return -EBADF;
    epoll_event ev{};
    ev.events = (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
    ev.data.fd = fd;
    const bool known = m_watched.count(fd) != 0;
    if (::epoll_ctl(m_epoll, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0) return fail();
    if (!known) m_watched.insert(fd);
    return 0;
}

void PosixStreamSockets::unwatch(int fd)
{
    if (m_watched.erase(fd) == 0) return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
}

int PosixStreamSockets::ready(std::span<SocketEvent> out)
{
    if (m_epoll < 0 || out.empty()) return 0;
    std::array<epoll_event, 256> events;
    const int max = static_cast<int>(std::min(out.size(), events.size()));
    int n;
    do {
        n = ::epoll_wait(m_epoll, events.data(), max, 0);
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t e = events[std::size_t(i)].events;
        // An error or hang-up is for both sides to find: the read sees the end, the send the error.
        const bool broken = (e & (EPOLLERR | EPOLLHUP)) != 0;
        out[std::size_t(i)] = {events[std::size_t(i)].data.fd, broken || (e & EPOLLIN) != 0,
                               broken || (e & EPOLLOUT) != 0};
    }
    return std::max(n, 0);
}

}  // namespace platform
