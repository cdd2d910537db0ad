// SIGINT, SIGTERM and SIGHUP reach the event loop through a socket pair, so the shutdown routine runs on
// the event thread like every other exit path. The handler can only reach a process-wide
// descriptor, so one ShutdownSignals is installed at a time; its destructor puts the previous
// handlers back.
#pragma once

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

namespace server {

class ShutdownSignals : public QObject {
    Q_OBJECT
public:
    ShutdownSignals();
    ~ShutdownSignals() override;
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

    // False with `error` (an errno value) when the pair cannot be made or another one is installed.
    bool install(int& error);

signals:
    // Once per wake-up of the event loop after one or more signals.
    void received();

private:
    int m_fds[2] = {-1, -1};
    bool m_installed = false;
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    struct sigaction m_oldHup {};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace server
