#include "tarvex_sock.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstring>
#include <malloc.h>

namespace server {

OneShotTimer qtOneShotTimer(QObject* context)
{
    return [guard = QPointer<QObject>(context)](int ms, std::function<void()> callback) {
        if (guard) QTimer::singleShot(ms, guard.data(), std::move(callback));
    };
}

platform::SocketAddress socketAddress(const QHostAddress& address, quint16 port, bool& dualStack)
{
    dualStack = false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return platform::SocketAddress::ipv4(address.toIPv4Address(), port);
    // Any protocol: the IPv6 any-address that takes IPv4 clients too.
    dualStack = address == QHostAddress(QHostAddress::Any);
    const Q_IPV6ADDR v6 = dualStack ? QHostAddress(QHostAddress::AnyIPv6).toIPv6Address() : address.toIPv6Address();
    platform::SocketAddress at;
    at.v6 = true;
    std::memcpy(at.bytes.data(), v6.c, 16);
    at.port = port;
    return at;
}

QHostAddress hostAddress(const platform::SocketAddress& address)
{
    if (address.v6) return QHostAddress(address.bytes.data());
    const std::uint8_t* b = address.bytes.data();
    return QHostAddress(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]);
}

std::unique_ptr<QSocketNotifier> serviceOnWake(platform::StreamSockets& sockets, TcpServer& server)
{
    if (sockets.wakeDescriptor() < 0) return nullptr;
    auto wake = std::make_unique<QSocketNotifier>(sockets.wakeDescriptor(), QSocketNotifier::Read);
    QObject::connect(wake.get(), &QSocketNotifier::activated, wake.get(), [&server] { server.serviceReady(); });
    return wake;
}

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
    : QObject(parent), m_own(std::move(own)), m_api(m_own ? *m_own : *sockets),
      m_server(source, m_api, m_forward, qtOneShotTimer(this))
{
    // The allocator keeps freed memory for later; once the queues of never-reading clients are
    // gone, none of it is needed.
    m_server.setGiveBackMemory([] { ::malloc_trim(0); });
}

TarvexSock::~TarvexSock()
{
    // The notifier goes before the sockets it watches.
    m_wake.reset();
    m_server.closeAll();
}

bool TarvexSock::listen(const QHostAddress& address, quint16 port, QString& error, int& number)
{
    bool dualStack = false;
    const platform::SocketAddress at = socketAddress(address, port, dualStack);
    std::string text;
    if (!m_server.listen(at, dualStack, text, number)) {
        error = QString::fromLocal8Bit(text.c_str());
        return false;
    }
    // The one notifier of every socket, made when the first one exists (and an event loop does).
    if (!m_wake) m_wake = serviceOnWake(m_api, m_server);
    return true;
}

QHostAddress TarvexSock::serverAddress() const
{
    if (!isListening()) return {};
    return hostAddress(m_server.address());
}

}  // namespace server
