// Real boards end to end without hardware: f4sim holds fixed flight values, tarvex serves them on
// loopback, and mondrel drives the example configuration's boards once as virtual boards and once
// through `--devices phidget22` with the fake vendor library on the library path (the real dlopen
// path, the library's own threads), and through `--devices phidget21` with its fake (the TextLED
// among the boards). What reaches the fake's boards must be what the virtual boards were given,
// and a board unplugged and plugged in mid-run must come back to its own slot.
#include "testing/loopback_run.h"
#include "testing/paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include <unistd.h>

namespace {

using suitetest::program;

// Every board kind of the example configuration: both LED-64s, an InterfaceKit, both TextLCDs,
// both four-servo boards and a G-suit servo.
const QString kBoards = QStringLiteral(
    "PhidgetLED@101,PhidgetLED@102,PhidgetInterfaceKit@103,PhidgetTextLCD@301,PhidgetTextLCD@302,"
    "PhidgetServo:4@401,PhidgetServo:4@402,PhidgetServo:1@501");

// (serial, operation, index) -> value as text.
using Outputs = std::map<std::tuple<int, std::string, int>, std::string>;

// What a display line shows: a TextLED (serials 2xx here) 8 columns, a TextLCD 20, blanks at the
// end not counted (the Phidget22 backend writes whole lines).
std::string shownText(int serial, std::string text)
{
    text.resize(std::min<std::size_t>(text.size(), serial / 100 == 2 ? 8 : 20));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string numberText(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

class RealBoards : public suitetest::LoopbackRun {
protected:
    RealBoards() : LoopbackRun("MondrelReal") {}

    QByteArrayList lines(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n') : QByteArrayList();
    }
    QProcessEnvironment environment(bool fakeLibrary, const char* folder = "fake-phidget22") const
    {
        QProcessEnvironment env = baseEnvironment();
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        if (fakeLibrary)
            env.insert(QStringLiteral("LD_LIBRARY_PATH"), QString::fromStdString(suitetest::binDir() + "/../" + folder));
        return env;
    }

    void fixedFlight()
    {
        ASSERT_NO_FATAL_FAILURE(setArea({"KIAS=200", "RPM=80", "Alpha=5", "GS=3", "LightBits=0x0F0F0F0F",
                                         "LightBits2=0x00FF00FF", "LightBits3=0x12345678"}));
        const quint16 port = startTarvex(environment(false));
        ASSERT_NE(port, 0);
        writeConfig(port);
    }

    // mondrel for `seconds`; its exit status, stderr in `err`.
    int runMondrel(const QStringList& args, const QProcessEnvironment& env, double seconds, QString* err = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(program("mondrel"), QStringList{"--headless", "--config", path("Mondrel.cfg"), "--duration",
                                                QString::number(seconds)} + args);
        EXPECT_TRUE(p.waitForStarted(10000));
        EXPECT_TRUE(p.waitForFinished(60000)) << "mondrel did not end";
        if (err)
            *err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitCode();
    }

    // The last accepted value of every output in a device log.
    Outputs loggedOutputs(const QString& log) const
    {
        Outputs out;
        for (const QByteArray& line : lines(log)) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const std::string op = o.value("op").toString().toStdString();
            if (!o.value("ok").toBool())
                continue;
            const auto key = std::make_tuple(o.value("serial").toInt(), op, o.value("index").toInt(-1));
            const QJsonValue v = o.value("value");
            if (op == "DiscreteLED")
                out[key] = numberText(v.toDouble() / 100.0);
            else if (op == "OutputState")
                out[key] = v.toBool() ? "1" : "0";
            else if (op == "DisplayString")
                out[key] = shownText(o.value("serial").toInt(), v.toString().toStdString());
            else if (op == "MotorPosition")
                out[key] = numberText(v.toDouble());
        }
        return out;
    }

    // The last value the fake's channels were given, in the log's terms, from calls recorded
    // at or after line `from`.
    Outputs calledOutputs(const QString& record, qsizetype from = 0) const
    {
        static const std::map<QByteArray, std::string> kOps{{"setDutyCycle", "DiscreteLED"},
                                                           {"setState", "OutputState"},
                                                           {"setTargetPosition", "MotorPosition"}};
        Outputs out;
        const QByteArrayList all = lines(record);
        for (qsizetype i = from; i < all.size(); ++i) {
            const QByteArrayList f = all[i].split(' ');
            if (f.size() < 4 || all[i].contains(" !"))
                continue;
            if (f[0] == "writeText") {
                const qsizetype textAt = f[0].size() + f[1].size() + f[2].size() + f[3].size() + 4;
                out[{f[1].toInt(), "DisplayString", f[3].toInt()}] = shownText(f[1].toInt(), all[i].mid(textAt).toStdString());
            } else if (const auto op = kOps.find(f[0]); op != kOps.end()) {
                out[{f[1].toInt(), op->second, f[2].toInt()}] = f[3].toStdString();
            }
        }
        return out;
    }

    // The last value of every output in the Phidget21 fake's record (CALL SERIAL INDEX VALUE).
    Outputs called21(const QString& record) const
    {
        Outputs out;
        for (const QByteArray& line : lines(record)) {
            const QByteArrayList f = line.split(' ');
            if (f.size() < 4 || line.contains(" !"))
                continue;
            const int serial = f[1].toInt(), index = f[2].toInt();
            const std::string value = line.mid(f[0].size() + f[1].size() + f[2].size() + 3).toStdString();
            if (f[0] == "setDiscreteLED")
                out[{serial, "DiscreteLED", index}] = numberText(std::stod(value) / 100.0);
            else if (f[0] == "setOutputState")
                out[{serial, "OutputState", index}] = value;
            else if (f[0] == "setDisplayString")
                out[{serial, "DisplayString", index}] = shownText(serial, value);
            else if (f[0] == "setPosition")
                out[{serial, "MotorPosition", index}] = value;
        }
        return out;
    }

    // The LEDs of board `serial` the recorded calls ever lit, with their duty cycle (the last
    // values are the lamps going dark at shutdown).
    std::set<std::pair<int, std::string>> litLamps(const QString& record, int serial) const
    {
        std::set<std::pair<int, std::string>> out;
        const QByteArray prefix = "setDutyCycle " + QByteArray::number(serial) + " ";
        for (const QByteArray& line : lines(record)) {
            const QByteArrayList f = line.split(' ');
            if (line.startsWith(prefix) && f.size() >= 4 && f[3] != "0")
                out.insert({f[2].toInt(), f[3].toStdString()});
        }
        return out;
    }

};

TEST_F(RealBoards, ThePhidget22LibraryGetsWhatTheVirtualBoardsGot)
{
    fixedFlight();
    ASSERT_EQ(runMondrel({"--devices", kBoards, "--device-log", path("virtual.log")}, environment(false), 3), 0);

    QProcessEnvironment env = environment(true);
    env.insert(QStringLiteral("FAKE_PHIDGET22_BOARDS"), kBoards);
    env.insert(QStringLiteral("FAKE_PHIDGET22_RECORD"), path("calls.txt"));
    QString err;
    ASSERT_EQ(runMondrel({"--devices", "phidget22", "--device-log", path("real.log")}, env, 3, &err), 0)
        << err.toStdString();
    EXPECT_TRUE(err.contains("mondrel: boards: Phidget22 (libphidget22.so.0)")) << err.toStdString();

    const Outputs virtualBoards = loggedOutputs("virtual.log");
    ASSERT_GT(virtualBoards.size(), 100u);
    EXPECT_EQ(calledOutputs("calls.txt"), virtualBoards);
    // The last values are the lamps going dark; what they showed during the flight matches too.
    for (int serial : {101, 102}) {
        std::set<std::pair<int, std::string>> lit;
        for (const QByteArray& line : lines("virtual.log")) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("serial").toInt() == serial && o.value("op") == "DiscreteLED" && o.value("ok").toBool() &&
                o.value("value").toInt() != 0)
                lit.insert({o.value("index").toInt(), numberText(o.value("value").toDouble() / 100.0)});
        }
        EXPECT_FALSE(lit.empty());
        EXPECT_EQ(litLamps("calls.txt", serial), lit) << serial;
    }
    // The device log of the real run ends with the same values, and lists the same boards.
    EXPECT_EQ(loggedOutputs("real.log"), virtualBoards);
    auto attached = [this](const QString& log) {
        std::set<std::string> out;
        for (const QByteArray& line : lines(log))
            if (line.contains("\"op\":\"attach\""))
                out.insert(line.mid(line.indexOf(",\"serial\"")).toStdString());
        return out;
    };
    EXPECT_EQ(attached("real.log"), attached("virtual.log"));
    EXPECT_EQ(attached("real.log").size(), 8u);
}

TEST_F(RealBoards, UnpluggedBoardsComeBackToTheirOwnSlots)
{
    fixedFlight();
    QProcessEnvironment env = environment(true);
    env.insert(QStringLiteral("FAKE_PHIDGET22_BOARDS"), kBoards);
    env.insert(QStringLiteral("FAKE_PHIDGET22_RECORD"), path("calls.txt"));
    // The first LED-64 and the InterfaceKit leave mid-run and come back in the other order.
    env.insert(QStringLiteral("FAKE_PHIDGET22_EVENTS"),
               QStringLiteral("1.5:detach:101,1.5:detach:103,2.5:attach:103,2.7:attach:101"));
    QString err;
    ASSERT_EQ(runMondrel({"--devices", "phidget22", "--device-log", path("real.log"), "--grid-dump", path("grids.json")},
                         env, 4, &err),
              0)
        << err.toStdString();

    // Board 101's log: one detach, and an attach at the start and one after the return.
    int detaches = 0, attaches = 0;
    for (const QByteArray& line : lines("real.log")) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("serial").toInt() == 101 && o.value("op") == "detach")
            ++detaches;
        if (o.value("serial").toInt() == 101 && o.value("op") == "attach")
            ++attaches;
    }
    EXPECT_EQ(detaches, 1);
    EXPECT_EQ(attaches, 2);
    // The lamps board 101 showed before it was unplugged and after it was plugged in again: the
    // same ones means it came back to its own slot (the second slot's table lights others).
    std::set<QByteArray> lit[2];
    int segment = 0;
    for (const QByteArray& line : lines("calls.txt")) {
        if (line == "unplug 101")
            segment = -1;
        else if (line == "plug 101")
            segment = 1;
        else if (segment >= 0 && line.startsWith("setDutyCycle 101 ") && !line.endsWith(" 0"))
            lit[segment].insert(line);
    }
    EXPECT_FALSE(lit[0].empty());
    EXPECT_EQ(lit[0], lit[1]);
    EXPECT_FALSE(litLamps("calls.txt", 102).empty()) << "the other LED-64 went on";

    // The device list: each board listed once, every row green again.
    QFile dump(path("grids.json"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray json = dump.readAll();
    EXPECT_NE(json.indexOf("\"101\""), -1);
    EXPECT_EQ(json.indexOf("\"colour\":255"), -1) << "no row left red";
}

TEST_F(RealBoards, BoundBoardsDriveTheirOwnTablesWhateverTheOrder)
{
    fixedFlight();
    QProcessEnvironment env = environment(true);
    env.insert(QStringLiteral("FAKE_PHIDGET22_BOARDS"), kBoards);
    env.insert(QStringLiteral("FAKE_PHIDGET22_RECORD"), path("unbound.txt"));
    ASSERT_EQ(runMondrel({"--devices", "phidget22"}, env, 2), 0);

    // The same boards with the two LED-64s bound the other way round.
    QFile cfg(path("Mondrel.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::Append));
    cfg.write("[BOARDS]\r\nLED64-1,102\r\nLED64-2,101\r\n");
    cfg.close();
    env.insert(QStringLiteral("FAKE_PHIDGET22_RECORD"), path("bound.txt"));
    // The board bound to the first slot leaves mid-run and comes back.
    env.insert(QStringLiteral("FAKE_PHIDGET22_EVENTS"), QStringLiteral("1.0:detach:102,1.4:attach:102"));
    QString err;
    ASSERT_EQ(runMondrel({"--devices", "phidget22"}, env, 2.5, &err), 0) << err.toStdString();

    ASSERT_FALSE(litLamps("unbound.txt", 101).empty());
    ASSERT_NE(litLamps("unbound.txt", 101), litLamps("unbound.txt", 102)) << "the two tables light different lamps";
    EXPECT_EQ(litLamps("bound.txt", 102), litLamps("unbound.txt", 101));
    EXPECT_EQ(litLamps("bound.txt", 101), litLamps("unbound.txt", 102));
    // After its return the bound board shows the first table's lamps again.
    std::set<std::pair<int, std::string>> afterReturn;
    bool back = false;
    for (const QByteArray& line : lines("bound.txt")) {
        back = back || line == "plug 102";
        const QByteArrayList f = line.split(' ');
        if (back && line.startsWith("setDutyCycle 102 ") && f.size() >= 4 && f[3] != "0")
            afterReturn.insert({f[2].toInt(), f[3].toStdString()});
    }
    EXPECT_TRUE(back);
    EXPECT_EQ(afterReturn, litLamps("unbound.txt", 101));
}

TEST_F(RealBoards, ThePhidget21LibraryDrivesTheTextLedsToo)
{
    const QString boards = kBoards + QStringLiteral(",PhidgetTextLED@201,PhidgetTextLED@202");
    fixedFlight();
    ASSERT_EQ(runMondrel({"--devices", boards, "--device-log", path("virtual.log")}, environment(false), 3), 0);

    QProcessEnvironment env = environment(true, "fake-phidget21");
    env.insert(QStringLiteral("FAKE_PHIDGET21_BOARDS"), boards);
    env.insert(QStringLiteral("FAKE_PHIDGET21_RECORD"), path("calls21.txt"));
    env.insert(QStringLiteral("FAKE_PHIDGET21_EVENTS"), QStringLiteral("1.2:detach:201,1.8:attach:201"));
    QString err;
    ASSERT_EQ(runMondrel({"--devices", "phidget21", "--device-log", path("real21.log")}, env, 3, &err), 0)
        << err.toStdString();
    EXPECT_TRUE(err.contains("mondrel: boards: Phidget21 (libphidget21.so.0)")) << err.toStdString();

    const Outputs virtualBoards = loggedOutputs("virtual.log");
    const Outputs real = called21("calls21.txt");
    EXPECT_EQ(real, virtualBoards);
    int textLedLines = 0;
    for (const auto& [key, value] : real)
        if (std::get<0>(key) / 100 == 2 && std::get<1>(key) == "DisplayString")
            ++textLedLines;
    EXPECT_GE(textLedLines, 4) << "the TextLEDs' lines were written";
    // The TextLED that left came back and was written again.
    const QByteArrayList calls = lines("calls21.txt");
    const qsizetype back = calls.indexOf("plug 201");
    ASSERT_GE(back, 0);
    bool writtenAgain = false;
    for (qsizetype i = back; i < calls.size(); ++i)
        writtenAgain = writtenAgain || calls[i].startsWith("setDisplayString 201 ");
    EXPECT_TRUE(writtenAgain);
    EXPECT_EQ(loggedOutputs("real21.log"), virtualBoards);

    // Named and missing: one line naming it and how to install it, then the start-up failure.
    EXPECT_EQ(runMondrel({"--devices", "phidget21"}, environment(false), 1, &err), 1);
    EXPECT_TRUE(err.contains("cannot load libphidget21.so.0")) << err.toStdString();
    EXPECT_TRUE(err.contains("install the vendor's Phidget21 library")) << err.toStdString();
}

TEST_F(RealBoards, WithoutALibraryTheStationSaysNothingIsDrivenOrFailsWhenOneWasNamed)
{
    fixedFlight();
    QString err;
    EXPECT_EQ(runMondrel({}, environment(false), 1, &err), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("mondrel: no Phidgets library is installed (libphidget22.so.0 or libphidget21.so.0)"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("no boards will be driven")) << err.toStdString();

    EXPECT_EQ(runMondrel({"--devices", "phidget22"}, environment(false), 1, &err), 1);
    EXPECT_TRUE(err.contains("cannot load libphidget22.so.0")) << err.toStdString();
    EXPECT_TRUE(err.contains("install the vendor's Phidget22 library")) << err.toStdString();
    EXPECT_TRUE(err.contains("Generated by: Form_Load")) << "the start-up failure: " << err.toStdString();

    // With the library on the path and nothing named, the station takes it.
    QProcessEnvironment env = environment(true);
    env.insert(QStringLiteral("FAKE_PHIDGET22_BOARDS"), QStringLiteral("PhidgetLED@101"));
    EXPECT_EQ(runMondrel({}, env, 1, &err), 0);
    EXPECT_TRUE(err.contains("mondrel: boards: Phidget22")) << err.toStdString();
}

}  // namespace
