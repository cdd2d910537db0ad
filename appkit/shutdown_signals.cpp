#include "appkit/shutdown_signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace appkit {

namespace {

// The write end the handler uses; -1 while none is installed.
std::atomic<int> g_writeFd{-1};

void onSignal(int)
{
    const int saved = errno;
    const char c = 1;
    if (const int fd = g_writeFd.load(); fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, &c, 1);  // a full pair already wakes the loop
    }
    errno = saved;
}

}  // namespace

ShutdownSignals::ShutdownSignals() = default;

ShutdownSignals::~ShutdownSignals()
{
    if (m_installed) {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
        sigaction(SIGHUP, &m_oldHup, nullptr);
        g_writeFd.store(-1);
    }
    m_notifier.reset();
    for (int fd : m_fds)
        if (fd >= 0) ::close(fd);
}

bool ShutdownSignals::install(int& error)
{
    if (m_installed || g_writeFd.load() >= 0) {
        error = EBUSY;
        return false;
    }
    // Non-blocking: a handler must never wait, and a pair already full wakes the loop anyway.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0) {
        error = errno;
        return false;
    }
    g_writeFd.store(m_fds[0]);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &m_oldInt);
    sigaction(SIGTERM, &sa, &m_oldTerm);
    // A closed terminal ends the program as SIGTERM does: its lock and what it holds go with it.
    sigaction(SIGHUP, &sa, &m_oldHup);
    m_installed = true;
    return true;
}

void ShutdownSignals::watch()
{
    if (!m_installed || m_notifier) return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buf[16];
        while (::read(m_fds[1], buf, sizeof buf) > 0) {
        }
        emit received();
    });
}

}  // namespace appkit
