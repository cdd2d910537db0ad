// A plain-socket client on loopback for tests of the in-process TCP server: it sends and receives
// with non-blocking calls while pumping the server's event loop, so the server and the client share
// the one test thread.
#pragma once

#include "testing/loopback_socket.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace suitetest {

// Reads from `fd` until `n` bytes came, the connection ended or `limitMs` passed, pumping the
// server meanwhile. `ended` (if given) says whether the end came.
inline std::string receivePumping(int fd, std::size_t n, int limitMs = 20000, bool* ended = nullptr)
{
    std::string got;
    if (ended) *ended = false;
    QElapsedTimer t;
    t.start();
    while (got.size() < n && t.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        char buf[65536];
        const ssize_t k = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (k > 0) got.append(buf, std::size_t(k));
        if (k == 0) {
            if (ended) *ended = true;
            break;
        }
    }
    return got;
}

// True when nothing arrives on `fd` within `ms` of pumping.
inline bool quietPumping(int fd, int ms = 200)
{
    QElapsedTimer t;
    t.start();
    char b;
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (::recv(fd, &b, 1, MSG_DONTWAIT | MSG_PEEK) > 0) return false;
    }
    return true;
}

// One client connection, closed when it goes.
class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port, int receiveBuffer = 0) : m_fd(connectLoopback(port, receiveBuffer)) {}
    ~LoopbackClient() { close(); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    // True when every byte went out in one call.
    [[nodiscard]] bool send(std::string_view bytes)
    {
        return m_fd >= 0 && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    std::string receive(std::size_t n, int limitMs = 20000, bool* ended = nullptr)
    {
        return receivePumping(m_fd, n, limitMs, ended);
    }
    bool quiet(int ms = 200) { return quietPumping(m_fd, ms); }

private:
    int m_fd = -1;
};

}  // namespace suitetest
