// The TCP server's rules without an event loop: the listening socket (element 0 of TarvexSock) and
// one socket per accepted connection, all in one readiness set of platform::StreamSockets. Every
// arrival on a connection is one request, answered at once on that connection. The shell calls
// serviceReady() whenever the set's wake descriptor is readable (Qt's notifier on Linux, the
// console loop's poll on Windows) and supplies a one-shot timer for the pauses.
#pragma once

#include "platform/stream_sockets.h"
#include "server/core/queue_budget.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace server {

// What a request is answered from.
class ReplySource {
public:
    virtual ~ReplySource() = default;
    virtual bool isActive() const = 0;
    // The full reply for the data as it is now.
    virtual std::string_view fullReply() = 0;
};

// The error number reported when a full reply could not be built.
inline constexpr int kReplyBuildError = 7;

// What the server tells its shell. Called from inside serviceReady(); a handler may close the
// server (closeAll) but must not destroy it.
class TcpServerEvents {
public:
    virtual ~TcpServerEvents() = default;
    virtual void countChanged(int count) = 0;
    // Building a full reply failed; nothing was sent for that request.
    virtual void replyFailed(const std::string& description, int number) = 0;
    // Something the user may want to know that needs no answer (a dropped client, accept trouble).
    virtual void notice(const std::string& text) = 0;
};

// Runs `callback` once, about `ms` from now, on the server's thread.
using OneShotTimer = std::function<void(int ms, std::function<void()> callback)>;

// The listening errors in the socket layer's numbering the user has seen from the start
// (QAbstractSocket's), so the numbers in the messages stay what they were.
namespace listen_error {
inline constexpr int kUnknown = -1;
inline constexpr int kAccess = 3;
inline constexpr int kResource = 4;
inline constexpr int kAddressInUse = 8;
inline constexpr int kAddressNotAvailable = 9;
}  // namespace listen_error

// "127.0.0.1", "::1": an address as text, without its port.
std::string addressText(const platform::SocketAddress& address);

class TcpServer {
public:
    // A client that sends requests without reading the answers is dropped once this much waits
    // for it; everyone else is served on.
    static constexpr std::int64_t kDefaultQueueLimit = 256 * 1024;
    // What the answers waiting for all clients together may take; past it the clients with the
    // largest queues are dropped, so thousands of never-reading clients cost a bounded amount.
    static constexpr std::size_t kDefaultQueueBudget = 16 * 1024 * 1024;
    // Bytes read from a connection at a time; a larger arrival is read in several pieces, each
    // still one request.
    static constexpr std::int64_t kReadBufferSize = 64 * 1024;
    // Descriptors kept free below the process's limit: the shared-memory area (the old and a new
    // one while the simulator restarts), the bus and whatever the event loop needs must always
    // find one. A connection that would take one of them is closed at once.
    static constexpr int kDescriptorReserve = 16;
    // Ready sockets handled per wake-up; more wait for the next one, so no client waits long.
    static constexpr int kEventsPerWake = 256;
    // Accepting pauses this long when even the spare descriptor is gone.
    static constexpr int kAcceptRetryMs = 100;

    // `sockets` and `events` must outlive the server; `timer` may outlive it (a pending callback
    // of a destroyed server does nothing).
    TcpServer(ReplySource& source, platform::StreamSockets& sockets, TcpServerEvents& events, OneShotTimer timer);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Starts listening on `address` (`dualStack`: an IPv6 any-address that takes IPv4 clients
    // too); on failure `error` and `number` (listen_error) say why and nothing changes.
    bool listen(const platform::SocketAddress& address, bool dualStack, std::string& error, int& number);
    bool isListening() const { return m_listener >= 0; }
    // Where it listens (the port the system picked for port 0).
    const platform::SocketAddress& address() const { return m_address; }
    std::uint16_t serverPort() const { return m_address.port; }

    // The connection count as the window shows it: reset to 0 by the check box, so it can differ
    // from the number of open connections.
    int connectionCount() const { return m_count; }
    void resetCount() { m_count = 0; }
    int openConnections() const { return static_cast<int>(m_sockets.size()); }

    void setQueueLimit(std::int64_t bytes) { m_queueLimit = bytes; }
    void setQueueBudget(std::size_t bytes) { m_budget.setLimit(bytes); }
    // Bytes held for the answers that wait, all clients together.
    std::size_t queuedTotal() const { return m_budget.total(); }
    // Called when every queue has emptied after they held much: the allocator may give the
    // memory back to the system (the program's own call; none by default).
    void setGiveBackMemory(std::function<void()> giveBack) { m_giveBack = std::move(giveBack); }

    // Handles what the readiness set reports now: connections to accept, requests, room to send.
    void serviceReady();

    // Shutdown: closes every connection and the listening socket.
    void closeAll();

private:
    struct Connection;

    void acceptPending();
    // Out of descriptors: take the waiting connection with the spare descriptor and close it, so
    // the listener stops reporting it; without a spare, stop accepting for a while.
    void shedOne();
    void pauseAccepting();
    void shortage(const std::string& why);
    void onReadable(Connection* connection);
    void onWritable(Connection* connection);
    void BlowItOutYourTCPIPPort(Connection* connection);
    // Sends bytes on a connection, queueing what the system does not take yet, and drops the
    // client when too much waits. False when the connection is gone (closed or dropped).
    bool send(Connection* connection, const char* data, std::int64_t size);
    // Sends what waits until the system takes no more; false when the connection is gone.
    bool flush(Connection* connection);
    // Watches the connection for what it needs now: requests unless its client ended, room to
    // send while answers wait.
    void rewatch(Connection* connection);
    // Forgets a connection: count down, close it; the object lives on until no handler can hold
    // it. False when it was already gone.
    bool release(Connection* connection);
    // Counts a connection's queue against the budget, and lets its memory go once it is empty.
    void account(Connection* connection);
    // Drops the clients with the largest queues while the budget is exceeded; false when
    // `connection` was among them.
    bool keepWithinBudget(Connection* connection);

    platform::StreamSockets& m_api;
    ReplySource& m_source;
    TcpServerEvents& m_events;
    OneShotTimer m_timer;
    // Tells a pending timer callback whether this server still exists.
    std::shared_ptr<TcpServer*> m_self;
    int m_listener = -1;
    int m_spare = -1;
    int m_limit = 0;
    bool m_paused = false;
    bool m_short = false;
    platform::SocketAddress m_address;
    std::unordered_map<int, std::unique_ptr<Connection>> m_sockets;
    // Released connections, freed when no event handler runs (handlers nest through message boxes).
    std::vector<std::unique_ptr<Connection>> m_released;
    int m_depth = 0;
    int m_count = 0;
    std::int64_t m_queueLimit = kDefaultQueueLimit;
    QueueBudget m_budget{kDefaultQueueBudget};
    bool m_giveBackDue = false;  // the queues held much since they last all emptied
    std::function<void()> m_giveBack;
    std::array<char, kReadBufferSize> m_request{};
};

}  // namespace server
