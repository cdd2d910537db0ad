// The programs a test started: end() (and the destructor) kills every one still running and
// waits for it, so no test leaves a process behind whatever way it ends.
#pragma once

#include <QProcess>

#include <memory>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/types.h>

namespace suitetest {

class StartedProcesses {
public:
    StartedProcesses() = default;
    StartedProcesses(const StartedProcesses&) = delete;
    StartedProcesses& operator=(const StartedProcesses&) = delete;
    ~StartedProcesses() { end(); }

    QProcess& add(std::unique_ptr<QProcess> process)
    {
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }
    void end()
    {
        for (auto& p : m_processes)
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(p->processId()), SIGKILL);
                p->waitForFinished(5000);
            }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

}  // namespace suitetest
