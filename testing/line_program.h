// One run of a program for end-to-end tests, read line by line: a Linux program, or a Windows one
// under the Wine of the build ($SUITE_WINE). Killed when it goes, should the test end first.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/types.h>

namespace suitetest {

class LineProgram {
public:
    static constexpr int kPatience = 20000;  // ms; a guard against hanging, not a speed check

    explicit LineProgram(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(env);
    }
    ~LineProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    LineProgram(const LineProgram&) = delete;
    LineProgram& operator=(const LineProgram&) = delete;

    void startWindows(const QString& exe, const QStringList& args)
    {
        start(qEnvironmentVariable("SUITE_WINE"), QStringList{exe} + args);
    }
    void start(const QString& program, const QStringList& args)
    {
        m_process.start(program, args);
        ASSERT_TRUE(m_process.waitForStarted(kPatience)) << program.toStdString();
    }
    // The next line of stdout without its line end (Windows programs end lines with CR LF), or
    // "<none>" when none comes.
    std::string line()
    {
        QDeadlineTimer deadline(kPatience);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired()) return "<none>";
            if (!m_process.waitForReadyRead(int(deadline.remainingTime())) && !m_process.canReadLine())
                return "<none>";
        }
        return QString::fromLatin1(m_process.readLine()).trimmed().toStdString();
    }
    void send(const std::string& command) { m_process.write((command + "\n").c_str()); }
    std::string ask(const std::string& command)
    {
        send(command);
        return line();
    }
    void signal(int sig) { ::kill(pid_t(m_process.processId()), sig); }
    // Exit status, or -1 when the program did not end.
    int wait()
    {
        if (!m_process.waitForFinished(kPatience)) return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QString errors() { return QString::fromLatin1(m_process.readAllStandardError()); }
    QString output() { return QString::fromLatin1(m_process.readAllStandardOutput()); }

private:
    QProcess m_process;
};

}  // namespace suitetest
