#include "tarvex_sock.h"

#include <exception>

#include "flightdata/reply.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <string>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace server {

namespace {
// Accepting pauses when the process runs out of descriptors; try again after this long.
constexpr int kAcceptRetryMs = 100;

// One non-blocking send without SIGPIPE: the bytes taken, 0 when the system takes nothing now,
// -1 when the connection is gone.
qint64 sendSome(int fd, const char* data, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return 0;
        return -1;
    }
}
}  // namespace

// One accepted connection: its descriptor, a read notifier that is always on, a write notifier
// that is on only while answers wait in the queue. A child of TarvexSock, so whatever is still
// waiting for a deferred deletion goes with the server.
class TarvexConnection : public QObject {
public:
    TarvexConnection(int fd, const sockaddr_storage& peer, QObject* parent)
        : QObject(parent), m_fd(fd), m_peer(peer), m_read(fd, QSocketNotifier::Read, this)
    {
    }
    ~TarvexConnection() override { shut(); }

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    qint64 queued() const { return static_cast<qint64>(m_queue.size() - m_sent); }

    // Closes the descriptor now; the object itself stays until its deletion.
    void shut()
    {
        if (m_fd < 0) return;
        m_read.setEnabled(false);
        if (m_write) m_write->setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
    }

    QString peerText() const
    {
        const QHostAddress address(reinterpret_cast<const sockaddr*>(&m_peer));
        quint16 port = 0;
        if (m_peer.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<const sockaddr_in*>(&m_peer)->sin_port);
        else if (m_peer.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<const sockaddr_in6*>(&m_peer)->sin6_port);
        return address.toString() + ':' + QString::number(port);
    }

    void enqueue(const char* data, std::size_t size)
    {
        // Reclaim what was already sent once it is most of the queue, so it never grows beyond
        // about twice what waits.
        if (m_sent > 0 && m_sent >= m_queue.size() / 2) {
            m_queue.erase(0, m_sent);
            m_sent = 0;
        }
        m_queue.append(data, size);
    }

    // Sends what waits until the system takes no more; false when the connection is gone.
    bool flush()
    {
        while (m_sent < m_queue.size()) {
            const qint64 n = sendSome(m_fd, m_queue.data() + m_sent, m_queue.size() - m_sent);
            if (n < 0) return false;
            if (n == 0) break;
            m_sent += static_cast<std::size_t>(n);
        }
        if (m_sent == m_queue.size()) {
            m_queue.clear();
            m_sent = 0;
        }
        return true;
    }

    QSocketNotifier& readNotifier() { return m_read; }
    // The write notifier, created when first needed.
    QSocketNotifier& writeNotifier(bool& created)
    {
        created = m_write == nullptr;
        if (created) m_write = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        return *m_write;
    }
    bool writeWanted() const { return m_write && m_write->isEnabled(); }
    void stopWriting()
    {
        if (m_write) m_write->setEnabled(false);
    }

    // The client sent its end of the connection while answers still waited: those go out first.
    bool closing = false;

private:
    int m_fd;
    sockaddr_storage m_peer;
    QSocketNotifier m_read;
    QSocketNotifier* m_write = nullptr;
    std::string m_queue;
    std::size_t m_sent = 0;
};

void TarvexSock::Listener::incomingConnection(qintptr descriptor)
{
    m_owner.onNewConnection(static_cast<int>(descriptor));
}

TarvexSock::TarvexSock(ReplySource& source, QObject* parent)
    : QObject(parent), m_source(source), m_listener(*this)
{
    m_listener.setObjectName(QStringLiteral("TarvexSock"));
    m_listener.setMaxPendingConnections(1024);
    m_listener.setListenBacklogSize(1024);
    connect(&m_listener, &QTcpServer::acceptError, this, &TarvexSock::onAcceptError);
}

TarvexSock::~TarvexSock() { closeAll(); }

bool TarvexSock::listen(const QHostAddress& address, quint16 port, QString& error, int& number)
{
    if (m_listener.listen(address, port)) return true;
    error = m_listener.errorString();
    number = static_cast<int>(m_listener.serverError());
    return false;
}

void TarvexSock::closeAll()
{
    m_listener.close();
    // A connection's handler may be what runs this: close now, delete later.
    std::unordered_set<TarvexConnection*> sockets;
    sockets.swap(m_sockets);
    for (TarvexConnection* c : sockets) {
        c->shut();
        c->deleteLater();
    }
}

void TarvexSock::onNewConnection(int descriptor)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // A client gone before this leaves no peer to name; its close follows at the first read.
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0) peer = {};
    const int one = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    auto* c = new TarvexConnection(descriptor, peer, this);
    m_sockets.insert(c);
    connect(&c->readNotifier(), &QSocketNotifier::activated, this, [this, c] { onReadable(c); });
    ++m_count;
    // Bytes already waiting make the read notifier fire on the next loop iteration.
    emit countChanged(m_count);
}

void TarvexSock::onAcceptError(QAbstractSocket::SocketError)
{
    emit notice(QStringLiteral("accepting a connection failed: ") + m_listener.errorString());
    // QTcpServer pauses accepting after a hard error such as running out of descriptors.
    QTimer::singleShot(kAcceptRetryMs, this, [this] {
        if (m_listener.isListening()) m_listener.resumeAccepting();
    });
}

void TarvexSock::onReadable(TarvexConnection* connection)
{
    if (!connection->isOpen()) return;
    // Everything that has arrived, up to the buffer's size, is one request; only its first byte
    // and length matter. What does not fit keeps the notifier firing and is the next request.
    ssize_t n;
    do {
        n = ::recv(connection->fd(), m_request.data(), m_request.size(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) release(connection);
        return;
    }
    if (n == 0) {
        // The client's end: close once its answers are out.
        if (connection->queued() == 0) {
            release(connection);
        } else {
            connection->closing = true;
            connection->readNotifier().setEnabled(false);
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

void TarvexSock::BlowItOutYourTCPIPPort(TarvexConnection* connection)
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

bool TarvexSock::send(TarvexConnection* connection, const char* data, qint64 size)
{
    if (!connection->isOpen()) return false;
    if (connection->queued() == 0) {
        // The usual case: the system takes the whole answer at once, nothing is copied.
        const qint64 n = sendSome(connection->fd(), data, static_cast<std::size_t>(size));
        if (n < 0) {
            release(connection);
            return false;
        }
        if (n == size) return true;
        connection->enqueue(data + n, static_cast<std::size_t>(size - n));
    } else {
        // Behind what already waits, in order.
        connection->enqueue(data, static_cast<std::size_t>(size));
        if (!connection->flush()) {
            release(connection);
            return false;
        }
    }
    if (connection->queued() > m_queueLimit) {
        const QString peer = connection->peerText();
        const qint64 queued = connection->queued();
        release(connection);
        emit notice(QStringLiteral("dropped client %1: %2 bytes of answers unread").arg(peer).arg(queued));
        return false;
    }
    if (connection->queued() > 0 && !connection->writeWanted()) {
        bool created = false;
        QSocketNotifier& w = connection->writeNotifier(created);
        if (created)
            connect(&w, &QSocketNotifier::activated, this, [this, connection] { onWritable(connection); });
        w.setEnabled(true);
    }
    return true;
}

void TarvexSock::onWritable(TarvexConnection* connection)
{
    if (!connection->isOpen()) return;
    if (!connection->flush()) {
        release(connection);
        return;
    }
    if (connection->queued() > 0) return;
    connection->stopWriting();
    if (connection->closing) release(connection);
}

bool TarvexSock::release(TarvexConnection* connection)
{
    if (m_sockets.erase(connection) == 0) return false;
    connection->shut();
    connection->deleteLater();
    --m_count;
    emit countChanged(m_count);
    return true;
}

}  // namespace server
