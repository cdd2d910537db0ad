// The TCP server: the listening socket (element 0 of TarvexSock) and one socket per accepted
// connection. Every arrival on a connection is one request, answered at once on that connection.
// All of them sit in one readiness set behind one notifier, so a wake-up costs the sockets that
// are ready, however many are open.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include "platform/stream_sockets.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace server {

// What a request is answered from.
class ReplySource {
public:
    virtual ~ReplySource() = default;
    virtual bool isActive() const = 0;
    // The full reply for the data as it is now.
    virtual std::string_view fullReply() = 0;
};

// The error number reported when a full reply could not be built.
inline constexpr int kReplyBuildError = 7;

class TarvexSock : public QObject {
    Q_OBJECT
public:
    // A client that sends requests without reading the answers is dropped once this much waits
    // for it; everyone else is served on.
    static constexpr qint64 kDefaultQueueLimit = 256 * 1024;
    // Bytes read from a connection at a time; a larger arrival is read in several pieces, each
    // still one request.
    static constexpr qint64 kReadBufferSize = 64 * 1024;
    // Descriptors kept free below the process's limit: the shared-memory area (the old and a new
    // one while the simulator restarts), the bus and whatever the event loop needs must always
    // find one. A connection that would take one of them is closed at once.
    static constexpr int kDescriptorReserve = 16;
    // Ready sockets handled per wake-up; more wait for the next one, so no client waits long.
    static constexpr int kEventsPerWake = 256;
    // Accepting pauses this long when even the spare descriptor is gone.
    static constexpr int kAcceptRetryMs = 100;

    // Over this process's sockets.
    explicit TarvexSock(ReplySource& source, QObject* parent = nullptr);
    // Over `sockets` (this process's own when null), which must outlive this; tests pass a fake
    // and call serviceReady().
    TarvexSock(ReplySource& source, platform::StreamSockets* sockets, QObject* parent = nullptr);
    ~TarvexSock() override;

    // Starts listening; on failure `error` and `number` say why and nothing changes.
    bool listen(const QHostAddress& address, quint16 port, QString& error, int& number);
    bool isListening() const { return m_listener >= 0; }
    quint16 serverPort() const { return m_address.port; }
    QHostAddress serverAddress() const;

    // The connection count as the window shows it: reset to 0 by the check box, so it can differ
    // from the number of open connections.
    int connectionCount() const { return m_count; }
    void resetCount() { m_count = 0; }
    int openConnections() const { return static_cast<int>(m_sockets.size()); }

    void setQueueLimit(qint64 bytes) { m_queueLimit = bytes; }

    // Handles what the readiness set reports now: connections to accept, requests, room to send.
    void serviceReady();

    // Shutdown: closes every connection and the listening socket.
    void closeAll();

signals:
    void countChanged(int count);
    // Building a full reply failed; nothing was sent for that request.
    void replyFailed(const QString& description, int number);
    // Something the user may want to know that needs no answer (a dropped client, accept trouble).
    void notice(const QString& text);

private:
    struct Connection;

    TarvexSock(ReplySource& source, std::unique_ptr<platform::StreamSockets> own,
               platform::StreamSockets* sockets, QObject* parent);

    void acceptPending();
    // Out of descriptors: take the waiting connection with the spare descriptor and close it, so
    // the listener stops reporting it; without a spare, stop accepting for a while.
    void shedOne();
    void pauseAccepting();
    void shortage(const QString& why);
    void onReadable(Connection* connection);
    void onWritable(Connection* connection);
    void BlowItOutYourTCPIPPort(Connection* connection);
    // Sends bytes on a connection, queueing what the system does not take yet, and drops the
    // client when too much waits. False when the connection is gone (closed or dropped).
    bool send(Connection* connection, const char* data, qint64 size);
    // Sends what waits until the system takes no more; false when the connection is gone.
    bool flush(Connection* connection);
    // Watches the connection for what it needs now: requests unless its client ended, room to
    // send while answers wait.
    void rewatch(Connection* connection);
    // Forgets a connection: count down, close it; the object lives on until no handler can hold
    // it. False when it was already gone.
    bool release(Connection* connection);
    QString peerText(const Connection* connection) const;

    std::unique_ptr<platform::StreamSockets> m_own;
    platform::StreamSockets& m_api;
    ReplySource& m_source;
    std::unique_ptr<QSocketNotifier> m_wake;
    int m_listener = -1;
    int m_spare = -1;
    int m_limit = 0;
    bool m_paused = false;
    bool m_short = false;
    platform::SocketAddress m_address;
    std::unordered_map<int, std::unique_ptr<Connection>> m_sockets;
    // Released connections, freed when no event handler runs (handlers nest through message boxes).
    std::vector<std::unique_ptr<Connection>> m_released;
    int m_depth = 0;
    int m_count = 0;
    qint64 m_queueLimit = kDefaultQueueLimit;
    std::array<char, kReadBufferSize> m_request{};
};

}  // namespace server
