// The data server's state and behaviour without a window: the refresh timer tmrF4Dat, the active
// flag, the memory model, the raw records, the TCP server and the shutdown routine. A window shows
// it and forwards the user's actions; headless runs use it alone.
#pragma once

#include "server/core/refresh.h"
#include "server/core/reply_cache.h"
#include "server/core/server_state.h"
#include "tarvex_sock.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>

namespace server {

class ServerModel : public QObject, public ServerState, private ReplySource {
    Q_OBJECT
public:
    static constexpr int kMinInterval = 1;
    static constexpr int kMaxInterval = 500;
    static constexpr int kDefaultInterval = 250;
    static constexpr const char* kDefaultPortText = "1001";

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
    fd::MemoryModel memoryModel() const override { return m_model; }
    bool isActive() const override { return m_refresh.isActive(); }
    const fd::FlightData& rawRecord(fd::MemoryModel model) const override { return m_refresh.rawRecord(model); }

    MessageSink& messageSink() { return m_sink; }

    // Start-up: status "Falcon Inactive", timer interval from the current setting, then the timer runs.
    void start();
    // One tick of tmrF4Dat: attach while not active, else copy; failures are reported and counted.
    void tick();

    // The memory model list lost the focus with this text; other texts leave the model as it is.
    void selectModelText(const QString& displayText);
    void setMemoryModel(fd::MemoryModel model);

    // The slider: the refresh interval in ms, kept within 1 to 500.
    void setInterval(int ms);
    int interval() const { return m_interval; }

    // The port box's text, read again whenever listening starts.
    void setPortText(const QString& text) { m_portText = text; }
    const QString& portText() const { return m_portText; }
    // Where to listen; every interface unless set.
    void setBindAddress(const QHostAddress& address) { m_bind = address; }
    const QHostAddress& bindAddress() const { return m_bind; }

    // The "Transmit TCP/IP" check box was clicked: ticked starts listening; both reset the count.
    void setTransmit(bool ticked);
    bool transmit() const { return m_transmit; }
    bool isListening() const { return m_sock.isListening(); }
    quint16 listeningPort() const { return m_sock.serverPort(); }
    int connectionCount() const { return m_sock.connectionCount(); }
    const QString& hostName() const { return m_hostName; }
    const QString& hostAddress() const { return m_hostAddress; }

    int errorCount() const { return m_refresh.errorCount(); }
    const RefreshMachine& refresh() const { return m_refresh; }
    TarvexSock& sockets() { return m_sock; }
    QTimer& timer() { return m_timer; }

    // The shutdown routine: timer off, area released, every socket closed, process ended. Runs once;
    // after a fatal error the status is 1 whatever `status` says.
    void shutdown(int status = 0);
    bool isShutDown() const { return m_shutDown; }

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
    // ReplySource
    std::string_view fullReply() override;
    void show(std::string_view title, const std::string& text);
    void startListening();
    QString localAddressText() const;

    RefreshMachine m_refresh;
    MessageSink& m_sink;
    YieldHook m_yield;
    EndHook m_end;
    fd::MemoryModel m_model = fd::MemoryModel::OF;
    int m_interval = kDefaultInterval;
    QTimer m_timer;
    TarvexSock m_sock;
    ReplyCache m_reply;
    QString m_portText = QString::fromLatin1(kDefaultPortText);
    QHostAddress m_bind = QHostAddress(QHostAddress::AnyIPv4);
    QString m_hostName;
    QString m_hostAddress;
    bool m_transmit = false;
    bool m_inTick = false;
    bool m_shutDown = false;
    bool m_failed = false;  // a fatal error happened: the run ends with status 1 however it ends
};

}  // namespace server
