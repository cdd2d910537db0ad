#include "connection.h"

#include "station/core/connection_texts.h"
#include "station/core/connection_values.h"

#include "contract/automation_contract.h"

namespace station {

namespace {

const QString kProgId = QString::fromLatin1(automation::kServiceName.data(), qsizetype(automation::kServiceName.size()));

}  // namespace

// ---- StationSocket ---------------------------------------------------------------------------

StationSocket::StationSocket(QObject* parent) : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &StationSocket::dataArrival);
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_stuck == kSocketError)
            return;
        m_stuck = error == QAbstractSocket::RemoteHostClosedError ? kSocketClosing : kSocketError;
    });
    // The peer went away without an error being reported first.
    connect(&m_socket, &QAbstractSocket::disconnected, this, [this] {
        if (m_stuck < 0)
            m_stuck = kSocketClosing;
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
    // Out at once, as the control sends, not when the event loop next runs.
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
      m_object(settings.callTimeoutMs)
{
    connect(&m_socket, &StationSocket::dataArrival, this, &StationConnection::sktMondrel_DataArrival);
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
        if (const std::optional<std::uint16_t> port = portFromText(w.port))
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
        m_object.create(*m_bus, nullptr, kProgId);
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

void StationConnection::releaseObject() { m_object.release(); }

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
}

}  // namespace station
