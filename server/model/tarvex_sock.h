// The TCP server on Qt's event loop: the core's rules (server/core/tcp_server.h) woken by one
// notifier on the readiness set, so a wake-up costs the sockets that are ready, however many are
// open, and its news turned into signals.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include "platform/stream_sockets.h"
#include "server/core/tcp_server.h"

#include <memory>

class QSocketNotifier;

namespace server {

// A one-shot timer on Qt's event loop, cancelled with `context`.
OneShotTimer qtOneShotTimer(QObject* context);

// An address for listen(); `dualStack` is set for the any-address, which takes IPv4 and IPv6.
platform::SocketAddress socketAddress(const QHostAddress& address, quint16 port, bool& dualStack);
QHostAddress hostAddress(const platform::SocketAddress& address);

// Wakes `server` whenever the readiness set of `sockets` has something to report (nothing when the
// set is driven by hand, as the fake is).
std::unique_ptr<QSocketNotifier> serviceOnWake(platform::StreamSockets& sockets, TcpServer& server);

class TarvexSock : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultQueueLimit = TcpServer::kDefaultQueueLimit;
    static constexpr qint64 kReadBufferSize = TcpServer::kReadBufferSize;
    static constexpr int kDescriptorReserve = TcpServer::kDescriptorReserve;
    static constexpr int kEventsPerWake = TcpServer::kEventsPerWake;
    static constexpr int kAcceptRetryMs = TcpServer::kAcceptRetryMs;

    // Over this process's sockets.
    explicit TarvexSock(ReplySource& source, QObject* parent = nullptr);
    // Over `sockets` (this process's own when null), which must outlive this; tests pass a fake
    // and call serviceReady().
    TarvexSock(ReplySource& source, platform::StreamSockets* sockets, QObject* parent = nullptr);
    ~TarvexSock() override;

    // Starts listening; on failure `error` and `number` say why and nothing changes.
    bool listen(const QHostAddress& address, quint16 port, QString& error, int& number);
    bool isListening() const { return m_server.isListening(); }
    quint16 serverPort() const { return m_server.serverPort(); }
    QHostAddress serverAddress() const;

    int connectionCount() const { return m_server.connectionCount(); }
    void resetCount() { m_server.resetCount(); }
    int openConnections() const { return m_server.openConnections(); }
    void setQueueLimit(qint64 bytes) { m_server.setQueueLimit(bytes); }
    void setQueueBudget(std::size_t bytes) { m_server.setQueueBudget(bytes); }
    std::size_t queuedTotal() const { return m_server.queuedTotal(); }
    void serviceReady() { m_server.serviceReady(); }
    void closeAll() { m_server.closeAll(); }

    TcpServer& core() { return m_server; }

signals:
    void countChanged(int count);
    // Building a full reply failed; nothing was sent for that request.
    void replyFailed(const QString& description, int number);
    // Something the user may want to know that needs no answer (a dropped client, accept trouble).
    void notice(const QString& text);

private:
    TarvexSock(ReplySource& source, std::unique_ptr<platform::StreamSockets> own,
               platform::StreamSockets* sockets, QObject* parent);

    // The core's news, as this object's signals.
    struct Forward final : TcpServerEvents {
        explicit Forward(TarvexSock& owner) : sock(owner) {}
        void countChanged(int count) override { emit sock.countChanged(count); }
        void replyFailed(const std::string& description, int number) override
        {
            emit sock.replyFailed(QString::fromLocal8Bit(description.c_str()), number);
        }
        void notice(const std::string& text) override { emit sock.notice(QString::fromStdString(text)); }
        TarvexSock& sock;
    };

    std::unique_ptr<platform::StreamSockets> m_own;
    platform::StreamSockets& m_api;
    Forward m_forward{*this};
    TcpServer m_server;
    std::unique_ptr<QSocketNotifier> m_wake;
};

}  // namespace server
