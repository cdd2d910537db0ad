#include "stream_sockets_win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "socket_address_native.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

namespace platform {

static_assert(sizeof(SOCKET) == sizeof(std::uintptr_t));

using native::fromNative;
using native::toNative;

namespace {

int lastError() { return -errnoFromWinsock(WSAGetLastError()); }

// Socket handles are small multiples of 4 in practice; one that does not fit an int is refused
// rather than cut short.
bool fitsInt(SOCKET s) { return s != INVALID_SOCKET && s <= static_cast<SOCKET>(INT_MAX); }
SOCKET handle(int fd) { return static_cast<SOCKET>(static_cast<unsigned>(fd)); }


bool makeNonBlocking(SOCKET s)
{
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

}  // namespace

int errnoFromWinsock(int code)
{
    switch (code) {
    case WSAEWOULDBLOCK: return EWOULDBLOCK;
    case WSAEINTR: return EINTR;
    case WSAEBADF:
    case WSAENOTSOCK: return EBADF;
    case WSAEACCES: return EACCES;
    case WSAEFAULT: return EFAULT;
    case WSAEINVAL: return EINVAL;
    case WSAEMFILE: return EMFILE;
    case WSAENOBUFS: return ENOBUFS;
    case WSAEADDRINUSE: return EADDRINUSE;
    case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
    case WSAEAFNOSUPPORT: return EAFNOSUPPORT;
    case WSAENETDOWN: return ENETDOWN;
    case WSAECONNABORTED: return ECONNABORTED;
    case WSAECONNRESET: return ECONNRESET;
    case WSAENOTCONN: return ENOTCONN;
    case WSAESHUTDOWN: return EPIPE;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSA_NOT_ENOUGH_MEMORY: return ENOMEM;
    default: return EIO;
    }
}

WinsockStreamSockets::WinsockStreamSockets()
{
    WSADATA data;
    m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockStreamSockets::~WinsockStreamSockets()
{
    for (const PollEntry& e : m_entries) closesocket(static_cast<SOCKET>(e.socket));
    if (m_started) WSACleanup();
}

int WinsockStreamSockets::listen(const SocketAddress& address, bool dualStack, int backlog)
{
    if (!m_started) return -ENETDOWN;
    const SOCKET s = ::socket(address.v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return lastError();
    if (!fitsInt(s)) {
        closesocket(s);
        return -EMFILE;
    }
    // Windows lets a port in TIME_WAIT be listened on again without SO_REUSEADDR, which there
    // would let a second server share the port: this one keeps it to itself.
    const BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    if (address.v6) {
        const DWORD only = dualStack ? 0 : 1;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only);
    }
    sockaddr_storage native;
    const int length = toNative(address, native);
    if (!makeNonBlocking(s) || ::bind(s, reinterpret_cast<sockaddr*>(&native), length) != 0 ||
        ::listen(s, backlog) != 0) {
        const int e = lastError();
        closesocket(s);
        return e;
    }
    return static_cast<int>(s);
}

int WinsockStreamSockets::localAddress(int fd, SocketAddress& address)
{
    sockaddr_storage native{};
    int length = sizeof native;
    if (getsockname(handle(fd), reinterpret_cast<sockaddr*>(&native), &length) != 0) return lastError();
    address = fromNative(native);
    return 0;
}

int WinsockStreamSockets::accept(int listener, SocketAddress& peer)
{
    sockaddr_storage native{};
    int length = sizeof native;
    const SOCKET s = ::accept(handle(listener), reinterpret_cast<sockaddr*>(&native), &length);
    if (s == INVALID_SOCKET) return lastError();
    if (!fitsInt(s) || !makeNonBlocking(s)) {
        // This connection cannot be served; the next ones may be.
        closesocket(s);
        return -ECONNABORTED;
    }
    peer = fromNative(native);
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return static_cast<int>(s);
}

long WinsockStreamSockets::receive(int fd, char* data, std::size_t size)
{
    const int n = ::recv(handle(fd), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    return n == SOCKET_ERROR ? lastError() : n;
}

long WinsockStreamSockets::send(int fd, const char* data, std::size_t size)
{
    const int n = ::send(handle(fd), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    return n == SOCKET_ERROR ? lastError() : n;
}

void WinsockStreamSockets::close(int fd)
{
    if (fd < 0) return;
    unwatch(fd);
    closesocket(handle(fd));
}

int WinsockStreamSockets::openPlaceholder()
{
    if (!m_started) return -ENETDOWN;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return lastError();
    if (!fitsInt(s)) {
        closesocket(s);
        return -EMFILE;
    }
    return static_cast<int>(s);
}

int WinsockStreamSockets::descriptorLimit() { return INT_MAX; }

int WinsockStreamSockets::watch(int fd, bool read, bool write)
{
    if (!m_started) return -ENETDOWN;
    const short events = static_cast<short>((read ? POLLRDNORM : 0) | (write ? POLLWRNORM : 0));
    if (const auto it = m_index.find(fd); it != m_index.end()) {
        m_entries[it->second].events = events;
        return 0;
    }
    m_index.emplace(fd, m_entries.size());
    m_entries.push_back({static_cast<std::uintptr_t>(handle(fd)), events, 0});
    return 0;
}

void WinsockStreamSockets::unwatch(int fd)
{
    const auto it = m_index.find(fd);
    if (it == m_index.end()) return;
    // The last entry takes the place of the one that goes.
    const std::size_t at = it->second;
    m_index.erase(it);
    if (at + 1 != m_entries.size()) {
        m_entries[at] = m_entries.back();
        m_index[static_cast<int>(m_entries[at].socket)] = at;
    }
    m_entries.pop_back();
}

int WinsockStreamSockets::poll(int timeoutMs)
{
    // The entries are handed to WSAPoll as they are.
    static_assert(sizeof(PollEntry) == sizeof(WSAPOLLFD) && offsetof(PollEntry, events) == offsetof(WSAPOLLFD, events) &&
                  offsetof(PollEntry, revents) == offsetof(WSAPOLLFD, revents));
    m_found.clear();
    if (m_entries.empty()) {
        if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
        return 0;
    }
    const int n = WSAPoll(reinterpret_cast<WSAPOLLFD*>(m_entries.data()), static_cast<ULONG>(m_entries.size()),
                          timeoutMs);
    if (n == SOCKET_ERROR) {
        // Out of memory for the poll, most likely: the caller's loop must not spin meanwhile.
        if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
        return 0;
    }
    if (n == 0) return 0;
    const std::size_t count = m_entries.size();
    if (m_start >= count) m_start = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const PollEntry& e = m_entries[(m_start + k) % count];
        if (e.revents == 0) continue;
        const bool broken = (e.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        m_found.push_back({static_cast<int>(e.socket), broken || (e.revents & POLLRDNORM) != 0,
                           broken || (e.revents & POLLWRNORM) != 0});
    }
    return static_cast<int>(m_found.size());
}

bool WinsockStreamSockets::wait(int timeoutMs)
{
    m_haveFound = poll(std::max(timeoutMs, 0)) > 0;
    return m_haveFound;
}

int WinsockStreamSockets::ready(std::span<SocketEvent> out)
{
    if (!m_haveFound) poll(0);
    m_haveFound = false;
    const std::size_t n = std::min(out.size(), m_found.size());
    std::copy_n(m_found.begin(), n, out.begin());
    // Whoever did not fit is first the next time.
    if (!m_entries.empty()) m_start = (m_start + n) % m_entries.size();
    return static_cast<int>(n);
}

}  // namespace platform
