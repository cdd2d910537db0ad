// tarvex.exe end to end under Wine: the Windows test writer puts frames into a named mapping, the
// Windows server serves them over loopback, and Linux clients (the tests' own sockets, the Linux
// server beside it, the station) read them.
#include "bridge/testing/test_frames.h"
#include "flightdata/reply.h"
#include "platform/shared_memory.h"
#include "testing/unique_name.h"
#include "testing/line_program.h"
#include "testing/loopback.h"
#include "testing/paths.h"
#include "testing/qt_app.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using bridge::testing::testFrame;
using Program = suitetest::LineProgram;
using suitetest::LoopbackClient;
constexpr int kPatience = Program::kPatience;

using suitetest::program;

// The full reply for frame n of `model`, as every server must send it while the frame is in the area.
std::string expectedReply(fd::MemoryModel model, std::uint32_t n, bool active = true)
{
    fd::FlightData r;
    EXPECT_FALSE(fd::decodeArea(testFrame(model, n, fd::modelInfo(model).areaSize), model, r));
    std::string reply;
    fd::writeReply(r, model, active, reply);
    return reply;
}

std::string activity(bool active)
{
    const auto a = fd::activityAnswer(active);
    return {a.data(), a.size()};
}

// Asks `request` on `client` until the answer is `expected` (a server that has not copied the
// newest frame yet answers the one before); the last answer.
std::string askUntil(LoopbackClient& client, const std::string& request, const std::string& expected)
{
    QElapsedTimer t;
    t.start();
    std::string got;
    do {
        if (!client.send(request)) return "<send failed>";
        got = client.receive(expected.size(), 5000);
        if (got == expected) break;
        QThread::msleep(10);
    } while (t.elapsed() < kPatience);
    return got;
}

class TarvexUnderWine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("SUITE_WINE").isEmpty())
            GTEST_SKIP() << "Wine was not found when the build was configured (scripts/deps.sh installs it)";
        if (tarvexExe().isEmpty())
            GTEST_SKIP() << "no mingw-w64 cross compiler, so no tarvex.exe (scripts/deps.sh installs it)";
        ASSERT_TRUE(QFile::exists(tarvexExe())) << tarvexExe().toStdString();
        suitetest::ensureApplication();
        name = suitetest::uniqueName("TarvexWine");
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void TearDown() override { platform::removePosixArea(name); }

    static QString tarvexExe() { return qEnvironmentVariable("SUITE_TARVEX_EXE"); }
    QString qname() const { return QString::fromStdString(name); }

    // The writer with its mapping made, in the size of `model`'s layout.
    void startWriter(Program& writer, fd::MemoryModel model = fd::MemoryModel::OF)
    {
        writer.startWindows(program("f4bridge-test-writer.exe"), {qname(), QString::number(fd::modelInfo(model).areaSize)});
        ASSERT_EQ(writer.line(), "created");
    }

    // Reads lines until one matches `pattern`; its first capture (or the whole line).
    static std::string awaitLine(Program& p, const QString& pattern, std::vector<std::string>* skipped = nullptr)
    {
        const QRegularExpression re("^" + pattern + "$");
        for (;;) {
            const std::string line = p.line();
            if (line == "<none>") return line;
            const auto m = re.match(QString::fromStdString(line));
            if (m.hasMatch()) return (m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0)).toStdString();
            if (skipped) skipped->push_back(line);
        }
    }

    // tarvex.exe on an ephemeral loopback port; the port.
    std::uint16_t startWindowsServer(Program& server, const QStringList& extra = {})
    {
        server.startWindows(tarvexExe(), QStringList{"--port", "0", "--bind", "127.0.0.1", "--area", qname(),
                                                     "--interval", "5"} + extra);
        return static_cast<std::uint16_t>(std::stoi("0" + awaitLine(server, "Listening on 127\\.0\\.0\\.1:(\\d+)")));
    }

    // The environment of a Linux tarvex: its own runtime directory, off every bus.
    QProcessEnvironment linuxEnv() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        return env;
    }

    // The Linux tarvex on the POSIX area of the same name, holding frame n; the port.
    std::uint16_t startLinuxServer(Program& server, fd::MemoryModel model, std::uint32_t n)
    {
        const std::size_t size = fd::modelInfo(model).areaSize;
        platform::AreaError error;
        area = platform::createPosixArea(name, size, error);
        EXPECT_TRUE(area) << error.description;
        if (!area) return 0;
        const std::vector<std::uint8_t> frame = testFrame(model, n, size);
        std::copy(frame.begin(), frame.end(), area->bytes().begin());
        server.start(program("tarvex"), {"--headless", "--listen", "--port", "0", "--bind", "127.0.0.1", "--area", qname(),
                                     "--model", QString::fromLatin1(fd::modelInfo(model).code.data(), qsizetype(fd::modelInfo(model).code.size())), "--interval", "5"});
        return static_cast<std::uint16_t>(std::stoi("0" + awaitLine(server, "Listening on 127\\.0\\.0\\.1:(\\d+)")));
    }

    std::string name;
    QTemporaryDir runtime;
    std::unique_ptr<platform::WritableArea> area;
};

// For each memory model: what tarvex.exe serves from the writer's mapping is, byte for byte, what
// the Linux tarvex serves from a Linux area with the same frame, for both requests.
TEST_F(TarvexUnderWine, RepliesAreByteEqualToTheLinuxServersForTheSameFrame)
{
    for (const fd::MemoryModel model : {fd::MemoryModel::OF, fd::MemoryModel::BMS2, fd::MemoryModel::AF}) {
        const std::string code(fd::modelInfo(model).code);
        SCOPED_TRACE(code);
        Program writer;
        startWriter(writer, model);
        ASSERT_EQ(writer.ask("frame " + code + " 3"), "wrote 3");
        Program windows;
        const std::uint16_t windowsPort = startWindowsServer(windows, {"--model", QString::fromStdString(code)});
        ASSERT_NE(windowsPort, 0);
        Program onLinux(linuxEnv());
        const std::uint16_t linuxPort = startLinuxServer(onLinux, model, 3);
        ASSERT_NE(linuxPort, 0);

        LoopbackClient w(windowsPort), l(linuxPort);
        ASSERT_TRUE(w.connected() && l.connected());
        const std::string expected = expectedReply(model, 3);
        const std::string fromWindows = askUntil(w, "Y", expected);
        const std::string fromLinux = askUntil(l, "Y", expected);
        EXPECT_EQ(fromWindows, fromLinux);
        EXPECT_EQ(fromWindows, expected);
        ASSERT_TRUE(w.send("X") && l.send("X"));
        EXPECT_EQ(w.receive(2), activity(true));
        EXPECT_EQ(l.receive(2), activity(true));
        // Requests that arrive together are one request, one reply.
        ASSERT_TRUE(w.send("YYY"));
        EXPECT_EQ(w.receive(expected.size()), expected);
        EXPECT_TRUE(w.quiet(100));

        windows.signal(SIGINT);
        EXPECT_EQ(windows.wait(), 0);
        onLinux.signal(SIGTERM);
        EXPECT_EQ(onLinux.wait(), 0);
        writer.send("quit");
        EXPECT_EQ(writer.wait(), 0);
        area.reset();
    }
}

// Started before the simulator, tarvex.exe says it is not active and serves the empty record; the
// simulator starts, stops (its last frame is served, still active) and starts again, and the
// console says so each time. Ctrl-C ends it cleanly.
TEST_F(TarvexUnderWine, ActivityAndConsoleFollowTheSimulatorsStartAndStop)
{
    Program server;
    const std::uint16_t port = startWindowsServer(server);
    ASSERT_NE(port, 0);
    LoopbackClient c(port);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send("X"));
    EXPECT_EQ(c.receive(2), activity(false));
    std::string empty;
    fd::writeReply(fd::FlightData{}, fd::MemoryModel::OF, false, empty);
    ASSERT_TRUE(c.send("Y"));
    EXPECT_EQ(c.receive(empty.size()), empty);

    Program writer;
    startWriter(writer);
    ASSERT_EQ(writer.ask("frame OF 1"), "wrote 1");
    const std::string found = "simulator found: " + name + " attached as Open Falcon, copied every 5 ms";
    EXPECT_EQ(awaitLine(server, QRegularExpression::escape(QString::fromStdString(found))), found);
    EXPECT_EQ(askUntil(c, "X", activity(true)), activity(true));
    EXPECT_EQ(askUntil(c, "Y", expectedReply(fd::MemoryModel::OF, 1)), expectedReply(fd::MemoryModel::OF, 1));

    ASSERT_EQ(writer.ask("close"), "closed");
    const std::string lost = "simulator lost: " + name + " is gone; its last values are served until it is back";
    EXPECT_EQ(awaitLine(server, QRegularExpression::escape(QString::fromStdString(lost))), lost);
    ASSERT_TRUE(c.send("X"));
    EXPECT_EQ(c.receive(2), activity(true)) << "active stays true once set";
    ASSERT_TRUE(c.send("Y"));
    EXPECT_EQ(c.receive(empty.size()), expectedReply(fd::MemoryModel::OF, 1)) << "the frozen frame";

    ASSERT_EQ(writer.ask("create"), "created");
    ASSERT_EQ(writer.ask("frame OF 2"), "wrote 2");
    EXPECT_EQ(awaitLine(server, QRegularExpression::escape(QString::fromStdString(found))), found);
    EXPECT_EQ(askUntil(c, "Y", expectedReply(fd::MemoryModel::OF, 2)), expectedReply(fd::MemoryModel::OF, 2));

    server.signal(SIGINT);
    EXPECT_EQ(awaitLine(server, "stopped"), "stopped");
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.errors(), "");
    writer.send("quit");
    EXPECT_EQ(writer.wait(), 0);
}

// Many clients at once each get their own answers; one that asks without reading is dropped and
// told on stderr; clients that vanish mid-reply leave the rest served.
TEST_F(TarvexUnderWine, ManyClientsAReaderThatNeverReadsAndClientsThatVanish)
{
    Program writer;
    startWriter(writer);
    ASSERT_EQ(writer.ask("frame OF 4"), "wrote 4");
    Program server;
    const std::uint16_t port = startWindowsServer(server);
    ASSERT_NE(port, 0);
    const std::string expected = expectedReply(fd::MemoryModel::OF, 4);
    {
        LoopbackClient first(port);
        ASSERT_EQ(askUntil(first, "Y", expected), expected);
    }
    EXPECT_EQ(awaitLine(server, "clients connected: 0"), "clients connected: 0");

    std::vector<std::unique_ptr<LoopbackClient>> many;
    for (int i = 0; i < 100; ++i) {
        many.push_back(std::make_unique<LoopbackClient>(port));
        ASSERT_TRUE(many.back()->connected()) << i;
    }
    for (auto& c : many) ASSERT_TRUE(c->send(c.get() == many.front().get() ? "X" : "Y"));
    EXPECT_EQ(many.front()->receive(2), activity(true));
    for (std::size_t i = 1; i < many.size(); ++i) EXPECT_EQ(many[i]->receive(expected.size()), expected) << i;
    EXPECT_EQ(awaitLine(server, "clients connected: 100"), "clients connected: 100");

    // Vanishing: a request each, then a reset instead of an orderly close.
    for (auto& c : many) {
        ASSERT_TRUE(c->send("YYYY"));
        linger l{1, 0};
        ::setsockopt(c->fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
        c->close();
    }
    EXPECT_EQ(awaitLine(server, "clients connected: 0"), "clients connected: 0");

    // A reader that never reads: requests one by one until the server gives up on it.
    LoopbackClient slow(port, 4096);
    LoopbackClient good(port);
    ASSERT_TRUE(slow.connected() && good.connected());
    const int one = 1;
    ::setsockopt(slow.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    EXPECT_EQ(awaitLine(server, "clients connected: 2"), "clients connected: 2");
    QElapsedTimer sending;
    sending.start();
    bool dropped = false;
    while (!dropped && sending.elapsed() < 60000) {
        if (!slow.send("Y")) break;  // the server closed it
        QThread::usleep(200);
        char b;
        dropped = ::recv(slow.fd(), &b, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
    }
    EXPECT_EQ(awaitLine(server, "clients connected: 1"), "clients connected: 1");
    ASSERT_TRUE(good.send("Y"));
    EXPECT_EQ(good.receive(expected.size()), expected);

    server.signal(SIGINT);
    EXPECT_EQ(server.wait(), 0);
    const QString errors = server.errors();
    EXPECT_TRUE(QRegularExpression("^tarvex: dropped client 127\\.0\\.0\\.1:\\d+: \\d+ bytes of answers unread\\r?\\n$")
                    .match(errors).hasMatch())
        << errors.toStdString();
    writer.send("quit");
    EXPECT_EQ(writer.wait(), 0);
}

TEST_F(TarvexUnderWine, CommandLineAndAPortInUse)
{
    struct Case {
        QStringList args;
        int status;
        std::string out;  // the first line of stdout
        std::string err;  // all of stderr
    };
    for (const Case& c : std::initializer_list<Case>{
             {{"--version"}, 0, "tarvex 2.0.1", ""},
             {{"--help"}, 0, "Usage: tarvex.exe [OPTION]...", ""},
             {{"--port", "abc"}, 2, "", "tarvex: --port: \"abc\" does not give a port from 0 to 65535\n"},
             {{"--interval", "0"}, 2, "", "tarvex: --interval: \"0\" is not a whole number of ms from 1 to 500\n"},
             {{"--model", "XY"}, 2, "", "tarvex: --model: \"XY\" is not one of OF, BMS2, AF\n"},
             {{"--bind", "nowhere"}, 2, "", "tarvex: --bind: \"nowhere\" is not an IP address\n"},
             {{"--headless"}, 2, "", "tarvex: unknown option \"--headless\" (see --help)\n"}}) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        Program p;
        p.startWindows(tarvexExe(), c.args);
        EXPECT_EQ(p.wait(), c.status);
        const std::string out = p.output().toStdString();
        EXPECT_EQ(out.substr(0, out.find_first_of("\r\n")), c.out);
        EXPECT_EQ(p.errors().remove('\r').toStdString(), c.err);
    }

    // A port that someone holds: the reason on stderr, and the server ends at once.
    Program first;
    const std::uint16_t port = startWindowsServer(first);
    ASSERT_NE(port, 0);
    Program second;
    second.startWindows(tarvexExe(), {"--port", QString::number(port), "--bind", "127.0.0.1", "--area", qname()});
    EXPECT_EQ(second.wait(), 1);
    const std::string err = second.errors().remove('\r').toStdString();
    EXPECT_EQ(err, "Tarvex Error: Listening on port " + std::to_string(port) +
                       " failed: The bound address is already in use Generated by: chkF4Dat_Click(8)\n");
    LoopbackClient c(port);
    ASSERT_TRUE(c.send("X"));
    EXPECT_EQ(c.receive(2), activity(false)) << "the first one serves on";
    first.signal(SIGINT);
    EXPECT_EQ(first.wait(), 0);
}

// The station on Linux over TCP to tarvex.exe under Wine drives the virtual boards from the
// writer's frame exactly as it does from the Linux server with the same frame: every board ends in
// the same state.
TEST_F(TarvexUnderWine, StationDrivesVirtualBoardsFromTheWindowsServer)
{
    const QString boards = QStringLiteral(
        "PhidgetLED@101,PhidgetInterfaceKit@102,PhidgetTextLED@201,PhidgetTextLCD@301,PhidgetServo:4@401,"
        "PhidgetServo:1@501");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // What the boards hold at the station's shutdown: the last write to each (board, operation, index).
    const auto boardsAfterRun = [&](std::uint16_t port, const QString& tag) {
        QFile example(QString::fromStdString(suitetest::sourcePath("examples/Mondrel.cfg")));
        EXPECT_TRUE(example.open(QIODevice::ReadOnly));
        QByteArray cfg = example.readAll();
        cfg.replace("[TCPIP-PORT]\r\n1001", "[TCPIP-PORT]\r\n" + QByteArray::number(port))
            .replace("[TCPIP-PORT]\n1001", "[TCPIP-PORT]\n" + QByteArray::number(port));
        const QString config = dir.filePath(tag + ".cfg");
        QFile out(config);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(cfg);
        out.close();
        const QString log = dir.filePath(tag + ".log");
        Program station(linuxEnv());
        station.start(program("mondrel"), {"--headless", "--config", config, "--devices", boards, "--device-log", log,
                                       "--duration", "3"});
        EXPECT_EQ(station.wait(), 0) << station.errors().toStdString();
        QMap<QString, QString> state;
        QFile f(log);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        while (!f.atEnd()) {
            const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
            if (o.value("op") == "shutdown") break;
            if (!o.value("ok").toBool()) continue;
            const QString key = QString::number(o.value("serial").toInt()) + ' ' + o.value("op").toString() + ' ' +
                                QString::number(o.value("index").toInt(-1));
            state[key] = o.value("value").toVariant().toString();
        }
        return state;
    };

    Program writer;
    startWriter(writer);
    ASSERT_EQ(writer.ask("frame OF 6"), "wrote 6");
    Program windows;
    const std::uint16_t windowsPort = startWindowsServer(windows);
    ASSERT_NE(windowsPort, 0);
    {
        LoopbackClient c(windowsPort);
        ASSERT_EQ(askUntil(c, "Y", expectedReply(fd::MemoryModel::OF, 6)), expectedReply(fd::MemoryModel::OF, 6));
    }
    const QMap<QString, QString> fromWindows = boardsAfterRun(windowsPort, "windows");
    windows.signal(SIGINT);
    EXPECT_EQ(windows.wait(), 0);

    Program onLinux(linuxEnv());
    const std::uint16_t linuxPort = startLinuxServer(onLinux, fd::MemoryModel::OF, 6);
    ASSERT_NE(linuxPort, 0);
    const QMap<QString, QString> fromLinux = boardsAfterRun(linuxPort, "linux");
    onLinux.signal(SIGTERM);
    EXPECT_EQ(onLinux.wait(), 0);

    EXPECT_GE(fromWindows.size(), 20) << "the boards were driven";
    EXPECT_EQ(fromWindows, fromLinux);
    // The frame's values reached the boards: some output is lit, some display shows text.
    EXPECT_TRUE(std::any_of(fromWindows.begin(), fromWindows.end(), [](const QString& v) {
        return v != "0" && v != "false" && !v.isEmpty();
    }));
    writer.send("quit");
    EXPECT_EQ(writer.wait(), 0);
}

}  // namespace
