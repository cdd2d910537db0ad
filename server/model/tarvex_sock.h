// The TCP server: the listening socket (element 0 of TarvexSock) and one socket per accepted
// connection. Every arrival on a connection is one request, answered at once on that connection.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace server {

// What a request is answered from.
class ReplySource {
public:
    virtual ~ReplySource() = default;
    virtual bool isActive() const = 0;
    // The full reply for the data as it is now.
    virtual std::string_view fullReply() = 0;
};

class TarvexConnection;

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

    explicit TarvexSock(ReplySource& source, QObject* parent = nullptr);
    ~TarvexSock() override;

    // Starts listening; on failure `error` and `number` say why and nothing changes.
    bool listen(const QHostAddress& address, quint16 port, QString& error, int& number);
    bool isListening() const { return m_listener.isListening(); }
    quint16 serverPort() const { return m_listener.serverPort(); }
    QHostAddress serverAddress() const { return m_listener.serverAddress(); }

    // The connection count as the window shows it: reset to 0 by the check box, so it can differ
    // from the number of open connections.
    int connectionCount() const { return m_count; }
    void resetCount() { m_count = 0; }
    int openConnections() const { return static_cast<int>(m_sockets.size()); }

    void setQueueLimit(qint64 bytes) { m_queueLimit = bytes; }

    // Shutdown: closes every connection and the listening socket.
    void closeAll();

signals:
    void countChanged(int count);
    // Building a full reply failed; nothing was sent for that request.
    void replyFailed(const QString& description, int number);
    // Something the user may want to know that needs no answer (a dropped client, accept trouble).
    void notice(const QString& text);

private:
    // Accepts with the bare descriptor: a connection is served by TarvexConnection, not by a
    // QTcpSocket, whose buffering costs an extra system call or two per answer.
    class Listener : public QTcpServer {
    public:
        explicit Listener(TarvexSock& owner) : m_owner(owner) {}

    protected:
        void incomingConnection(qintptr descriptor) override;

    private:
        TarvexSock& m_owner;
    };
    friend class TarvexConnection;

    void onNewConnection(int descriptor);
    void onReadable(TarvexConnection* connection);
    void onWritable(TarvexConnection* connection);
    void onAcceptError(QAbstractSocket::SocketError error);
    void BlowItOutYourTCPIPPort(TarvexConnection* connection);
    // Sends bytes on a connection, queueing what the system does not take yet, and drops the
    // client when too much waits. False when the connection is gone (closed or dropped).
    bool send(TarvexConnection* connection, const char* data, qint64 size);
    // Forgets a connection: count down, close it, schedule its deletion. False when it was
    // already gone.
    bool release(TarvexConnection* connection);

    ReplySource& m_source;
    Listener m_listener;
    std::unordered_set<TarvexConnection*> m_sockets;
    int m_count = 0;
    qint64 m_queueLimit = kDefaultQueueLimit;
    std::array<char, kReadBufferSize> m_request{};
};

}  // namespace server
