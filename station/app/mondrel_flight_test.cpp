// The built mondrel follows f4sim's flight through tarvex, over TCP/IP and over DCOM (the object on
// a private bus, whose activation starts tarvex): what reaches a virtual TextLED board changes
// with the flight.
#include "platform/shared_memory.h"
#include "server/automation/registration.h"
#include "testing/unique_name.h"
#include "testing/paths.h"
#include "testing/private_bus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

using suitetest::program;

struct Flight : ::testing::Test {
    QTemporaryDir dir;
    suitetest::PrivateBus bus;
    std::string area = suitetest::uniqueName("MondrelFlight");
    std::vector<std::unique_ptr<QProcess>> processes;

    void SetUp() override
    {
        for (const char* sub : {"station", "rt-tarvex", "rt-station"}) ASSERT_TRUE(QDir(dir.path()).mkdir(sub));
        for (const char* rt : {"rt-tarvex", "rt-station"})
            QFile::setPermissions(dir.filePath(rt), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QString error;
        ASSERT_TRUE(bus.start(&error)) << error.toStdString();
        start("f4sim", {"fly", "--loop", "--area", QString::fromStdString(area)});
    }
    void TearDown() override
    {
        bus.stop();  // ends the tarvex it started
        for (auto& p : processes)
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(p->processId()), SIGTERM);
                if (!p->waitForFinished(5000)) p->kill();
                p->waitForFinished(5000);
            }
        platform::removePosixArea(area);
    }
    QProcess& start(const char* name, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& p = *processes.back();
        p.setProcessEnvironment(env);
        p.start(program(name), args);
        EXPECT_TRUE(p.waitForStarted(10000));
        return p;
    }
    QStringList tarvexArgs() const { return {"--headless", "--area", QString::fromStdString(area), "--interval", "20"}; }

    // tarvex listening on an ephemeral loopback port, off the bus.
    QString startListeningTarvex()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir.filePath("rt-tarvex"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        QProcess& t = start("tarvex", tarvexArgs() + QStringList{"--listen", "--port", "0", "--bind", "127.0.0.1"}, env);
        static const QRegularExpression re("^Listening on 127\\.0\\.0\\.1:(\\d+)$");
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (t.canReadLine()) {
                const auto m = re.match(QString::fromLatin1(t.readLine()).trimmed());
                if (m.hasMatch()) return m.captured(1);
            } else if (!t.waitForReadyRead(100) && t.state() == QProcess::NotRunning) {
                break;
            }
        }
        ADD_FAILURE() << "no listening line: " << t.readAllStandardError().toStdString();
        return {};
    }

    // The example configuration with the connection chosen, run for 7 seconds; the distinct
    // texts the fuel flow line of the TextLED board showed.
    QSet<QString> fly(const QByteArray& compref, const QString& port)
    {
        QFile example(QString::fromStdString(suitetest::sourcePath("examples/Mondrel.cfg")));
        EXPECT_TRUE(example.open(QIODevice::ReadOnly));
        QByteArray cfg = example.readAll();
        cfg.replace("[COMPREF]\r\nTCPIP", "[COMPREF]\r\n" + compref).replace("[COMPREF]\nTCPIP", "[COMPREF]\n" + compref);
        if (!port.isEmpty()) cfg.replace("[TCPIP-PORT]\r\n1001", "[TCPIP-PORT]\r\n" + port.toLatin1()).replace("[TCPIP-PORT]\n1001", "[TCPIP-PORT]\n" + port.toLatin1());
        QFile out(dir.filePath("station/Mondrel.cfg"));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(cfg);
        out.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir.filePath("rt-station"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        QProcess mondrel;
        mondrel.setProcessEnvironment(env);
        mondrel.setWorkingDirectory(dir.filePath("station"));
        const QString log = dir.filePath("station/devices.log");
        mondrel.start(program("mondrel"), {"--headless", "--devices", "PhidgetTextLED@201", "--device-log", log,
                                           "--duration", "7"});  // the engine starts 3 s into the flight
        EXPECT_TRUE(mondrel.waitForFinished(60000));
        EXPECT_EQ(mondrel.exitCode(), 0) << mondrel.readAllStandardError().toStdString();

        QSet<QString> fuelFlow;
        QFile f(log);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        while (!f.atEnd()) {
            const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
            if (o.value("op") == "DisplayString" && o.value("index").toInt() == 0) fuelFlow << o.value("value").toString();
        }
        return fuelFlow;
    }
};

TEST_F(Flight, MondrelFollowsTheFlightOverTcpIp)
{
    const QString port = startListeningTarvex();
    ASSERT_FALSE(port.isEmpty());
    const QSet<QString> seen = fly("TCPIP", port);
    EXPECT_GE(seen.size(), 4) << "the fuel flow changes from poll to poll: " << QStringList(seen.values()).join('|').toStdString();
}

TEST_F(Flight, MondrelFollowsTheFlightOverDcom)
{
    QString error;
    ASSERT_EQ(automation::writeActivationFile(bus.serviceDirectory(), program("tarvex"), tarvexArgs(), &error), 0)
        << error.toStdString();
    const QSet<QString> seen = fly("DCOM", {});
    EXPECT_GE(seen.size(), 4) << "the fuel flow changes from poll to poll: " << QStringList(seen.values()).join('|').toStdString();
}

}  // namespace
