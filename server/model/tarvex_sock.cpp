#include "tarvex_sock.h"

#include "flightdata/reply.h"

#include <QTcpSocket>
#include <QTimer>

namespace server {

namespace {
// Accepting pauses when the process runs out of descriptors; try again after this long.
constexpr int kAcceptRetryMs = 100;
}  // namespace

TarvexSock::TarvexSock(ReplySource& source, QObject* parent) : QObject(parent), m_source(source)
{
    m_listener.setObjectName(QStringLiteral("TarvexSock"));
    m_listener.setMaxPendingConnections(1024);
    m_listener.setListenBacklogSize(1024);
    connect(&m_listener, &QTcpServer::newConnection, this, &TarvexSock::onNewConnection);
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
    for (QTcpSocket* s : m_sockets) {
        s->disconnect(this);
        s->abort();
        delete s;
    }
    m_sockets.clear();
}

void TarvexSock::onNewConnection()
{
    while (QTcpSocket* s = m_listener.nextPendingConnection()) {
        s->setParent(nullptr);
        s->setReadBufferSize(kReadBufferSize);
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_sockets.insert(s);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { onDisconnected(s); });
        ++m_count;
        emit countChanged(m_count);
        // Bytes may already be waiting; readyRead only reports later arrivals.
        if (s->bytesAvailable() > 0) onReadyRead(s);
    }
}

void TarvexSock::onAcceptError(QAbstractSocket::SocketError)
{
    emit notice(QStringLiteral("accepting a connection failed: ") + m_listener.errorString());
    // QTcpServer pauses accepting after a hard error such as running out of descriptors.
    QTimer::singleShot(kAcceptRetryMs, this, [this] {
        if (m_listener.isListening()) m_listener.resumeAccepting();
    });
}

void TarvexSock::onReadyRead(QTcpSocket* socket)
{
    if (!m_sockets.contains(socket)) return;
    // Everything that has arrived is one request; only its first byte and length matter.
    qint64 total = 0;
    char first = 0;
    for (;;) {
        const qint64 n = socket->read(m_request.data(), static_cast<qint64>(m_request.size()));
        if (n <= 0) break;
        if (total == 0) first = m_request[0];
        total += n;
    }
    if (total == 0) return;
    if (total == 1 && first == fd::kActivityQuery) {
        const std::array<char, 2> answer = fd::activityAnswer(m_source.isActive());
        send(socket, answer.data(), static_cast<qint64>(answer.size()));
    } else {
        BlowItOutYourTCPIPPort(socket);
    }
}

void TarvexSock::BlowItOutYourTCPIPPort(QTcpSocket* socket)
{
    const std::string_view reply = m_source.fullReply();
    if (!send(socket, reply.data(), static_cast<qint64>(reply.size())))
        emit replyFailed(socket->errorString(), static_cast<int>(socket->error()));
}

bool TarvexSock::send(QTcpSocket* socket, const char* data, qint64 size)
{
    if (socket->state() != QAbstractSocket::ConnectedState) return true;  // its close follows
    if (socket->write(data, size) != size) return false;
    // Hand the answer to the system now rather than on the next loop iteration: one send per
    // answer, no write notifier to arm and disarm.
    socket->flush();
    if (socket->bytesToWrite() > m_queueLimit) {
        const QString peer = socket->peerAddress().toString() + ':' + QString::number(socket->peerPort());
        const qint64 queued = socket->bytesToWrite();
        release(socket);
        socket->abort();
        emit notice(QStringLiteral("dropped client %1: %2 bytes of answers unread").arg(peer).arg(queued));
    }
    return true;
}

void TarvexSock::onDisconnected(QTcpSocket* socket) { release(socket); }

bool TarvexSock::release(QTcpSocket* socket)
{
    if (m_sockets.erase(socket) == 0) return false;
    socket->disconnect(this);
    socket->deleteLater();
    --m_count;
    emit countChanged(m_count);
    return true;
}

}  // namespace server
