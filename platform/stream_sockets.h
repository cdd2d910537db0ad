// TCP stream sockets for a server on one event thread: a listening socket, accepted connections and
// one readiness set that says which of them can be read or written, so that a wake-up costs what
// is ready and not what is open. Behind a narrow interface (the in-memory fake for tests is in
// testing/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

    static SocketAddress ipv4(std::uint32_t hostOrder, std::uint16_t port)
    {
        SocketAddress a;
        for (std::size_t i = 0; i < 4; ++i) a.bytes[i] = static_cast<std::uint8_t>(hostOrder >> (24 - 8 * i));
        a.port = port;
        return a;
    }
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

// Bytes of `data` the system took for socket `fd` at once, without waiting (0 when it has no room);
// negative on failure.
long sendNow(int fd, const char* data, std::size_t size);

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

}  // namespace platform
