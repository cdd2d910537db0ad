// Activation by the bus: an activation file written by the registration code makes the bus start
// the server on the first request. Against the test server always; against the real tarvex once
// it knows --regserver.
#include "testing/bus_fixture.h"

#include <QDBusConnectionInterface>
#include <QFileInfo>

#include <gtest/gtest.h>


namespace {

using namespace automation;
using namespace automation::testing;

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

// The real program: `tarvex --regserver` writes the file, the bus starts tarvex from it.
TEST_F(AutomationActivationTest, RealTarvexRegistersAndIsStartedByTheBus)
{
    const QString tarvex = qEnvironmentVariable("AUTOMATION_TARVEX", binDir() + "/tarvex");
    if (!QFileInfo(tarvex).isExecutable()) GTEST_SKIP() << tarvex.toStdString() << " is not built";

    QTemporaryDir data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    env.insert("XDG_RUNTIME_DIR", bus.runtimeDirectory());
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + data.filePath("no-bus"));
    QProcess reg;
    reg.setProcessEnvironment(env);
    reg.start(tarvex, {"--regserver", "--headless"});
    if (!reg.waitForFinished(10000)) {
        reg.kill();
        reg.waitForFinished();
        GTEST_SKIP() << "tarvex does not know --regserver yet (it kept running)";
    }
    const QString written = data.filePath("dbus-1/services/" + activationFileName());
    if (!QFileInfo::exists(written)) GTEST_SKIP() << "tarvex does not know --regserver yet";
    EXPECT_EQ(reg.exitCode(), 0);

    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    EXPECT_TRUE(text.contains("\nExec=" + QFileInfo(tarvex).absoluteFilePath().toUtf8() + " --headless\n"))
        << text.toStdString();
    ASSERT_TRUE(QFile::copy(written, QDir(bus.serviceDirectory()).filePath(activationFileName())));

    QString error;
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    client = bus.connect("client");
    const QString o = create();
    ASSERT_FALSE(o.isEmpty());
    EXPECT_EQ(value(o, "ClassDescription"), QVariant(QStringLiteral("FlightData")));
    EXPECT_EQ(value(o, "FalconVersion"), QVariant(QStringLiteral("OF")));
    EXPECT_EQ(method(o, "FillFlightData").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(method(o, "Bearing", {QVariant::fromValue(qint16(40))}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(method(o, "Release").type(), QDBusMessage::ReplyMessage);

    QProcess unreg;
    unreg.setProcessEnvironment(env);
    unreg.start(tarvex, {"--unregserver"});
    ASSERT_TRUE(unreg.waitForFinished(10000));
    EXPECT_EQ(unreg.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(written));
}

}  // namespace
