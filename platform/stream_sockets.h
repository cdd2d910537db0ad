// TCP stream sockets for a server on one event thread: a listening socket, accepted connections and
// one readiness set that says which of them can be read or written, so that a wake-up costs what
// is ready and not what is open. Behind a narrow interface with an in-memory fake for tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>

namespace platform {

// An IPv4 or IPv6 address with its port.
struct SocketAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // network order; IPv4 uses the first four
    std::uint16_t port = 0;

    static SocketAddress ipv4(std::uint32_t hostOrder, std::uint16_t port);
    bool operator==(const SocketAddress&) const = default;
};

// One ready socket. Events are hints: a socket reported readable may still have nothing to read
// by the time it is read, and a socket reported after its close names nothing.
struct SocketEvent {
    int fd = -1;
    bool readable = false;  // data, a connection to accept, the peer's end or an error
    bool writable = false;  // room to send, or an error that the next send reports
};

// Every call answers at once (nothing blocks); negative results are errno values (-EAGAIN: nothing
// now). Sends never raise SIGPIPE.
class StreamSockets {
public:
    virtual ~StreamSockets() = default;

    // A listening socket on `address` (port 0: the system picks one). `dualStack` lets an IPv6
    // any-address take IPv4 clients too.
    virtual int listen(const SocketAddress& address, bool dualStack, int backlog) = 0;
    virtual int localAddress(int fd, SocketAddress& address) = 0;
    // The next waiting connection, non-blocking and with small sends going out at once.
    virtual int accept(int listener, SocketAddress& peer) = 0;
    // Bytes received (0: the peer ended its side).
    virtual long receive(int fd, char* data, std::size_t size) = 0;
    // Bytes the system took.
    virtual long send(int fd, const char* data, std::size_t size) = 0;
    virtual void close(int fd) = 0;

    // A descriptor that only holds a place in the process's descriptor table, to be given up when
    // one is needed at once.
    virtual int openPlaceholder() = 0;
    // How many descriptors the process may hold.
    virtual int descriptorLimit() = 0;

    // The readiness set: watch a socket for reading and/or writing (adds or changes it).
    virtual int watch(int fd, bool read, bool write) = 0;
    virtual void unwatch(int fd) = 0;
    // What is ready now, at most out.size() sockets; never waits.
    virtual int ready(std::span<SocketEvent> out) = 0;
    // A descriptor that is readable while ready() has something to report, for the event loop to
    // watch; -1 when the owner is driven by hand (the fake).
    virtual int wakeDescriptor() const = 0;
};

// Linux: sockets, accept4 and one epoll set.
class PosixStreamSockets final : public StreamSockets {
public:
    PosixStreamSockets();
    ~PosixStreamSockets() override;
    PosixStreamSockets(const PosixStreamSockets&) = delete;
    PosixStreamSockets& operator=(const PosixStreamSockets&) = delete;

    int listen(const SocketAddress& address, bool dualStack, int backlog) override;
    int localAddress(int fd, SocketAddress& address) override;
    int accept(int listener, SocketAddress& peer) override;
    long receive(int fd, char* data, std::size_t size) override;
    long send(int fd, const char* data, std::size_t size) override;
    void close(int fd) override;
    int openPlaceholder() override;
    int descriptorLimit() override;
    int watch(int fd, bool read, bool write) override;
    void unwatch(int fd) override;
    int ready(std::span<SocketEvent> out) override;
    int wakeDescriptor() const override { return m_epoll; }

private:
    int m_epoll = -1;
    std::set<int> m_watched;
};

// In-memory sockets for tests: a descriptor table with a limit, clients that the test connects,
// writes for and closes, and send room that the test sets per connection.
class FakeStreamSockets final : public StreamSockets {
public:
    explicit FakeStreamSockets(int limit = 1024) : m_limit(limit) {}

    // The client side, by the ticket that connect() returns.
    int connect();                     // the connection waits on the listener
    int serverSide(int ticket) const;  // the server's descriptor; -1 until accepted and after its close
    void clientSend(int ticket, const std::string& bytes);
    void clientEnd(int ticket);     // the client ends its sending side
    void clientVanish(int ticket);  // the connection is reset under the server
    std::string clientReceived(int ticket);  // takes what arrived so far
    bool closedByServer(int ticket) const;
    void setSendRoom(int ticket, std::size_t bytes);  // how much later sends may take in all
    void failNextAccept(int error) { m_acceptError = error; }

    // Descriptors held by anyone: the test can fill the table to the limit and free it again.
    int take();
    void release(int fd) { close(fd); }
    int openCount() const { return static_cast<int>(m_open.size()); }
    int receives() const { return m_receives; }
    int sends() const { return m_sends; }
    int readyCalls() const { return m_readyCalls; }
    int acceptCalls() const { return m_acceptCalls; }
    bool isWatched(int fd, bool* read = nullptr, bool* write = nullptr) const;

    int listen(const SocketAddress& address, bool dualStack, int backlog) override;
    int localAddress(int fd, SocketAddress& address) override;
    int accept(int listener, SocketAddress& peer) override;
    long receive(int fd, char* data, std::size_t size) override;
    long send(int fd, const char* data, std::size_t size) override;
    void close(int fd) override;
    int openPlaceholder() override { return take(); }
    int descriptorLimit() override { return m_limit; }
    int watch(int fd, bool read, bool write) override;
    void unwatch(int fd) override { m_watch.erase(fd); }
    int ready(std::span<SocketEvent> out) override;
    int wakeDescriptor() const override { return -1; }

private:
    struct Connection {
        int ticket = 0;
        std::string inbound;   // sent by the client, not yet received by the server
        std::string outbound;  // sent by the server, not yet taken by the test
        bool clientEnded = false;
        bool vanished = false;
        bool accepted = false;
        bool serverClosed = false;
        std::size_t room = static_cast<std::size_t>(-1);
    };
    int lowestFree() const;

    int m_limit;
    std::set<int> m_open;
    std::map<int, std::pair<bool, bool>> m_watch;  // fd: read, write
    int m_listener = -1;
    SocketAddress m_address;
    std::deque<int> m_pending;                      // tickets waiting on the listener
    std::map<int, std::shared_ptr<Connection>> m_byTicket;
    std::map<int, std::shared_ptr<Connection>> m_byFd;  // server side, while open
    int m_nextTicket = 1;
    int m_acceptError = 0;
    int m_receives = 0;
    int m_sends = 0;
    int m_readyCalls = 0;
    int m_acceptCalls = 0;
};

}  // namespace platform
