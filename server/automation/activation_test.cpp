// Activation by the bus: an activation file written by the registration code makes the bus start
// the server on the first request: the test server, and the real tarvex.
#include "testing/unique_name.h"
#include "testing/bus_fixture.h"

#include "platform/shared_memory.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>


namespace {

using namespace automation;
using namespace suitetest;

class AutomationActivationTest : public BusFixture {};

TEST_F(AutomationActivationTest, TheBusStartsTheServerWithTheRegisteredArguments)
{
    const QStringList args = {"--model", "BMS2", "two words", "it's", "a\\b", "$HOME", "say \"hi\" it's",
                              "", "--active"};
    startBus(args);
    const QString o = create();
    ASSERT_FALSE(o.isEmpty());
    EXPECT_EQ(value(o, "FalconVersion"), QVariant(QStringLiteral("BMS2")));
    EXPECT_EQ(value(o, "Tarvexy"), QVariant(true));
    const QDBusMessage given = control("Arguments");
    ASSERT_EQ(given.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(given.arguments().front().toStringList(), args) << "the Exec line keeps every argument";

    const qint64 pid = bus.ownerPid(qs(kServiceName));
    ASSERT_GT(pid, 0);
    bus.stop();
    EXPECT_TRUE(PrivateBus::processEnded(pid_t(pid))) << "the activated server is ended with the bus";
}

// A server the bus has started but that has not joined it yet owns no name; stopping the bus
// ends it all the same, so no test leaves one running.
TEST(PrivateBusStop, EndsAServerTheBusIsStillStarting)
{
    ensureApplication();
    PrivateBus bus;
    QString error;
    ASSERT_EQ(writeActivationFile(bus.serviceDirectory(), QStringLiteral("/bin/sleep"), {QStringLiteral("600")},
                                  &error),
              0)
        << error.toStdString();
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    QDBusConnection client = bus.connect("client");
    client.asyncCall(QDBusMessage::createMethodCall(qs(kServiceName), qs(kFactoryPath), qs(kFactoryInterface),
                                                    QStringLiteral("CreateInstance")));
    // The stand-in itself, not just the daemon's helper that starts it.
    auto sleeper = [&]() -> qint64 {
        for (qint64 pid : PrivateBus::descendantsOf(bus.daemonPid())) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith("/bin/sleep")) return pid;
        }
        return 0;
    };
    qint64 started = 0;
    QDeadlineTimer deadline(20000);
    while ((started = sleeper()) == 0 && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_GT(started, 0);
    EXPECT_EQ(bus.ownerPid(qs(kServiceName)), 0) << "the stand-in never joins the bus";
    EXPECT_EQ(::getpgid(pid_t(started)), pid_t(bus.daemonPid())) << "started in the daemon's group";
    bus.stop();
    EXPECT_TRUE(PrivateBus::processEnded(pid_t(started)));
    if (!PrivateBus::processEnded(pid_t(started))) ::kill(pid_t(started), SIGKILL);
}

// The real program: `tarvex --regserver` writes the file, the bus starts tarvex from it, and its
// objects read the area that f4sim wrote.
TEST_F(AutomationActivationTest, RealTarvexRegistersAndIsStartedByTheBus)
{
    const QString tarvex = program("tarvex");
    ASSERT_TRUE(QFileInfo(tarvex).isExecutable()) << tarvex.toStdString();

    const QString area = QString::fromStdString(suitetest::uniqueName("automation_area"));
    QProcess sim;
    sim.start(program("f4sim"), {"set", "--area", area, "--once", "--keep", "KIAS=350.25",
                                    "LightBits=0x80000000", "Bearing[40]=1.5", "DEDLines[0]=STPT 8"});
    ASSERT_TRUE(sim.waitForFinished(10000));
    ASSERT_EQ(sim.exitCode(), 0) << sim.readAllStandardError().toStdString();
    struct AreaRemover {
        QString name;
        ~AreaRemover() { platform::removePosixArea(name.toStdString()); }
    } remover{area};

    QTemporaryDir data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    env.insert("XDG_RUNTIME_DIR", bus.runtimeDirectory());
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + data.filePath("no-bus"));
    QProcess reg;
    reg.setProcessEnvironment(env);
    reg.start(tarvex, {"--regserver", "--headless", "--area", area, "--interval", "1"});
    ASSERT_TRUE(reg.waitForFinished(10000));
    EXPECT_EQ(reg.exitCode(), 0) << reg.readAllStandardError().toStdString();
    const QString written = data.filePath("dbus-1/services/" + activationFileName());
    ASSERT_TRUE(QFileInfo::exists(written));

    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    EXPECT_TRUE(text.contains("\nExec=" + QFileInfo(tarvex).absoluteFilePath().toUtf8() + " --headless --area " +
                              area.toUtf8() + " --interval 1\n"))
        << text.toStdString();
    ASSERT_TRUE(QFile::copy(written, QDir(bus.serviceDirectory()).filePath(activationFileName())));

    QString error;
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    client = bus.connect("client");
    const QString o = create();
    ASSERT_FALSE(o.isEmpty());
    EXPECT_EQ(value(o, "ClassDescription"), QVariant(QStringLiteral("FlightData")));
    EXPECT_EQ(value(o, "FalconVersion"), QVariant(QStringLiteral("OF")));
    EXPECT_EQ(value(o, "KIAS"), QVariant(0.0)) << "a fresh object reads 0";

    // The refresh attaches on one tick and copies from the next.
    QDeadlineTimer deadline(10000);
    while (value(o, "Tarvexy") != QVariant(true) && !deadline.hasExpired()) QThread::msleep(5);
    ASSERT_EQ(value(o, "Tarvexy"), QVariant(true));
    // The copy tick comes 1 ms after the attach on a quiet machine and much later on a loaded
    // one: the object is filled until the copy is in.
    QDBusMessage filled;
    deadline.setRemainingTime(10000);
    for (;;) {
        filled = method(o, "FillFlightData");
        if (filled.type() != QDBusMessage::ReplyMessage || value(o, "KIAS") == QVariant(350.25) ||
            deadline.hasExpired())
            break;
        QThread::msleep(5);
    }
    EXPECT_EQ(filled.type(), QDBusMessage::ReplyMessage) << filled.errorMessage().toStdString();
    EXPECT_EQ(value(o, "KIAS"), QVariant(350.25));
    EXPECT_EQ(value(o, "LightBits"), QVariant(qint32(INT32_MIN)));
    EXPECT_EQ(value(o, "RPM2"), QVariant(0.0)) << "engine 2 reads 0 under OF";
    const QByteArray ded = value(o, "DEDLines").toByteArray();
    ASSERT_EQ(ded.size(), 130);
    EXPECT_EQ(ded.left(7), QByteArray("STPT 8\0", 7)) << "NUL bytes travel as they are";
    const QDBusMessage bearing = method(o, "Bearing", {QVariant::fromValue(qint16(40))});
    ASSERT_EQ(bearing.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(bearing.arguments().value(0), QVariant(1.5));
    EXPECT_EQ(method(o, "Bearing", {QVariant::fromValue(qint16(41))}).errorName(),
              QStringLiteral("Tarvex.Error.IndexOutOfRange"));
    EXPECT_EQ(method(o, "Release").type(), QDBusMessage::ReplyMessage);

    // tarvex-probe reads the same values through the client library.
    QProcess probe;
    QProcessEnvironment probeEnv = QProcessEnvironment::systemEnvironment();
    probeEnv.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    probe.setProcessEnvironment(probeEnv);
    probe.start(program("tarvex-probe"), {"--dbus", "--fields", "KIAS,LightBits,RPM2"});
    ASSERT_TRUE(probe.waitForFinished(10000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.readAllStandardOutput(),
              QByteArray("active: yes\nKIAS=350.25\nLightBits=0x80000000\nRPM2=0\n\n"));

    QProcess unreg;
    unreg.setProcessEnvironment(env);
    unreg.start(tarvex, {"--unregserver"});
    ASSERT_TRUE(unreg.waitForFinished(10000));
    EXPECT_EQ(unreg.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(written));
}

}  // namespace
