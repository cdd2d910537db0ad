// For tests that run the real programs on loopback: a private folder (with the 0700 runtime
// directory Qt wants), a private area that f4sim writes, tarvex serving it on an ephemeral port,
// and the example configuration pointed at that port. tarvex is killed and the area removed at
// the end.
#pragma once

#include "platform/shared_memory.h"
#include "testing/paths.h"
#include "testing/unique_name.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <string_view>

#include <signal.h>
#include <sys/types.h>

namespace suitetest {

class LoopbackRun : public ::testing::Test {
protected:
    explicit LoopbackRun(std::string_view areaPrefix) : m_area(QString::fromStdString(uniqueName(areaPrefix))) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("runtime")));
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void TearDown() override
    {
        if (m_tarvex.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_tarvex.processId()), SIGKILL);
            m_tarvex.waitForFinished(5000);
        }
        platform::removePosixArea(m_area.toStdString());
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // What every program gets: the private runtime folder, and no bus (TCP only).
    QProcessEnvironment baseEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        return env;
    }

    // f4sim writes `fields` into the area once and leaves it there.
    void setArea(const QStringList& fields)
    {
        QProcess sim;
        sim.start(program("f4sim"), QStringList{"set", "--area", m_area, "--once", "--keep"} + fields);
        ASSERT_TRUE(sim.waitForFinished(10000));
        ASSERT_EQ(sim.exitCode(), 0) << sim.readAllStandardError().toStdString();
    }

    // tarvex on an ephemeral loopback port; the port, or 0 (a failure of the test).
    quint16 startTarvex(const QProcessEnvironment& env)
    {
        m_tarvex.setProcessEnvironment(env);
        m_tarvex.start(program("tarvex"), {"--headless", "--area", m_area, "--interval", "5", "--listen", "--port", "0",
                                           "--bind", "127.0.0.1"});
        EXPECT_TRUE(m_tarvex.waitForStarted(10000));
        static const QRegularExpression re(QStringLiteral("^Listening on 127\\.0\\.0\\.1:(\\d+)$"));
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (m_tarvex.canReadLine()) {
                const auto m = re.match(QString::fromLatin1(m_tarvex.readLine()).trimmed());
                if (m.hasMatch())
                    return quint16(m.captured(1).toUInt());
            } else if (!m_tarvex.waitForReadyRead(100) && m_tarvex.state() == QProcess::NotRunning) {
                break;
            }
        }
        ADD_FAILURE() << "no listening line: " << m_tarvex.readAllStandardError().toStdString();
        return 0;
    }

    // The example configuration, pointed at `port`, as path("Mondrel.cfg").
    void writeConfig(quint16 port)
    {
        QFile in(QString::fromStdString(sourcePath("examples/Mondrel.cfg")));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray text = in.readAll();
        const QByteArray header = "[TCPIP-PORT]\r\n";
        const qsizetype at = text.indexOf(header);
        ASSERT_GE(at, 0);
        const qsizetype value = at + header.size();
        text.replace(value, text.indexOf("\r\n", value) - value, QByteArray::number(port));
        QFile out(path("Mondrel.cfg"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }

    QTemporaryDir m_dir;
    QString m_area;
    QProcess m_tarvex;
};

}  // namespace suitetest
