#include "registration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace automation;

QProcessEnvironment envWith(std::initializer_list<std::pair<const char*, const char*>> vars)
{
    QProcessEnvironment env;
    for (const auto& [k, v] : vars) env.insert(QString::fromLatin1(k), QString::fromLatin1(v));
    return env;
}

TEST(AutomationRegistration, ServiceDirectoryOfTheUser)
{
    EXPECT_EQ(serviceDirectory(envWith({{"XDG_DATA_HOME", "/data/x/"}, {"HOME", "/home/u"}})),
              "/data/x/dbus-1/services");
    EXPECT_EQ(serviceDirectory(envWith({{"HOME", "/home/u"}})), "/home/u/.local/share/dbus-1/services");
    EXPECT_EQ(serviceDirectory(envWith({{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}})),
              "/home/u/.local/share/dbus-1/services")
        << "a relative XDG_DATA_HOME is ignored";
    EXPECT_EQ(serviceDirectory(envWith({{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}})),
              "/home/u/.local/share/dbus-1/services");
    EXPECT_EQ(serviceDirectory(QProcessEnvironment()), QString());
}

TEST(AutomationRegistration, ExecLineQuotesWhatTheBusWouldSplit)
{
    const auto text = activationFileText("/opt/my suite/tarvex", {"--model", "BMS2", "it's", ""});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "[D-BUS Service]\nName=Tarvex.clsFlightData\n"
                     "Exec='/opt/my suite/tarvex' --model BMS2 \"it's\" ''\n");

    QString error;
    EXPECT_FALSE(activationFileText("tarvex", {}, &error).has_value());
    EXPECT_TRUE(error.contains("absolute")) << error.toStdString();
    EXPECT_FALSE(activationFileText("/bin/tarvex", {"a\nExec=/bin/sh"}, &error).has_value())
        << "a line break would let an argument add lines to the file";
}

TEST(AutomationRegistration, WriteAndRemoveTheFile)
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("nested/services");
    const QString file = QDir(dir).filePath("Tarvex.clsFlightData.service");
    QString error;
    ASSERT_EQ(writeActivationFile(dir, "/usr/bin/tarvex", {"--headless"}, &error), 0)
        << error.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[D-BUS Service]\nName=Tarvex.clsFlightData\nExec=/usr/bin/tarvex --headless\n");
    f.close();
    EXPECT_EQ(removeActivationFile(dir, &error), 0);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(removeActivationFile(dir, &error), 0) << "removing twice is no error";

    QFile blocker(tmp.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(writeActivationFile(tmp.filePath("blocker/services"), "/usr/bin/tarvex", {}, &error), 1);
    EXPECT_FALSE(error.isEmpty());
}

TEST(AutomationRegistration, CurrentExecutableIsThisProgram)
{
    const QString self = currentExecutable();
    EXPECT_TRUE(QDir::isAbsolutePath(self));
    EXPECT_TRUE(self.endsWith("/server_automation_test")) << self.toStdString();
}

TEST(AutomationRegistration, CommandLineOptions)
{
    QTemporaryDir tmp;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", tmp.path().toUtf8());
    const QString file = tmp.filePath("dbus-1/services/Tarvex.clsFlightData.service");
    QString message;

    EXPECT_EQ(handleRegistrationOptions({"--headless"}, "/usr/bin/tarvex", &message), std::nullopt);

    EXPECT_EQ(handleRegistrationOptions({"--model", "BMS2", "--regserver", "--headless"},
                                        "/usr/bin/tarvex", &message),
              0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << message.toStdString();
    EXPECT_TRUE(f.readAll().contains("\nExec=/usr/bin/tarvex --model BMS2 --headless\n"));
    f.close();

    EXPECT_EQ(handleRegistrationOptions({"--regserver", "--unregserver"}, "/usr/bin/tarvex", &message), 2);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(handleRegistrationOptions({"--unregserver"}, "/usr/bin/tarvex", &message), 0);
    EXPECT_FALSE(QFile::exists(file));

    if (saved.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", saved);
}

}  // namespace
