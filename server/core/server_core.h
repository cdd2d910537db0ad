// The data server's rules without a window or an event loop: the refresh timer tmrF4Dat's ticks,
// the active flag, the memory model, the TCP server, the "Transmit TCP/IP" switch and the shutdown
// routine. The shell (Qt on Linux, the console loop on Windows) runs the timer, wakes the TCP
// server, lets pending events run and ends the process through ServerHooks, and shows what
// happens through ServerObserver.
#pragma once

#include "platform/stream_sockets.h"
#include "refresh.h"
#include "reply_cache.h"
#include "server_state.h"
#include "tcp_server.h"

#include <functional>
#include <string>
#include <vector>

namespace server {

struct HostInfo {
    std::string name;     // this machine's name
    std::string address;  // the address clients reach it at
};

struct ServerHooks {
    // Lets pending events run.
    std::function<void()> yield;
    // Ends the process with this exit status; called once, by the shutdown routine.
    std::function<void(int status)> end;
    // The refresh timer: its interval (also while it runs), start and stop.
    std::function<void(int ms)> setTimerInterval;
    std::function<void()> startTimer;
    std::function<void()> stopTimer;
    // For the TCP server's pauses.
    OneShotTimer oneShot;
    // Shown when listening starts.
    std::function<HostInfo()> hostInfo;
};

// What the server tells whoever shows it (the window, the console, a publisher). Every call comes
// on the server's thread; none may destroy the core.
class ServerObserver {
public:
    virtual ~ServerObserver() = default;
    // The status label: "Tarvex" when active, "Falcon Inactive" otherwise.
    virtual void statusChanged(bool /*active*/) {}
    virtual void intervalChanged(int /*ms*/) {}
    virtual void memoryModelChanged(fd::MemoryModel /*model*/) {}
    virtual void connectionCountChanged(int /*count*/) {}
    virtual void hostChanged(const std::string& /*name*/, const std::string& /*address*/) {}
    virtual void listening(const platform::SocketAddress& /*address*/) {}
    virtual void notice(const std::string& /*text*/) {}
    // Every refresh tick's outcome, for `model`; after a Copied one the raw record is current.
    virtual void refreshed(const RefreshMachine::TickResult& /*result*/, fd::MemoryModel /*model*/) {}
    virtual void shutDown(int /*status*/) {}
};

class ServerCore final : public ServerState, private ReplySource, private TcpServerEvents {
public:
    static constexpr int kMinInterval = 1;
    static constexpr int kMaxInterval = 500;
    static constexpr int kDefaultInterval = 250;
    static constexpr const char* kDefaultPortText = "1001";

    // `areas`, `sockets` and `sink` must outlive the core.
    ServerCore(platform::AreaSource& areas, platform::StreamSockets& sockets, std::string areaName,
               MessageSink& sink, ServerHooks hooks);
    ~ServerCore() override;
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    // Observers are told in the order they were added; each must outlive the core or be removed.
    void addObserver(ServerObserver& observer);
    void removeObserver(ServerObserver& observer);

    // ServerState
    fd::MemoryModel memoryModel() const override { return m_model; }
    bool isActive() const override { return m_refresh.isActive(); }
    const fd::FlightData& rawRecord(fd::MemoryModel model) const override { return m_refresh.rawRecord(model); }

    MessageSink& messageSink() { return m_sink; }

    // Start-up: status "Falcon Inactive", timer interval from the current setting, then the timer runs.
    void start();
    // One tick of tmrF4Dat: attach while not active, else copy; failures are reported and counted.
    void tick();

    void setMemoryModel(fd::MemoryModel model);
    // The refresh interval in ms, kept within 1 to 500.
    void setInterval(int ms);
    int interval() const { return m_interval; }

    // The port box's text, read again whenever listening starts.
    void setPortText(std::string text) { m_portText = std::move(text); }
    const std::string& portText() const { return m_portText; }
    // Where to listen (`dualStack`: the IPv6 any-address that takes IPv4 clients too).
    void setBindAddress(const platform::SocketAddress& address, bool dualStack);

    // The "Transmit TCP/IP" check box was clicked: ticked starts listening; both reset the count.
    void setTransmit(bool ticked);
    bool transmit() const { return m_transmit; }
    bool isListening() const { return m_tcp.isListening(); }
    std::uint16_t listeningPort() const { return m_tcp.serverPort(); }
    int connectionCount() const { return m_tcp.connectionCount(); }
    const std::string& hostName() const { return m_host.name; }
    const std::string& hostAddress() const { return m_host.address; }

    int errorCount() const { return m_refresh.errorCount(); }
    const RefreshMachine& refresh() const { return m_refresh; }
    // See RefreshMachine::setReopenEvery.
    void setReopenEvery(int ticks) { m_refresh.setReopenEvery(ticks); }
    TcpServer& tcp() { return m_tcp; }

    // The shutdown routine: timer off, area released, every socket closed, process ended. Runs once;
    // after a fatal error the status is 1 whatever `status` says.
    void shutdown(int status = 0);
    bool isShutDown() const { return m_shutDown; }

private:
    // ReplySource
    std::string_view fullReply() override;
    // TcpServerEvents
    void countChanged(int count) override;
    void replyFailed(const std::string& description, int number) override;
    void notice(const std::string& text) override;

    template <typename F> void tell(F&& f)
    {
        // A copy: an observer may add or remove observers while it is told.
        const std::vector<ServerObserver*> observers = m_observers;
        for (ServerObserver* o : observers) f(*o);
    }
    void yield();
    void startListening();

    RefreshMachine m_refresh;
    MessageSink& m_sink;
    ServerHooks m_hooks;
    TcpServer m_tcp;
    ReplyCache m_reply;
    std::vector<ServerObserver*> m_observers;
    fd::MemoryModel m_model = fd::MemoryModel::OF;
    int m_interval = kDefaultInterval;
    std::string m_portText = kDefaultPortText;
    platform::SocketAddress m_bind;  // 0.0.0.0: every IPv4 interface
    bool m_dualStack = false;
    HostInfo m_host;
    bool m_transmit = false;
    bool m_inTick = false;
    bool m_shutDown = false;
    bool m_failed = false;  // a fatal error happened: the run ends with status 1 however it ends
};

}  // namespace server
