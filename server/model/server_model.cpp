#include "server_model.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSocketNotifier>

namespace server {

ServerModel::ServerModel(platform::AreaSource& areas, std::string areaName, MessageSink& sink,
                         YieldHook yield, EndHook end, QObject* parent)
    : ServerModel(areas, nullptr, std::move(areaName), sink, std::move(yield), std::move(end), parent)
{
}

ServerModel::ServerModel(platform::AreaSource& areas, platform::StreamSockets* sockets, std::string areaName,
                         MessageSink& sink, YieldHook yield, EndHook end, QObject* parent)
    : QObject(parent), m_own(sockets ? nullptr : std::make_unique<platform::PosixStreamSockets>()),
      m_api(m_own ? *m_own : *sockets)
{
    m_timer.setObjectName(QStringLiteral("tmrF4Dat"));
    m_timer.setTimerType(Qt::PreciseTimer);
    ServerHooks hooks;
    hooks.yield = std::move(yield);
    hooks.end = std::move(end);
    hooks.setTimerInterval = [this](int ms) { m_timer.setInterval(ms); };
    hooks.startTimer = [this] { m_timer.start(); };
    hooks.stopTimer = [this] { m_timer.stop(); };
    hooks.oneShot = qtOneShotTimer(this);
    hooks.hostInfo = [this] { return localHost(); };
    m_core = std::make_unique<ServerCore>(areas, m_api, std::move(areaName), sink, std::move(hooks));
    m_core->addObserver(m_forward);
    setBindAddress(m_bind);
    connect(&m_timer, &QTimer::timeout, this, &ServerModel::tick);
}

ServerModel::~ServerModel()
{
    // The notifier goes before the sockets it watches, the core (timer off, sockets closed) before
    // the timer and the sockets it uses.
    m_wake.reset();
    m_core.reset();
}

void ServerModel::Forward::hostChanged(const std::string& name, const std::string& address)
{
    model.m_hostName = QString::fromStdString(name);
    model.m_hostAddress = QString::fromStdString(address);
    emit model.hostChanged(model.m_hostName, model.m_hostAddress);
}

void ServerModel::Forward::listening(const platform::SocketAddress& address)
{
    // The one notifier of every socket, made when the first one exists (and an event loop does).
    if (!model.m_wake) model.m_wake = serviceOnWake(model.m_api, model.m_core->tcp());
    emit model.listening(server::hostAddress(address), address.port);
}

void ServerModel::selectModelText(const QString& displayText)
{
    if (const auto model = fd::modelFromDisplayText(displayText.toStdString())) setMemoryModel(*model);
}

void ServerModel::setPortText(const QString& text)
{
    m_portText = text;
    m_core->setPortText(text.toStdString());
}

void ServerModel::setBindAddress(const QHostAddress& address)
{
    m_bind = address;
    bool dualStack = false;
    const platform::SocketAddress at = socketAddress(address, 0, dualStack);
    m_core->setBindAddress(at, dualStack);
}

HostInfo ServerModel::localHost() const
{
    HostInfo host{QHostInfo::localHostName().toStdString(), {}};
    if (m_bind != QHostAddress(QHostAddress::AnyIPv4) && m_bind != QHostAddress(QHostAddress::Any)) {
        host.address = m_bind.toString().toStdString();
        return host;
    }
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
            host.address = a.toString().toStdString();
            return host;
        }
    host.address = QHostAddress(QHostAddress::LocalHost).toString().toStdString();
    return host;
}

}  // namespace server
