// SIGINT, SIGTERM and SIGHUP (a closed terminal) reach the event loop through a socket pair, so the
// shutdown routine runs on the event thread like every other way out. The handler can only reach a
// process-wide descriptor, so one ShutdownSignals is installed at a time; its destructor puts the
// previous handlers back.
#pragma once

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

namespace appkit {

class ShutdownSignals : public QObject {
    Q_OBJECT
public:
    ShutdownSignals();
    ~ShutdownSignals() override;
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

    // The pair and the handlers. Needs no application object: a program installs them early and
    // signals wait in the pair until watch(). False with `error` (an errno value) when the pair
    // cannot be made or another one is installed.
    bool install(int& error);
    // From here on (the application object exists), signals that wait and later ones emit
    // received(). Once is enough; later calls do nothing.
    void watch();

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

}  // namespace appkit
