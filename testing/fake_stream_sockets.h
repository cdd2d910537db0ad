// In-memory sockets for tests behind the platform's StreamSockets interface: test code, kept out
// of the platform library. Header only, so pure tests need no more than `platform`.
#pragma once

#include "platform/stream_sockets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace platform {

// In-memory sockets for tests: a descriptor table with a limit, clients that the test connects,
// writes for and closes, and send room that the test sets per connection.
class FakeStreamSockets final : public StreamSockets {
public:
    explicit FakeStreamSockets(int limit = 1024) : m_limit(limit) {}

    // The client side, by the ticket that connect() returns.
    int connect();                     // the connection waits on the listener
    int serverSide(int ticket) const;  // the server's descriptor; -1 until accepted and after its close
    void clientSend(int ticket, const std::string& bytes);
    void clientEnd(int ticket);     // the client ends its sending side
    void clientVanish(int ticket);  // the connection is reset under the server
    std::string clientReceived(int ticket);  // takes what arrived so far
    bool closedByServer(int ticket) const;
    void setSendRoom(int ticket, std::size_t bytes);  // how much later sends may take in all
    void failNextAccept(int error) { m_acceptError = error; }

    // Descriptors held by anyone: the test can fill the table to the limit and free it again.
    int take();
    void release(int fd) { close(fd); }
    int openCount() const { return static_cast<int>(m_open.size()); }
    int receives() const { return m_receives; }
    int sends() const { return m_sends; }
    int readyCalls() const { return m_readyCalls; }
    int acceptCalls() const { return m_acceptCalls; }
    bool isWatched(int fd, bool* read = nullptr, bool* write = nullptr) const;

    int listen(const SocketAddress& address, bool dualStack, int backlog) override;
    int localAddress(int fd, SocketAddress& address) override;
    int accept(int listener, SocketAddress& peer) override;
    long receive(int fd, char* data, std::size_t size) override;
    long send(int fd, const char* data, std::size_t size) override;
    void close(int fd) override;
    int openPlaceholder() override { return take(); }
    int descriptorLimit() override { return m_limit; }
    int watch(int fd, bool read, bool write) override;
    void unwatch(int fd) override { m_watch.erase(fd); }
    int ready(std::span<SocketEvent> out) override;
    int wakeDescriptor() const override { return -1; }

private:
    struct Connection {
        int ticket = 0;
        std::string inbound;   // sent by the client, not yet received by the server
        std::string outbound;  // sent by the server, not yet taken by the test
        bool clientEnded = false;
        bool vanished = false;
        bool accepted = false;
        bool serverClosed = false;
        std::size_t room = static_cast<std::size_t>(-1);
    };
    int lowestFree() const;

    int m_limit;
    std::set<int> m_open;
    std::map<int, std::pair<bool, bool>> m_watch;  // fd: read, write
    int m_listener = -1;
    SocketAddress m_address;
    std::deque<int> m_pending;                      // tickets waiting on the listener
    std::map<int, std::shared_ptr<Connection>> m_byTicket;
    std::map<int, std::shared_ptr<Connection>> m_byFd;  // server side, while open
    int m_nextTicket = 1;
    int m_acceptError = 0;
    int m_receives = 0;
    int m_sends = 0;
    int m_readyCalls = 0;
    int m_acceptCalls = 0;
};

inline int FakeStreamSockets::lowestFree() const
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

inline int FakeStreamSockets::take()
{
    const int fd = lowestFree();
    if (fd < 0) return -EMFILE;
    m_open.insert(fd);
    return fd;
}

inline int FakeStreamSockets::connect()
{
    const int ticket = m_nextTicket++;
    auto c = std::make_shared<Connection>();
    c->ticket = ticket;
    m_byTicket[ticket] = c;
    if (m_listener >= 0) m_pending.push_back(ticket);
    else c->serverClosed = true;  // refused
    return ticket;
}

inline int FakeStreamSockets::serverSide(int ticket) const
{
    for (const auto& [fd, c] : m_byFd)
        if (c->ticket == ticket) return fd;
    return -1;
}

inline void FakeStreamSockets::clientSend(int ticket, const std::string& bytes)
{
    if (auto it = m_byTicket.find(ticket); it != m_byTicket.end()) it->second->inbound += bytes;
}

inline void FakeStreamSockets::clientEnd(int ticket)
{
    if (auto it = m_byTicket.find(ticket); it != m_byTicket.end()) it->second->clientEnded = true;
}

inline void FakeStreamSockets::clientVanish(int ticket)
{
    if (auto it = m_byTicket.find(ticket); it != m_byTicket.end()) it->second->vanished = true;
}

inline std::string FakeStreamSockets::clientReceived(int ticket)
{
    auto it = m_byTicket.find(ticket);
    if (it == m_byTicket.end()) return {};
    return std::exchange(it->second->outbound, {});
}

inline bool FakeStreamSockets::closedByServer(int ticket) const
{
    const auto it = m_byTicket.find(ticket);
    return it != m_byTicket.end() && it->second->serverClosed;
}

inline void FakeStreamSockets::setSendRoom(int ticket, std::size_t bytes)
{
    if (auto it = m_byTicket.find(ticket); it != m_byTicket.end()) it->second->room = bytes;
}

inline bool FakeStreamSockets::isWatched(int fd, bool* read, bool* write) const
{
    const auto it = m_watch.find(fd);
    if (it == m_watch.end()) return false;
    if (read) *read = it->second.first;
    if (write) *write = it->second.second;
    return true;
}

inline int FakeStreamSockets::listen(const SocketAddress& address, bool, int)
{
    if (m_listener >= 0) return -EADDRINUSE;
    const int fd = take();
    if (fd < 0) return fd;
    m_listener = fd;
    m_address = address;
    if (m_address.port == 0) m_address.port = 40000;
    return fd;
}

inline int FakeStreamSockets::localAddress(int fd, SocketAddress& address)
{
    if (fd != m_listener) return -EBADF;
    address = m_address;
    return 0;
}

inline int FakeStreamSockets::accept(int listener, SocketAddress& peer)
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

inline long FakeStreamSockets::receive(int fd, char* data, std::size_t size)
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

inline long FakeStreamSockets::send(int fd, const char* data, std::size_t size)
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

inline void FakeStreamSockets::close(int fd)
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

inline int FakeStreamSockets::watch(int fd, bool read, bool write)
{
    if (!m_open.count(fd)) return -EBADF;
    m_watch[fd] = {read, write};
    return 0;
}

inline int FakeStreamSockets::ready(std::span<SocketEvent> out)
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
