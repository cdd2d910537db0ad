#include "tarvex_sock.h"

#include <exception>

#include "flightdata/reply.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <string>

#include <algorithm>

#include <arpa/inet.h>

namespace server {

namespace {
// Connections taken per wake-up of the listener; more wait for the next one.
constexpr int kAcceptsPerWake = 64;

bool wouldBlock(long result) { return result == -EAGAIN || result == -EWOULDBLOCK; }
}  // namespace

// One accepted connection: its descriptor, what it is watched for, and the answers that wait for
// room on it.
struct TarvexSock::Connection {
    Connection(int descriptor, const platform::SocketAddress& from) : fd(descriptor), peer(from) {}

    bool isOpen() const { return fd >= 0; }
    qint64 queued() const { return static_cast<qint64>(queue.size() - sent); }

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

TarvexSock::TarvexSock(ReplySource& source, QObject* parent)
    : TarvexSock(source, std::make_unique<platform::PosixStreamSockets>(), nullptr, parent)
{
}

TarvexSock::TarvexSock(ReplySource& source, platform::StreamSockets* sockets, QObject* parent)
    : TarvexSock(source, sockets ? nullptr : std::make_unique<platform::PosixStreamSockets>(), sockets, parent)
{
}

TarvexSock::TarvexSock(ReplySource& source, std::unique_ptr<platform::StreamSockets> own,
                       platform::StreamSockets* sockets, QObject* parent)
    : QObject(parent), m_own(std::move(own)), m_api(m_own ? *m_own : *sockets), m_source(source)
{
}

TarvexSock::~TarvexSock()
{
    closeAll();
    m_released.clear();
}

namespace {
// The listening errors in the socket layer's own numbering, as the user has seen them before.
int listenErrorNumber(int error)
{
    switch (error) {
    case EADDRINUSE: return QAbstractSocket::AddressInUseError;
    case EACCES:
    case EPERM: return QAbstractSocket::SocketAccessError;
    case EADDRNOTAVAIL: return QAbstractSocket::SocketAddressNotAvailableError;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return QAbstractSocket::SocketResourceError;
    default: return QAbstractSocket::UnknownSocketError;
    }
}

QString listenErrorText(int error)
{
    switch (error) {
    case EADDRINUSE: return QStringLiteral("The bound address is already in use");
    case EACCES:
    case EPERM: return QStringLiteral("The address is protected");
    case EADDRNOTAVAIL: return QStringLiteral("The address is not available");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}
}  // namespace

bool TarvexSock::listen(const QHostAddress& address, quint16 port, QString& error, int& number)
{
    if (isListening()) {
        error = QStringLiteral("Already listening");
        number = QAbstractSocket::UnknownSocketError;
        return false;
    }
    platform::SocketAddress at;
    bool dualStack = false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        at = platform::SocketAddress::ipv4(address.toIPv4Address(), port);
    } else {
        // Any protocol: the IPv6 any-address that takes IPv4 clients too.
        dualStack = address == QHostAddress(QHostAddress::Any);
        const Q_IPV6ADDR v6 = dualStack ? QHostAddress(QHostAddress::AnyIPv6).toIPv6Address() : address.toIPv6Address();
        at.v6 = true;
        std::memcpy(at.bytes.data(), v6.c, 16);
        at.port = port;
    }
    const int fd = m_api.listen(at, dualStack, 1024);
    if (fd < 0) {
        error = listenErrorText(-fd);
        number = listenErrorNumber(-fd);
        return false;
    }
    if (m_api.localAddress(fd, m_address) != 0) m_address = at;
    if (const int e = m_api.watch(fd, true, false); e != 0) {
        m_api.close(fd);
        error = listenErrorText(-e);
        number = listenErrorNumber(-e);
        return false;
    }
    m_listener = fd;
    // The one notifier of every socket, made when the first one exists (and an event loop does).
    if (!m_wake && m_api.wakeDescriptor() >= 0) {
        m_wake = std::make_unique<QSocketNotifier>(m_api.wakeDescriptor(), QSocketNotifier::Read);
        connect(m_wake.get(), &QSocketNotifier::activated, this, &TarvexSock::serviceReady);
    }
    m_limit = m_api.descriptorLimit();
    m_spare = std::max(m_api.openPlaceholder(), -1);
    return true;
}

QHostAddress TarvexSock::serverAddress() const
{
    if (!isListening()) return {};
    if (m_address.v6) return QHostAddress(m_address.bytes.data());
    std::uint32_t n = 0;
    std::memcpy(&n, m_address.bytes.data(), 4);
    return QHostAddress(ntohl(n));
}

void TarvexSock::closeAll()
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

void TarvexSock::serviceReady()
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

void TarvexSock::acceptPending()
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
            shortage(QStringLiteral("the system has no memory for another connection"));
            pauseAccepting();
            return;
        }
        // A client gone before it was taken (ECONNABORTED and the like) leaves nothing to serve.
        if (fd < 0) continue;
        if (fd >= m_limit - kDescriptorReserve) {
            m_api.close(fd);
            shortage(QStringLiteral("every descriptor but the %1 kept for the server is taken").arg(kDescriptorReserve));
            continue;
        }
        if (m_api.watch(fd, true, false) != 0) {
            m_api.close(fd);
            shortage(QStringLiteral("the readiness set takes no more sockets"));
            continue;
        }
        m_short = false;
        auto c = std::make_unique<Connection>(fd, peer);
        c->readWatched = true;
        m_sockets.emplace(fd, std::move(c));
        ++m_count;
        // Bytes already waiting make the socket ready at the next wake-up.
        emit countChanged(m_count);
    }
}

void TarvexSock::shedOne()
{
    shortage(QStringLiteral("the process has no descriptor left"));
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

void TarvexSock::pauseAccepting()
{
    if (m_paused || m_listener < 0) return;
    m_paused = true;
    m_api.unwatch(m_listener);
    QTimer::singleShot(kAcceptRetryMs, this, [this] {
        m_paused = false;
        if (m_listener < 0) return;
        if (m_spare < 0) m_spare = std::max(m_api.openPlaceholder(), -1);
        m_api.watch(m_listener, true, false);
    });
}

void TarvexSock::shortage(const QString& why)
{
    // Once per shortage: it ends when a connection is taken again.
    if (m_short) return;
    m_short = true;
    emit notice(QStringLiteral("new connections are closed at once: %1").arg(why));
}

void TarvexSock::onReadable(Connection* connection)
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
        send(connection, answer.data(), static_cast<qint64>(answer.size()));
    } else {
        BlowItOutYourTCPIPPort(connection);
    }
}

void TarvexSock::BlowItOutYourTCPIPPort(Connection* connection)
{
    std::string_view reply;
    try {
        reply = m_source.fullReply();
    } catch (const std::exception& e) {
        // Building the reply failed (out of memory): nothing is sent for this request and the
        // connection stays open for the next one.
        emit replyFailed(QString::fromLocal8Bit(e.what()), kReplyBuildError);
        return;
    }
    // A connection that fails here is closed, as a client that left is nobody's error.
    send(connection, reply.data(), static_cast<qint64>(reply.size()));
}

bool TarvexSock::flush(Connection* c)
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

void TarvexSock::rewatch(Connection* c)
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

bool TarvexSock::send(Connection* connection, const char* data, qint64 size)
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
        const QString peer = peerText(connection);
        const qint64 queued = connection->queued();
        release(connection);
        emit notice(QStringLiteral("dropped client %1: %2 bytes of answers unread").arg(peer).arg(queued));
        return false;
    }
    rewatch(connection);
    return connection->isOpen();
}

void TarvexSock::onWritable(Connection* connection)
{
    if (!connection->isOpen() || connection->queued() == 0) return;
    if (!flush(connection)) {
        release(connection);
        return;
    }
    if (connection->queued() > 0) return;
    if (connection->closing) {
        release(connection);
        return;
    }
    rewatch(connection);
}

bool TarvexSock::release(Connection* connection)
{
    const auto it = m_sockets.find(connection->fd);
    if (!connection->isOpen() || it == m_sockets.end() || it->second.get() != connection) return false;
    m_api.close(connection->fd);
    connection->fd = -1;
    m_released.push_back(std::move(it->second));
    m_sockets.erase(it);
    --m_count;
    emit countChanged(m_count);
    return true;
}

QString TarvexSock::peerText(const Connection* connection) const
{
    const platform::SocketAddress& p = connection->peer;
    QHostAddress address;
    if (p.v6) {
        address = QHostAddress(p.bytes.data());
    } else {
        std::uint32_t n = 0;
        std::memcpy(&n, p.bytes.data(), 4);
        address = QHostAddress(ntohl(n));
    }
    return address.toString() + ':' + QString::number(p.port);
}

}  // namespace server
