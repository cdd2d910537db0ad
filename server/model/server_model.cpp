#include "server_model.h"

#include "server/core/messages.h"
#include "server/core/port_text.h"

#include <QHostInfo>
#include <QNetworkInterface>

#include <algorithm>

namespace server {

ServerModel::ServerModel(platform::AreaSource& areas, std::string areaName, MessageSink& sink,
                         YieldHook yield, EndHook end, QObject* parent)
    : ServerModel(areas, nullptr, std::move(areaName), sink, std::move(yield), std::move(end), parent)
{
}

ServerModel::ServerModel(platform::AreaSource& areas, platform::StreamSockets* sockets, std::string areaName,
                         MessageSink& sink, YieldHook yield, EndHook end, QObject* parent)
    : QObject(parent),
      m_refresh(areas, std::move(areaName)),
      m_sink(sink),
      m_yield(std::move(yield)),
      m_end(std::move(end)),
      m_sock(*this, sockets)
{
    m_timer.setObjectName(QStringLiteral("tmrF4Dat"));
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ServerModel::tick);
    connect(&m_sock, &TarvexSock::countChanged, this, &ServerModel::connectionCountChanged);
    connect(&m_sock, &TarvexSock::notice, this, &ServerModel::notice);
    connect(&m_sock, &TarvexSock::replyFailed, this, [this](const QString& description, int number) {
        show(kErrorTitle, replyErrorText(description.toStdString(), "BlowItOutYourTCPIPPort",
                                         "TarvexSock", number));
    });
}

ServerModel::~ServerModel()
{
    m_timer.stop();
    m_sock.closeAll();
}

void ServerModel::start()
{
    emit statusChanged(false);
    m_timer.setInterval(m_interval);
    emit intervalChanged(m_interval);
    if (m_yield) m_yield();
    if (m_shutDown) return;
    m_timer.start();
}

void ServerModel::tick()
{
    // A message box runs a nested event loop in which the timer keeps firing: a tick inside a tick
    // would count and report over the first one's box.
    if (m_inTick || m_shutDown) return;
    m_inTick = true;
    const RefreshMachine::TickResult r = m_refresh.tick(m_model);
    if (!r.notice.empty()) emit notice(QString::fromStdString(r.notice));
    using Outcome = RefreshMachine::Outcome;
    switch (r.outcome) {
    case Outcome::Stopped: break;
    case Outcome::NotAttached:
    case Outcome::Attached:
        emit statusChanged(isActive());
        if (m_yield) m_yield();
        break;
    case Outcome::Copied:
        if (m_yield) m_yield();
        break;
    case Outcome::RefreshError:
        emit statusChanged(isActive());
        // Fatal before its box is shown: a signal that ends the server while the box is open
        // must not turn the failed run into a normal end.
        m_failed = m_refresh.errorCount() >= RefreshMachine::kErrorLimit;
        show(kRefreshErrorTitle, refreshErrorText(r.description));
        if (m_failed) shutdown(1);
        break;
    case Outcome::AttachError:
        m_failed = true;
        show(kErrorTitle, routineErrorText(r.description, r.source, r.number));
        shutdown(1);
        break;
    }
    m_inTick = false;
}

void ServerModel::selectModelText(const QString& displayText)
{
    if (const auto model = fd::modelFromDisplayText(displayText.toStdString())) setMemoryModel(*model);
}

void ServerModel::setMemoryModel(fd::MemoryModel model)
{
    if (model == m_model) return;
    m_model = model;
    emit memoryModelChanged(model);
}

void ServerModel::setInterval(int ms)
{
    m_interval = std::clamp(ms, kMinInterval, kMaxInterval);
    m_timer.setInterval(m_interval);
    emit intervalChanged(m_interval);
}

void ServerModel::setTransmit(bool ticked)
{
    m_transmit = ticked;
    if (ticked && !m_shutDown) startListening();
    // The label keeps its text until the next connection changes the count.
    m_sock.resetCount();
}

void ServerModel::startListening()
{
    m_hostName = QHostInfo::localHostName();
    m_hostAddress = localAddressText();
    emit hostChanged(m_hostName, m_hostAddress);

    const std::optional<std::uint16_t> port = portFromText(m_portText.toStdString());
    if (!port) {
        show(kErrorTitle, sourceErrorText("Port \"" + m_portText.toStdString() +
                                              "\" is outside 0 to 65535", "chkF4Dat_Click", 0));
        return;
    }
    if (m_sock.isListening()) {
        // Ticked again after being cleared: still listening, nothing to start.
        if (*port == 0 || *port == m_sock.serverPort()) return;
        show(kErrorTitle, sourceErrorText("Already listening on port " +
                                              std::to_string(m_sock.serverPort()) + ", not on " +
                                              std::to_string(*port), "chkF4Dat_Click", 0));
        return;
    }
    QString error;
    int number = 0;
    if (!m_sock.listen(m_bind, *port, error, number)) {
        show(kErrorTitle, sourceErrorText("Listening on port " + std::to_string(*port) + " failed: " +
                                              error.toStdString(), "chkF4Dat_Click", number));
        return;
    }
    emit listening(m_sock.serverAddress(), m_sock.serverPort());
}

QString ServerModel::localAddressText() const
{
    if (m_bind != QHostAddress(QHostAddress::AnyIPv4) && m_bind != QHostAddress(QHostAddress::Any))
        return m_bind.toString();
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
    return QHostAddress(QHostAddress::LocalHost).toString();
}

std::string_view ServerModel::fullReply() { return m_reply.reply(*this, m_refresh.generation(m_model)); }

void ServerModel::show(std::string_view title, const std::string& text)
{
    m_sink.showMessage(title, text);
}

void ServerModel::shutdown(int status)
{
    if (m_shutDown) return;
    m_shutDown = true;
    if (m_failed) status = 1;
    m_timer.stop();
    m_refresh.release();
    m_sock.closeAll();
    emit shutDown(status);
    if (m_end) m_end(status);
}

}  // namespace server
