// The Windows side of the stream sockets (built only into Windows programs): Winsock sockets in
// non-blocking mode and one WSAPoll set.
#pragma once

#include "stream_sockets.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace platform {

// Results are errno values as on Linux (-EWOULDBLOCK: nothing now), so the server's rules read
// them the same way. Winsock has no descriptor table of fixed size: descriptorLimit() is the
// largest int, and a placeholder is an unbound socket.
class WinsockStreamSockets final : public StreamSockets {
public:
    WinsockStreamSockets();
    ~WinsockStreamSockets() override;
    WinsockStreamSockets(const WinsockStreamSockets&) = delete;
    WinsockStreamSockets& operator=(const WinsockStreamSockets&) = delete;

    // Whether Winsock started; every call fails with -ENETDOWN when it did not.
    bool isStarted() const { return m_started; }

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
    // There is no descriptor to hand to another loop on Windows: the owner waits with wait().
    int wakeDescriptor() const override { return -1; }

    // Waits up to `timeoutMs` for a watched socket to be ready (sleeps when none is watched);
    // true when one is, and the next ready() reports what this wait found.
    bool wait(int timeoutMs);

private:
    // One entry per watched socket, laid out as WSAPoll takes it (a WSAPOLLFD: the socket, the
    // events asked for, the events found).
    struct PollEntry {
        std::uintptr_t socket;
        short events;
        short revents;
    };
    int poll(int timeoutMs);

    bool m_started = false;
    std::vector<PollEntry> m_entries;
    std::unordered_map<int, std::size_t> m_index;  // socket -> its entry
    std::vector<SocketEvent> m_found;               // what the last wait found, for ready()
    bool m_haveFound = false;
    std::size_t m_start = 0;  // where the next report begins, so no socket waits behind the others
};

// The Winsock error `code` as the errno value the interface speaks.
int errnoFromWinsock(int code);

}  // namespace platform
