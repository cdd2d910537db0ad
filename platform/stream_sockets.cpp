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

namespace platform {

SocketAddress SocketAddress::ipv4(std::uint32_t hostOrder, std::uint16_t port)
{
    SocketAddress a;
    const std::uint32_t n = htonl(hostOrder);
    std::memcpy(a.bytes.data(), &n, 4);
    a.port = port;
    return a;
}

namespace {

int fail() { return -errno; }

socklen_t toNative(const SocketAddress& a, sockaddr_storage& out)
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

SocketAddress fromNative(const sockaddr_storage& in)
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
    const socklen_t length = toNative(address, native);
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

// ---- the fake ------------------------------------------------------------------------------------

int FakeStreamSockets::lowestFree() const
{
    // 0, 1 and 2 are the standard streams, as in a process.
    int fd = 3;
    for (int used : m_open) {
        if (used < fd) continue;
        if (used != fd) break;
        ++fd;
    }
    return fd < m_limit ? fd : -1;
}

int FakeStreamSockets::take()
{
    const int fd = lowestFree();
    if (fd < 0) return -EMFILE;
    m_open.insert(fd);
    return fd;
}

int FakeStreamSockets::connect()
{
    const int ticket = m_nextTicket++;
    auto c = std::make_shared<Connection>();
    c->ticket = ticket;
    m_byTicket[ticket] = c;
    if (m_listener >= 0) m_pending.push_back(ticket);
    else c->serverClosed = true;  // refused
    return ticket;
}

int FakeStreamSockets::serverSide(int ticket) const
{
    for (const auto& [fd, c] : m_byFd)
        if (c->ticket == ticket) return fd;
    return -1;
}

void FakeStreamSockets::clientSend(int ticket, const std::string& bytes)
{
    if (auto it = m_byTicket.find(ticket); it != m_byTicket.end()) it->second->inbound += bytes;
}

void FakeStreamSockets::clientEnd(int ticket)
{
    if (auto it = m_byTicket.find(ticket); it != m_byTicket.end()) it->second->clientEnded = true;
}

void FakeStreamSockets::clientVanish(int ticket)
{
    if (auto it = m_byTicket.find(ticket); it != m_byTicket.end()) it->second->vanished = true;
}

std::string FakeStreamSockets::clientReceived(int ticket)
{
    auto it = m_byTicket.find(ticket);
    if (it == m_byTicket.end()) return {};
    return std::exchange(it->second->outbound, {});
}

bool FakeStreamSockets::closedByServer(int ticket) const
{
    const auto it = m_byTicket.find(ticket);
    return it != m_byTicket.end() && it->second->serverClosed;
}

void FakeStreamSockets::setSendRoom(int ticket, std::size_t bytes)
{
    if (auto it = m_byTicket.find(ticket); it != m_byTicket.end()) it->second->room = bytes;
}

bool FakeStreamSockets::isWatched(int fd, bool* read, bool* write) const
{
    const auto it = m_watch.find(fd);
    if (it == m_watch.end()) return false;
    if (read) *read = it->second.first;
    if (write) *write = it->second.second;
    return true;
}

int FakeStreamSockets::listen(const SocketAddress& address, bool, int)
{
    if (m_listener >= 0) return -EADDRINUSE;
    const int fd = take();
    if (fd < 0) return fd;
    m_listener = fd;
    m_address = address;
    if (m_address.port == 0) m_address.port = 40000;
    return fd;
}

int FakeStreamSockets::localAddress(int fd, SocketAddress& address)
{
    if (fd != m_listener) return -EBADF;
    address = m_address;
    return 0;
}

int FakeStreamSockets::accept(int listener, SocketAddress& peer)
{
    ++m_acceptCalls;
    if (listener != m_listener || m_listener < 0) return -EBADF;
    if (m_acceptError) return -std::exchange(m_acceptError, 0);
    if (m_pending.empty()) return -EAGAIN;
    const int fd = take();
    if (fd < 0) return fd;  // the connection keeps waiting, as in the kernel's backlog
    const int ticket = m_pending.front();
    m_pending.pop_front();
    auto c = m_byTicket.at(ticket);
    c->accepted = true;
    m_byFd[fd] = c;
    peer = SocketAddress::ipv4(0x7f000001, static_cast<std::uint16_t>(50000 + ticket % 10000));
    return fd;
}

long FakeStreamSockets::receive(int fd, char* data, std::size_t size)
{
    ++m_receives;
    const auto it = m_byFd.find(fd);
    if (it == m_byFd.end()) return -EBADF;
    Connection& c = *it->second;
    if (c.vanished) return -ECONNRESET;
    if (c.inbound.empty()) return c.clientEnded ? 0 : -EAGAIN;
    const std::size_t n = std::min(size, c.inbound.size());
    std::memcpy(data, c.inbound.data(), n);
    c.inbound.erase(0, n);
    return static_cast<long>(n);
}

long FakeStreamSockets::send(int fd, const char* data, std::size_t size)
{
    ++m_sends;
    const auto it = m_byFd.find(fd);
    if (it == m_byFd.end()) return -EBADF;
    Connection& c = *it->second;
    if (c.vanished) return -EPIPE;
    const std::size_t n = std::min(size, c.room);
    if (n == 0) return -EAGAIN;
    if (c.room != static_cast<std::size_t>(-1)) c.room -= n;
    c.outbound.append(data, n);
    return static_cast<long>(n);
}

void FakeStreamSockets::close(int fd)
{
    m_watch.erase(fd);
    m_open.erase(fd);
    if (fd == m_listener) {
        m_listener = -1;
        for (int ticket : m_pending) m_byTicket.at(ticket)->serverClosed = true;
        m_pending.clear();
    }
    if (auto it = m_byFd.find(fd); it != m_byFd.end()) {
        it->second->serverClosed = true;
        m_byFd.erase(it);
    }
}

int FakeStreamSockets::watch(int fd, bool read, bool write)
{
    if (!m_open.count(fd)) return -EBADF;
    m_watch[fd] = {read, write};
    return 0;
}

int FakeStreamSockets::ready(std::span<SocketEvent> out)
{
    ++m_readyCalls;
    std::size_t n = 0;
    for (const auto& [fd, interest] : m_watch) {
        if (n == out.size()) break;
        SocketEvent e{fd, false, false};
        if (fd == m_listener) {
            e.readable = interest.first && !m_pending.empty();
        } else if (const auto it = m_byFd.find(fd); it != m_byFd.end()) {
            const Connection& c = *it->second;
            e.readable = interest.first && (!c.inbound.empty() || c.clientEnded || c.vanished);
            e.writable = interest.second && (c.room > 0 || c.vanished);
        }
        if (e.readable || e.writable) out[n++] = e;
    }
    return static_cast<int>(n);
}

}  // namespace platform
