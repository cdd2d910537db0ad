#include "connection.h"

#include "platform/stream_sockets.h"

#include "station/core/connection_texts.h"
#include "station/core/connection_values.h"

#include "contract/qt/qt_names.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace station {

namespace {

const QString kProgId = automation::serviceName();

}  // namespace

// ---- StationSocket ---------------------------------------------------------------------------

StationSocket::StationSocket(QObject* parent) : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &StationSocket::dataArrival);
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_stuck == kSocketError)
            return;
        m_stuck = error == QAbstractSocket::RemoteHostClosedError ? kSocketClosing : kSocketError;
        emit failed(error, m_socket.errorString());
    });
    // The peer went away without an error being reported first.
    connect(&m_socket, &QAbstractSocket::disconnected, this, [this] {
        if (m_stuck < 0) {
            m_stuck = kSocketClosing;
            emit failed(QAbstractSocket::RemoteHostClosedError, QString());
        }
    });
}

bool StationSocket::connectToServer()
{
    if (state() != kSocketClosed)
        return false;
    m_socket.connectToHost(m_host, m_port);
    return true;
}

int StationSocket::state() const
{
    if (m_stuck >= 0)
        return m_stuck;
    switch (m_socket.state()) {
    case QAbstractSocket::UnconnectedState: return kSocketClosed;
    case QAbstractSocket::HostLookupState: return kSocketResolvingHost;
    case QAbstractSocket::ConnectingState: return kSocketConnecting;
    case QAbstractSocket::ConnectedState: return kSocketConnected;
    case QAbstractSocket::BoundState: return kSocketOpen;
    case QAbstractSocket::ListeningState: return kSocketListening;
    case QAbstractSocket::ClosingState: return kSocketClosing;
    }
    return kSocketError;
}

bool StationSocket::send(std::string_view bytes)
{
    if (state() != kSocketConnected)
        return false;
    // Out at once, as the control sends, not when the event loop next runs. While nothing waits in
    // the socket's own buffer the bytes go straight to the system, so a request costs no buffer
    // chunk and no write notifier; what the system does not take, and a failure (which the socket
    // then reports itself), go through the socket as before.
    if (m_socket.bytesToWrite() == 0) {
        const qintptr fd = m_socket.socketDescriptor();
        const long sent = fd >= 0 ? platform::sendNow(static_cast<int>(fd), bytes.data(), bytes.size()) : -1;
        if (sent == static_cast<long>(bytes.size()))
            return true;
        if (sent > 0)
            bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    const bool queued = m_socket.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
    m_socket.flush();
    return queued;
}

void StationSocket::close()
{
    // At once, as the control closes: nothing lingers in a closing state.
    const QSignalBlocker quiet(m_socket);
    m_socket.abort();
    m_stuck = -1;
}

// ---- StationConnection -----------------------------------------------------------------------

StationConnection::StationConnection(StationModel& model, ConnectionSettings settings, QObject* parent)
    : QObject(parent),
      m_model(model),
      m_bus(std::move(settings.bus)),
      m_object(settings.callTimeoutMs),
      m_callTimeoutMs(settings.callTimeoutMs)
{
    connect(&m_socket, &StationSocket::dataArrival, this, &StationConnection::sktMondrel_DataArrival);
    connect(&m_socket, &StationSocket::failed, this, [this](QAbstractSocket::SocketError error, const QString& text) {
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError: diagnose({Cause::Refused, tcpPlace(), {}}); break;
        case QAbstractSocket::HostNotFoundError: diagnose({Cause::HostNotFound, tcpPlace(), {}}); break;
        // Unreachable hosts and networks, in the system's words.
        case QAbstractSocket::NetworkError: diagnose({Cause::Unreachable, tcpPlace(), text.toStdString()}); break;
        case QAbstractSocket::RemoteHostClosedError: diagnose({Cause::ClosedByServer, tcpPlace(), {}}); break;
        default: diagnose({Cause::SocketFailed, tcpPlace(), text.toStdString()}); break;
        }
    });
}

StationConnection::~StationConnection() = default;

void StationConnection::optConnectType_Click(int index)
{
    WindowState& w = m_model.state().window;
    w.tcpCaptionBold = false;
    w.connectType = index == 0 ? ConnectType::TcpIp : ConnectType::Dcom;
    w.message.clear();
    if (index == 0) {
        w.addressEnabled = w.portEnabled = true;
        releaseObject();
        m_socket.setRemoteHost(QString::fromLatin1(trimBlanks(w.address)));
        if (const std::optional<std::uint16_t> port = portFromWholeNumber(w.port))
            m_socket.setRemotePort(*port);
        if (m_socket.connectToServer())
            m_reception.resetStream();
        if (m_model.state().flags.screenUpdate)
            w.message = socketStateText(m_socket.state());
    } else {
        w.addressEnabled = w.portEnabled = false;
        CloseSockets();
        // A ProgID that is not registered, or a server that cannot start, leaves the object empty.
        if (!m_bus)
            m_bus = QDBusConnection::sessionBus();
        if (!m_bus->isConnected()) {
            diagnose({Cause::NoBus, {}, m_bus->lastError().message().toStdString()});
        } else {
            if (!m_owner) {
                m_owner = std::make_unique<QDBusServiceWatcher>(kProgId, *m_bus,
                                                                QDBusServiceWatcher::WatchForOwnerChange);
                connect(m_owner.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                        [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                            followOwner(oldOwner, newOwner);
                        });
            }
            createObject();
        }
    }
    m_model.notifyWindowChanged();
    if (m_activityCheck)
        m_activityCheck();
}

void StationConnection::CloseSockets()
{
    m_socket.close();
    m_reception.resetStream();
}

// Without waiting: a stopped server must not hold up the switch to TCP/IP or the shutdown.
void StationConnection::releaseObject() { m_object.releaseWithoutWaiting(); }

std::string StationConnection::tcpPlace() const
{
    return m_socket.remoteHost().toStdString() + ":" + std::to_string(m_socket.remotePort());
}

void StationConnection::diagnose(const Diagnosis& now)
{
    if (m_model.isEnding())
        return;
    if (const std::optional<std::string> line = m_causes.update(now))
        m_model.sayNotice(*line);
}

namespace {

bool isTimeout(const QString& errorName)
{
    return errorName == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
}

bool isNobodyThere(const QString& errorName)
{
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

}  // namespace

void StationConnection::objectNotMade()
{
    const QString name = m_object.lastErrorName();
    const std::string service = kProgId.toStdString();
    if (isNobodyThere(name))
        diagnose({Cause::NoServer, service, {}});
    else if (isTimeout(name))
        diagnose({Cause::NotAnswering, service, {}});
    else
        diagnose({Cause::ObjectRefused, service, m_object.lastError().toStdString()});
}

void StationConnection::diagnoseObjectCall(bool ok, std::optional<bool> simulatorActive)
{
    const std::string service = kProgId.toStdString();
    if (ok) {
        diagnose({simulatorActive.value_or(true) ? Cause::Receiving : Cause::SimulatorInactive, service, {}});
        return;
    }
    const QString name = m_object.lastErrorName();
    if (isTimeout(name))
        diagnose({Cause::NotAnswering, service, {}});
    else if (isNobodyThere(name))
        diagnose({Cause::ServerLeft, service, {}});
}

void StationConnection::followOwner(const QString& oldOwner, const QString& newOwner)
{
    if (m_model.isEnding() || m_model.state().window.connectType != ConnectType::Dcom)
        return;
    if (!oldOwner.isEmpty() && oldOwner == m_object.server()) {
        // Our object went with its server: every call on it fails at once from now on.
        m_object.forget();
        diagnose({Cause::ServerLeft, kProgId.toStdString(), {}});
    }
    if (newOwner.isEmpty() || m_object.isCreated() || m_object.isCreating())
        return;
    // A server has come (back): an object of its own.
    createObject();
}

void StationConnection::askAgainForAnObject()
{
    const std::optional<Diagnosis>& cause = m_causes.current();
    if (m_model.isEnding() || !m_bus || m_object.isCreated() || m_object.isCreating() || !cause ||
        cause->cause != Cause::NotAnswering || m_model.state().window.connectType != ConnectType::Dcom ||
        m_pinging)
        return;
    // A ping first: calls pile up in a stopped server's queue, and a pile of pings makes no
    // objects when it goes on.
    QDBusMessage ping = QDBusMessage::createMethodCall(kProgId, QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus.Peer"),
                                                       QStringLiteral("Ping"));
    ping.setAutoStartService(false);
    m_pinging = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(ping, m_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_pinging = false;
        if (!w->isError() && !m_model.isEnding() && m_model.state().window.connectType == ConnectType::Dcom &&
            !m_object.isCreated() && !m_object.isCreating())
            createObject();
    });
}

void StationConnection::createObject()
{
    // Without waiting: a server that is stopped must not hold up the window. The object is there
    // when the answer comes, and the activity check runs again then.
    const bool asked = m_object.startCreate(*m_bus, [this](bool made) {
        if (!made) {
            objectNotMade();
            return;
        }
        if (m_activityCheck)
            m_activityCheck();
    }, kProgId);
    if (!asked)
        objectNotMade();
}

void StationConnection::sktMondrel_DataArrival()
{
    // The socket does not signal again while its handler runs; what comes during the handler's
    // yield is taken by this loop as the next arrival.
    if (m_inArrival)
        return;
    m_inArrival = true;
    const Reception::Hooks hooks{
        [this] {
            m_model.notifyWindowChanged();
            m_model.yield();
        },
        [this] { m_model.activityTimer().start(); },
    };
    while (!m_model.isEnding() && m_socket.bytesAvailable() > 0) {
        const QByteArray bytes = m_socket.readAll();
        m_reception.onArrival(m_model.state(), std::string_view(bytes.constData(), std::size_t(bytes.size())), hooks);
        m_model.notifyWindowChanged();
    }
    m_inArrival = false;
    // Whatever came, tarvex answered: data while the simulator runs, an inactive answer otherwise.
    const StationFlags& flags = m_model.state().flags;
    if (flags.simulatorActive)
        diagnose({Cause::Receiving, tcpPlace(), {}});
    else if (!flags.activityReplyPending && m_socket.state() == kSocketConnected)
        diagnose({Cause::SimulatorInactive, tcpPlace(), {}});
}

}  // namespace station
