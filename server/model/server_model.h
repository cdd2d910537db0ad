// The data server on Qt's event loop, without a window: the server's rules (server/core's
// ServerCore) with the refresh timer tmrF4Dat as a QTimer, the TCP server woken by a socket
// notifier, and what happens as signals. A window shows it and forwards the user's actions;
// headless runs use it alone.
#pragma once

#include "server/core/server_core.h"
#include "tarvex_sock.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace server {

class ServerModel : public QObject, public ServerState {
    Q_OBJECT
public:
    static constexpr int kMinInterval = ServerCore::kMinInterval;
    static constexpr int kMaxInterval = ServerCore::kMaxInterval;
    static constexpr int kDefaultInterval = ServerCore::kDefaultInterval;
    static constexpr const char* kDefaultPortText = ServerCore::kDefaultPortText;

    // Lets pending events run (QCoreApplication::processEvents in the program).
    using YieldHook = std::function<void()>;
    // Ends the process with this exit status; called once, by the shutdown routine.
    using EndHook = std::function<void(int status)>;

    ServerModel(platform::AreaSource& areas, std::string areaName, MessageSink& sink, YieldHook yield,
                EndHook end, QObject* parent = nullptr);
    // Over `sockets` (this process's own when null), which must outlive the model.
    ServerModel(platform::AreaSource& areas, platform::StreamSockets* sockets, std::string areaName,
                MessageSink& sink, YieldHook yield, EndHook end, QObject* parent = nullptr);
    ~ServerModel() override;

    // ServerState: what the TCP writer and the automation objects read.
    fd::MemoryModel memoryModel() const override { return m_core->memoryModel(); }
    bool isActive() const override { return m_core->isActive(); }
    const fd::FlightData& rawRecord(fd::MemoryModel model) const override { return m_core->rawRecord(model); }

    MessageSink& messageSink() { return m_core->messageSink(); }
    ServerCore& core() { return *m_core; }

    // Start-up: status "Falcon Inactive", timer interval from the current setting, then the timer runs.
    void start() { m_core->start(); }
    // One tick of tmrF4Dat: attach while not active, else copy; failures are reported and counted.
    void tick() { m_core->tick(); }

    // The memory model list lost the focus with this text; other texts leave the model as it is.
    void selectModelText(const QString& displayText);
    void setMemoryModel(fd::MemoryModel model) { m_core->setMemoryModel(model); }

    // The slider: the refresh interval in ms, kept within 1 to 500.
    void setInterval(int ms) { m_core->setInterval(ms); }
    int interval() const { return m_core->interval(); }

    // The port box's text, read again whenever listening starts.
    void setPortText(const QString& text);
    const QString& portText() const { return m_portText; }
    // Where to listen; every interface unless set.
    void setBindAddress(const QHostAddress& address);
    const QHostAddress& bindAddress() const { return m_bind; }

    // The "Transmit TCP/IP" check box was clicked: ticked starts listening; both reset the count.
    void setTransmit(bool ticked) { m_core->setTransmit(ticked); }
    bool transmit() const { return m_core->transmit(); }
    bool isListening() const { return m_core->isListening(); }
    quint16 listeningPort() const { return m_core->listeningPort(); }
    int connectionCount() const { return m_core->connectionCount(); }
    const QString& hostName() const { return m_hostName; }
    const QString& hostAddress() const { return m_hostAddress; }

    int errorCount() const { return m_core->errorCount(); }
    const RefreshMachine& refresh() const { return m_core->refresh(); }
    TcpServer& sockets() { return m_core->tcp(); }
    QTimer& timer() { return m_timer; }

    // The shutdown routine: timer off, area released, every socket closed, process ended. Runs once;
    // after a fatal error the status is 1 whatever `status` says.
    void shutdown(int status = 0) { m_core->shutdown(status); }
    bool isShutDown() const { return m_core->isShutDown(); }

signals:
    // The status label: "Tarvex" green bold when active, "Falcon Inactive" red regular otherwise.
    void statusChanged(bool active);
    void intervalChanged(int ms);
    void memoryModelChanged(fd::MemoryModel model);
    void connectionCountChanged(int count);
    void hostChanged(const QString& name, const QString& address);
    void listening(const QHostAddress& address, quint16 port);
    void notice(const QString& text);
    void shutDown(int status);

private:
    // The core's news, as this object's signals.
    struct Forward final : ServerObserver {
        explicit Forward(ServerModel& owner) : model(owner) {}
        void statusChanged(bool active) override { emit model.statusChanged(active); }
        void intervalChanged(int ms) override { emit model.intervalChanged(ms); }
        void memoryModelChanged(fd::MemoryModel m) override { emit model.memoryModelChanged(m); }
        void connectionCountChanged(int count) override { emit model.connectionCountChanged(count); }
        void hostChanged(const std::string& name, const std::string& address) override;
        void listening(const platform::SocketAddress& address) override;
        void notice(const std::string& text) override { emit model.notice(QString::fromStdString(text)); }
        void shutDown(int status) override { emit model.shutDown(status); }
        ServerModel& model;
    };

    HostInfo localHost() const;

    std::unique_ptr<platform::StreamSockets> m_own;
    platform::StreamSockets& m_api;
    QTimer m_timer;
    std::unique_ptr<ServerCore> m_core;
    Forward m_forward{*this};
    std::unique_ptr<QSocketNotifier> m_wake;
    QString m_portText = QString::fromLatin1(kDefaultPortText);
    QHostAddress m_bind = QHostAddress(QHostAddress::AnyIPv4);
    QString m_hostName;
    QString m_hostAddress;
};

}  // namespace server
