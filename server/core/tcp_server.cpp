#include "tcp_server.h"

#include "flightdata/reply.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace server {

namespace {
// Connections taken per wake-up of the listener; more wait for the next one.
constexpr int kAcceptsPerWake = 64;
// Queues that held more than this in all give their memory back once all have emptied.
constexpr std::size_t kGiveBackAbove = 1024 * 1024;

bool wouldBlock(long result) { return result == -EAGAIN || result == -EWOULDBLOCK; }

int listenErrorNumber(int error)
{
    switch (error) {
    case EADDRINUSE: return listen_error::kAddressInUse;
    case EACCES:
    case EPERM: return listen_error::kAccess;
    case EADDRNOTAVAIL: return listen_error::kAddressNotAvailable;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return listen_error::kResource;
    default: return listen_error::kUnknown;
    }
}

std::string listenErrorText(int error)
{
    switch (error) {
    case EADDRINUSE: return "The bound address is already in use";
    case EACCES:
    case EPERM: return "The address is protected";
    case EADDRNOTAVAIL: return "The address is not available";
    default: return std::strerror(error);
    }
}

std::string dotted(const std::uint8_t* b)
{
    return std::to_string(b[0]) + '.' + std::to_string(b[1]) + '.' + std::to_string(b[2]) + '.' + std::to_string(b[3]);
}
}  // namespace

std::string addressText(const platform::SocketAddress& address)
{
    const std::uint8_t* b = address.bytes.data();
    if (!address.v6) return dotted(b);
    // An IPv4 client of a dual-stack listener.
    static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, kMapped, 12) == 0) return "::ffff:" + dotted(b + 12);
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i) groups[i] = unsigned(b[2 * i]) << 8 | b[2 * i + 1];
    // The longest run of two or more zero groups becomes "::" (the first such run on a tie).
    std::size_t runStart = 8, runLength = 0;
    for (std::size_t i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > runLength && j - i >= 2) {
            runStart = i;
            runLength = j - i;
        }
        i = j;
    }
    std::string text;
    char group[8];
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == runStart) {
            text += "::";
            i += runLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':') text += ':';
        std::snprintf(group, sizeof group, "%x", groups[i]);
        text += group;
    }
    return text;
}

// One accepted connection: its descriptor, what it is watched for, and the answers that wait for
// room on it.
struct TcpServer::Connection {
    Connection(int descriptor, const platform::SocketAddress& from) : fd(descriptor), peer(from) {}

    bool isOpen() const { return fd >= 0; }
    std::int64_t queued() const { return static_cast<std::int64_t>(queue.size() - sent); }

    void enqueue(const char* data, std::size_t size)
    {
        // Reclaim what was already sent once it is most of the queue, so it never grows beyond
        // about twice what waits.
        if (sent > 0 && sent >= queue.size() / 2) {
            queue.erase(0, sent);
            sent = 0;
        }
        queue.append(data, size);
    }

    int fd;
    platform::SocketAddress peer;
    std::string queue;
    std::size_t sent = 0;
    bool readWatched = false;
    bool writeWatched = false;
    // The client sent its end of the connection while answers still waited: those go out first.
    bool closing = false;
};

TcpServer::TcpServer(ReplySource& source, platform::StreamSockets& sockets, TcpServerEvents& events,
                     OneShotTimer timer)
    : m_api(sockets), m_source(source), m_events(events), m_timer(std::move(timer)),
      m_self(std::make_shared<TcpServer*>(this))
{
}

TcpServer::~TcpServer()
{
    *m_self = nullptr;
    closeAll();
    m_released.clear();
}

bool TcpServer::listen(const platform::SocketAddress& address, bool dualStack, std::string& error, int& number)
{
    if (isListening()) {
        error = "Already listening";
        number = listen_error::kUnknown;
        return false;
    }
    const int fd = m_api.listen(address, dualStack, 1024);
    if (fd < 0) {
        error = listenErrorText(-fd);
        number = listenErrorNumber(-fd);
        return false;
    }
    if (m_api.localAddress(fd, m_address) != 0) m_address = address;
    if (const int e = m_api.watch(fd, true, false); e != 0) {
        m_api.close(fd);
        error = listenErrorText(-e);
        number = listenErrorNumber(-e);
        return false;
    }
    m_listener = fd;
    m_limit = m_api.descriptorLimit();
    m_spare = std::max(m_api.openPlaceholder(), -1);
    return true;
}

void TcpServer::closeAll()
{
    if (m_listener >= 0) m_api.close(m_listener);
    m_listener = -1;
    if (m_spare >= 0) m_api.close(m_spare);
    m_spare = -1;
    // A connection's handler may be what runs this: close now, free once no handler runs.
    for (auto& [fd, c] : m_sockets) {
        m_api.close(fd);
        c->fd = -1;
        m_released.push_back(std::move(c));
    }
    m_sockets.clear();
    if (m_depth == 0) m_released.clear();
}

void TcpServer::serviceReady()
{
    ++m_depth;
    std::array<platform::SocketEvent, kEventsPerWake> events;
    const int n = m_api.ready(events);
    const auto find = [this](int fd) -> Connection* {
        const auto it = m_sockets.find(fd);
        return it == m_sockets.end() ? nullptr : it->second.get();
    };
    for (int i = 0; i < n; ++i) {
        const platform::SocketEvent& e = events[std::size_t(i)];
        if (e.fd == m_listener) {
            if (e.readable) acceptPending();
            continue;
        }
        // Events are hints: a connection closed earlier in this batch, or by a handler that ran
        // inside one, is found no more.
        Connection* c = find(e.fd);
        if (c && e.writable) onWritable(c);
        if (c && e.readable && find(e.fd) == c && !c->closing) onReadable(c);
    }
    if (--m_depth == 0) m_released.clear();
}

void TcpServer::acceptPending()
{
    for (int k = 0; k < kAcceptsPerWake && m_listener >= 0 && !m_paused; ++k) {
        platform::SocketAddress peer;
        const int fd = m_api.accept(m_listener, peer);
        if (wouldBlock(fd)) return;
        if (fd == -EMFILE || fd == -ENFILE) {
            shedOne();
            continue;
        }
        if (fd == -ENOBUFS || fd == -ENOMEM) {
            shortage("the system has no memory for another connection");
            pauseAccepting();
            return;
        }
        // A client gone before it was taken (ECONNABORTED and the like) leaves nothing to serve.
        if (fd < 0) continue;
        if (fd >= m_limit - kDescriptorReserve) {
            m_api.close(fd);
            shortage("every descriptor but the " + std::to_string(kDescriptorReserve) + " kept for the server is taken");
            continue;
        }
        if (m_api.watch(fd, true, false) != 0) {
            m_api.close(fd);
            shortage("the readiness set takes no more sockets");
            continue;
        }
        m_short = false;
        auto c = std::make_unique<Connection>(fd, peer);
        c->readWatched = true;
        m_sockets.emplace(fd, std::move(c));
        ++m_count;
        // Bytes already waiting make the socket ready at the next wake-up.
        m_events.countChanged(m_count);
    }
}

void TcpServer::shedOne()
{
    shortage("the process has no descriptor left");
    if (m_spare < 0) {
        pauseAccepting();
        return;
    }
    m_api.close(m_spare);
    platform::SocketAddress peer;
    const int fd = m_api.accept(m_listener, peer);
    if (fd >= 0) m_api.close(fd);
    m_spare = std::max(m_api.openPlaceholder(), -1);
    // Without the spare, or when even it did not take the connection, waiting beats spinning.
    if (m_spare < 0 || (fd < 0 && !wouldBlock(fd))) pauseAccepting();
}

void TcpServer::pauseAccepting()
{
    if (m_paused || m_listener < 0) return;
    m_paused = true;
    m_api.unwatch(m_listener);
    m_timer(kAcceptRetryMs, [self = std::weak_ptr<TcpServer*>(m_self)] {
        const auto alive = self.lock();
        if (!alive || !*alive) return;
        TcpServer& s = **alive;
        s.m_paused = false;
        if (s.m_listener < 0) return;
        if (s.m_spare < 0) s.m_spare = std::max(s.m_api.openPlaceholder(), -1);
        s.m_api.watch(s.m_listener, true, false);
    });
}

void TcpServer::shortage(const std::string& why)
{
    // Once per shortage: it ends when a connection is taken again.
    if (m_short) return;
    m_short = true;
    m_events.notice("new connections are closed at once: " + why);
}

void TcpServer::onReadable(Connection* connection)
{
    if (!connection->isOpen()) return;
    // Everything that has arrived, up to the buffer's size, is one request; only its first byte
    // and length matter. What does not fit keeps the socket ready and is the next request.
    const long n = m_api.receive(connection->fd, m_request.data(), m_request.size());
    if (n < 0) {
        if (!wouldBlock(n)) release(connection);
        return;
    }
    if (n == 0) {
        // The client's end: close once its answers are out.
        if (connection->queued() == 0) {
            release(connection);
        } else {
            connection->closing = true;
            rewatch(connection);
        }
        return;
    }
    if (n == 1 && m_request[0] == fd::kActivityQuery) {
        const std::array<char, 2> answer = fd::activityAnswer(m_source.isActive());
        send(connection, answer.data(), static_cast<std::int64_t>(answer.size()));
    } else {
        BlowItOutYourTCPIPPort(connection);
    }
}

void TcpServer::BlowItOutYourTCPIPPort(Connection* connection)
{
    std::string_view reply;
    try {
        reply = m_source.fullReply();
    } catch (const std::exception& e) {
        // Building the reply failed (out of memory): nothing is sent for this request and the
        // connection stays open for the next one.
        m_events.replyFailed(e.what(), kReplyBuildError);
        return;
    }
    // A connection that fails here is closed, as a client that left is nobody's error.
    send(connection, reply.data(), static_cast<std::int64_t>(reply.size()));
}

bool TcpServer::flush(Connection* c)
{
    while (c->sent < c->queue.size()) {
        const long n = m_api.send(c->fd, c->queue.data() + c->sent, c->queue.size() - c->sent);
        if (wouldBlock(n) || n == -ENOBUFS || n == 0) break;
        if (n < 0) return false;
        c->sent += static_cast<std::size_t>(n);
    }
    if (c->sent == c->queue.size()) {
        c->queue.clear();
        c->sent = 0;
    }
    return true;
}

void TcpServer::rewatch(Connection* c)
{
    const bool read = !c->closing;
    const bool write = c->queued() > 0;
    if (read == c->readWatched && write == c->writeWatched) return;
    if (m_api.watch(c->fd, read, write) != 0) {
        release(c);
        return;
    }
    c->readWatched = read;
    c->writeWatched = write;
}

bool TcpServer::send(Connection* connection, const char* data, std::int64_t size)
{
    if (!connection->isOpen()) return false;
    if (connection->queued() == 0) {
        // The usual case: the system takes the whole answer at once, nothing is copied.
        long n = m_api.send(connection->fd, data, static_cast<std::size_t>(size));
        if (wouldBlock(n) || n == -ENOBUFS) n = 0;
        if (n < 0) {
            release(connection);
            return false;
        }
        if (n == size) return true;
        connection->enqueue(data + n, static_cast<std::size_t>(size - n));
    } else {
        // Behind what already waits, in order.
        connection->enqueue(data, static_cast<std::size_t>(size));
        if (!flush(connection)) {
            release(connection);
            return false;
        }
    }
    if (connection->queued() > m_queueLimit) {
        const std::string peer = addressText(connection->peer) + ':' + std::to_string(connection->peer.port);
        const std::int64_t queued = connection->queued();
        release(connection);
        m_events.notice("dropped client " + peer + ": " + std::to_string(queued) + " bytes of answers unread");
        return false;
    }
    account(connection);
    if (!keepWithinBudget(connection)) return false;
    rewatch(connection);
    return connection->isOpen();
}

void TcpServer::account(Connection* c)
{
    if (c->queued() > 0) {
        m_budget.set(c->fd, c->queue.capacity());
        if (m_budget.total() > kGiveBackAbove) m_giveBackDue = true;
        return;
    }
    std::string().swap(c->queue);
    c->sent = 0;
    m_budget.remove(c->fd);
    if (m_budget.total() == 0 && m_giveBackDue) {
        m_giveBackDue = false;
        if (m_giveBack) m_giveBack();
    }
}

bool TcpServer::keepWithinBudget(Connection* connection)
{
    while (const std::optional<int> fd = m_budget.largest()) {
        const auto it = m_sockets.find(*fd);
        if (it == m_sockets.end()) {
            m_budget.remove(*fd);
            continue;
        }
        Connection* victim = it->second.get();
        const std::string peer = addressText(victim->peer) + ':' + std::to_string(victim->peer.port);
        const std::int64_t queued = victim->queued();
        release(victim);
        m_events.notice("dropped client " + peer + ": " + std::to_string(queued) + " bytes of answers unread, the " +
                        std::to_string(m_budget.limit() / (1024 * 1024)) + " MiB for all clients used");
    }
    return connection->isOpen();
}

void TcpServer::onWritable(Connection* connection)
{
    if (!connection->isOpen() || connection->queued() == 0) return;
    if (!flush(connection)) {
        release(connection);
        return;
    }
    account(connection);
    if (connection->queued() > 0) return;
    if (connection->closing) {
        release(connection);
        return;
    }
    rewatch(connection);
}

bool TcpServer::release(Connection* connection)
{
    const auto it = m_sockets.find(connection->fd);
    if (!connection->isOpen() || it == m_sockets.end() || it->second.get() != connection) return false;
    connection->queue.clear();
    account(connection);
    m_api.close(connection->fd);
    connection->fd = -1;
    m_released.push_back(std::move(it->second));
    m_sockets.erase(it);
    --m_count;
    m_events.countChanged(m_count);
    return true;
}

}  // namespace server
