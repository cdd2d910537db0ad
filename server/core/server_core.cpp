#include "server_core.h"

#include "messages.h"
#include "port_text.h"

#include <algorithm>

namespace server {

ServerCore::ServerCore(platform::AreaSource& areas, platform::StreamSockets& sockets, std::string areaName,
                       MessageSink& sink, ServerHooks hooks)
    : m_refresh(areas, std::move(areaName)),
      m_sink(sink),
      m_hooks(std::move(hooks)),
      // Without a timer a pause in accepting ends at once rather than never.
      m_tcp(*this, sockets, *this,
            m_hooks.oneShot ? m_hooks.oneShot : OneShotTimer([](int, std::function<void()> resume) { resume(); }))
{
}

ServerCore::~ServerCore()
{
    if (m_hooks.stopTimer) m_hooks.stopTimer();
    m_tcp.closeAll();
}

void ServerCore::addObserver(ServerObserver& observer)
{
    if (std::find(m_observers.begin(), m_observers.end(), &observer) == m_observers.end())
        m_observers.push_back(&observer);
}

void ServerCore::removeObserver(ServerObserver& observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), &observer), m_observers.end());
}

void ServerCore::yield()
{
    if (m_hooks.yield) m_hooks.yield();
}

void ServerCore::start()
{
    tell([](ServerObserver& o) { o.statusChanged(false); });
    if (m_hooks.setTimerInterval) m_hooks.setTimerInterval(m_interval);
    tell([this](ServerObserver& o) { o.intervalChanged(m_interval); });
    yield();
    if (m_shutDown) return;
    if (m_hooks.startTimer) m_hooks.startTimer();
}

void ServerCore::tick()
{
    // A message box runs a nested event loop in which the timer keeps firing: a tick inside a tick
    // would count and report over the first one's box.
    if (m_inTick || m_shutDown) return;
    m_inTick = true;
    const fd::MemoryModel model = m_model;
    const RefreshMachine::TickResult r = m_refresh.tick(model);
    if (!r.notice.empty()) notice(r.notice);
    tell([&](ServerObserver& o) { o.refreshed(r, model); });
    using Outcome = RefreshMachine::Outcome;
    switch (r.outcome) {
    case Outcome::Stopped: break;
    case Outcome::NotAttached:
    case Outcome::Attached:
        tell([this](ServerObserver& o) { o.statusChanged(isActive()); });
        yield();
        break;
    case Outcome::Copied: yield(); break;
    case Outcome::RefreshError:
        tell([this](ServerObserver& o) { o.statusChanged(isActive()); });
        // Fatal before its box is shown: a signal that ends the server while the box is open
        // must not turn the failed run into a normal end.
        m_failed = m_refresh.errorCount() >= RefreshMachine::kErrorLimit;
        m_sink.showMessage(kRefreshErrorTitle, refreshErrorText(r.description));
        if (m_failed) shutdown(1);
        break;
    case Outcome::AttachError:
        m_failed = true;
        m_sink.showMessage(kErrorTitle, routineErrorText(r.description, r.source, r.number));
        shutdown(1);
        break;
    }
    m_inTick = false;
}

void ServerCore::setMemoryModel(fd::MemoryModel model)
{
    if (model == m_model) return;
    m_model = model;
    tell([model](ServerObserver& o) { o.memoryModelChanged(model); });
}

void ServerCore::setInterval(int ms)
{
    m_interval = std::clamp(ms, kMinInterval, kMaxInterval);
    if (m_hooks.setTimerInterval) m_hooks.setTimerInterval(m_interval);
    tell([this](ServerObserver& o) { o.intervalChanged(m_interval); });
}

void ServerCore::setBindAddress(const platform::SocketAddress& address, bool dualStack)
{
    m_bind = address;
    m_dualStack = dualStack;
}

void ServerCore::setTransmit(bool ticked)
{
    m_transmit = ticked;
    if (ticked && !m_shutDown) startListening();
    // The label keeps its text until the next connection changes the count.
    m_tcp.resetCount();
}

void ServerCore::startListening()
{
    m_host = m_hooks.hostInfo ? m_hooks.hostInfo() : HostInfo{};
    tell([this](ServerObserver& o) { o.hostChanged(m_host.name, m_host.address); });

    const std::optional<std::uint16_t> port = portFromText(m_portText);
    if (!port) {
        m_sink.showMessage(kErrorTitle, sourceErrorText("Port \"" + m_portText + "\" is outside 0 to 65535",
                                                        "chkF4Dat_Click", 0));
        return;
    }
    if (m_tcp.isListening()) {
        // Ticked again after being cleared: still listening, nothing to start.
        if (*port == 0 || *port == m_tcp.serverPort()) return;
        m_sink.showMessage(kErrorTitle, sourceErrorText("Already listening on port " +
                                                            std::to_string(m_tcp.serverPort()) + ", not on " +
                                                            std::to_string(*port), "chkF4Dat_Click", 0));
        return;
    }
    platform::SocketAddress at = m_bind;
    at.port = *port;
    std::string error;
    int number = 0;
    if (!m_tcp.listen(at, m_dualStack, error, number)) {
        m_sink.showMessage(kErrorTitle, sourceErrorText("Listening on port " + std::to_string(*port) +
                                                            " failed: " + error, "chkF4Dat_Click", number));
        return;
    }
    tell([this](ServerObserver& o) { o.listening(m_tcp.address()); });
}

std::string_view ServerCore::fullReply() { return m_reply.reply(*this, m_refresh.generation(m_model)); }

void ServerCore::countChanged(int count)
{
    tell([count](ServerObserver& o) { o.connectionCountChanged(count); });
}

void ServerCore::replyFailed(const std::string& description, int number)
{
    m_sink.showMessage(kErrorTitle, replyErrorText(description, "BlowItOutYourTCPIPPort", "TarvexSock", number));
}

void ServerCore::notice(const std::string& text)
{
    tell([&text](ServerObserver& o) { o.notice(text); });
}

void ServerCore::shutdown(int status)
{
    if (m_shutDown) return;
    m_shutDown = true;
    if (m_failed) status = 1;
    if (m_hooks.stopTimer) m_hooks.stopTimer();
    m_refresh.release();
    m_tcp.closeAll();
    tell([status](ServerObserver& o) { o.shutDown(status); });
    if (m_hooks.end) m_hooks.end(status);
}

}  // namespace server
