// Fault runs of the whole chain with the real programs on loopback: f4sim writing a private area,
// tarvex serving it on an ephemeral port (and on a private bus), mondrel headless with virtual
// boards, its live summary on stdout, its device log and grid dump read back. Each run has its own
// folder, runtime directory, area and port, and ends every process it starts.
//
// The runs: the server killed and started again under TCP/IP (with and without --reconnect, and
// the click path on the station model) and under DCOM; boards unplugged and plugged in mid-poll;
// a server that garbles, splits, merges and cuts its replies for a minute; damaged configuration
// files; and a minute at the smallest intervals under the sanitizers.
#include "station/core/config_file.h"
#include "station/model/connection_wiring.h"
#include "station/outputs/gauges.h"
#include "station/outputs/lamps.h"
#include "station/outputs/text_displays.h"

#include "flightdata/reply.h"
#include "platform/shared_memory.h"
#include "testing/list_sink.h"
#include "testing/unique_name.h"
#include "testing/station_notes.h"
#include "testing/event_pump.h"
#include "testing/listening_port.h"
#include "testing/paths.h"
#include "testing/private_bus.h"
#include "testing/qt_app.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <thread>

namespace {

using namespace station;

// Real programs under sanitizers on a busy machine: generous limits, never part of a result.
constexpr int kLimitMs = 30000;

// How long the two long runs last (the fake server's and the smallest intervals'); a developer may
// shorten them with FAULT_RUN_SECONDS.
int longRunSeconds()
{
    const int s = qEnvironmentVariableIntValue("FAULT_RUN_SECONDS");
    return s > 0 ? s : 60;
}

using suitetest::program;
QString exampleConfig() { return QString::fromStdString(suitetest::sourcePath("examples/Mondrel.cfg")); }

// Every board the example configuration drives: both LED-64 boards, the InterfaceKit, both TextLED
// and TextLCD displays, both four-servo boards and the G-suit servo.
const QString kExampleBoards = QStringLiteral(
    "PhidgetLED@101,PhidgetLED@111,PhidgetInterfaceKit@102,PhidgetTextLED@201,PhidgetTextLED@211,"
    "PhidgetTextLCD@301,PhidgetTextLCD@311,PhidgetServo:4@401,PhidgetServo:4@411,PhidgetServo:1@501");

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a sanitizer or a crash leaves on stderr.
bool sanitizerReport(const QByteArray& err)
{
    return err.contains("Sanitizer") || err.contains("runtime error:") || err.contains("SUMMARY:");
}

struct Outcome {
    int exitCode = -1;  // -1: it crashed or had to be killed
    QByteArray out;
    QByteArray err;    // without the station's notes
    QByteArray notes;  // the station's notes on its connection, one per line
};

// One line of the device log.
struct LogLine {
    double t = 0;
    int serial = 0;
    QString op;
    int index = -1;
    QJsonValue value;
    bool ok = false;
};

std::vector<LogLine> deviceLog(const QString& path)
{
    std::vector<LogLine> lines;
    for (const QByteArray& raw : readFile(path).split('\n')) {
        if (raw.isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(raw).object();
        EXPECT_FALSE(o.isEmpty()) << "not a JSON line: " << raw.toStdString();
        LogLine l;
        l.t = o.value("t").toDouble();
        l.serial = o.value("serial").toInt();
        l.op = o.value("op").toString();
        l.index = o.value("index").toInt(-1);
        l.value = o.value("value");
        l.ok = o.value("ok").toBool();
        lines.push_back(l);
    }
    return lines;
}

// The log's lines before the shutdown's: the lamps and displays going dark at the end drive every
// output of every board and are no flight data.
std::vector<LogLine> flightWrites(const QString& path)
{
    std::vector<LogLine> log = deviceLog(path);
    const auto end = std::find_if(log.begin(), log.end(), [](const LogLine& l) { return l.op == "shutdown"; });
    EXPECT_NE(end, log.end()) << "no shutdown line";
    log.erase(end, log.end());
    return log;
}

// The example configuration's tables, as the station loads them.
StationConfig exampleTables()
{
    const QByteArray bytes = readFile(exampleConfig());
    ConfigParseResult parsed = parseConfigFile(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    EXPECT_FALSE(parsed.error);
    return parsed.config;
}

std::set<int> outputsOf(const ConfigTable& table)
{
    std::set<int> outputs;
    const StationFlags flags;
    for (std::size_t r = 0; r + 1 < table.size(); ++r)
        if (const auto out = lampRowState(table[r], fd::FlightData{}, flags).output) outputs.insert(*out);
    return outputs;
}

// ---- The fixture: a private folder, area, bus and the programs -----------------------------------

class FaultRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suitetest::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("runtime"));
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void TearDown() override
    {
        for (auto& p : m_processes) kill(*p);
        if (m_bus) m_bus->stop();
        platform::removePosixArea(m_area);
    }

    QString runtime() const { return m_dir.filePath("runtime"); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString area() const { return QString::fromStdString(m_area); }

    suitetest::PrivateBus& bus()
    {
        if (!m_bus) {
            m_bus = std::make_unique<suitetest::PrivateBus>();
            QString error;
            EXPECT_TRUE(m_bus->start(&error)) << error.toStdString();
        }
        return *m_bus;
    }

    QProcess& start(const char* name, const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime());
        if (m_bus) env.insert("DBUS_SESSION_BUS_ADDRESS", m_bus->address());
        // The virtual EPIC card, present, telling what it gets.
        env.insert("EPICIO_LOG", path("epicio.log"));
        env.remove("EPICIO_CARD");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(m_dir.path());
        // A test that crashes or is stopped must not leave its programs behind.
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p->start(program(name), args);
        EXPECT_TRUE(p->waitForStarted(kLimitMs)) << name;
        m_processes.push_back(std::move(p));
        return *m_processes.back();
    }
    static void kill(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning) return;
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(kLimitMs);
    }
    static Outcome finish(QProcess& p, int limitMs = 2 * kLimitMs)
    {
        Outcome r;
        if (!p.waitForFinished(limitMs)) {
            kill(p);
            ADD_FAILURE() << p.program().toStdString() << " did not end";
        } else if (p.exitStatus() == QProcess::NormalExit) {
            r.exitCode = p.exitCode();
        }
        r.out = p.readAllStandardOutput();
        const suitetest::SplitStderr err = suitetest::splitStationNotes(p.readAllStandardError());
        r.err = err.rest;
        r.notes = err.notes;
        return r;
    }
    static Outcome terminate(QProcess& p)
    {
        ::kill(pid_t(p.processId()), SIGTERM);
        return finish(p);
    }

    // The area afresh with these fields (all others 0), kept after f4sim ends.
    void setArea(const QStringList& fields)
    {
        QProcess& sim = start("f4sim", QStringList{"set", "--once", "--keep", "--area", area()} + fields);
        const Outcome r = finish(sim);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }

    // tarvex on `port` of loopback (0: the system picks one); returns the port it listens on.
    quint16 startTarvex(quint16 port = 0, int interval = 5)
    {
        m_tarvex = &start("tarvex", {"--headless", "--listen", "--bind", "127.0.0.1", "--port", QString::number(port),
                                     "--interval", QString::number(interval), "--area", area()});
        const quint16 listening = suitetest::listeningPort(*m_tarvex, kLimitMs);
        EXPECT_NE(listening, 0) << "tarvex does not listen: " << m_tarvex->readAllStandardError().toStdString();
        return listening;
    }
    QProcess& tarvex() { return *m_tarvex; }

    // The example configuration with the server's port and the connection choice put in.
    QString config(quint16 port, const char* compref = "TCPIP")
    {
        QByteArray text = readFile(exampleConfig());
        EXPECT_TRUE(text.contains("[TCPIP-PORT]\r\n1001\r\n"));
        EXPECT_TRUE(text.contains("[COMPREF]\r\nTCPIP\r\n"));
        text.replace("[TCPIP-PORT]\r\n1001\r\n", "[TCPIP-PORT]\r\n" + QByteArray::number(port) + "\r\n");
        text.replace("[COMPREF]\r\nTCPIP\r\n", QByteArray("[COMPREF]\r\n") + compref + "\r\n");
        const QString name = path("Mondrel.cfg");
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return name;
    }

    QProcess& startMondrel(const QStringList& args) { return start("mondrel", QStringList{"--headless"} + args); }

    // Reads mondrel's summary lines until one matches `wanted`; every line read is kept in `seen`.
    static bool summaryLine(QProcess& p, const std::function<bool(const QString&)>& wanted, QStringList& seen,
                            int limitMs = kLimitMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < limitMs) {
            while (p.canReadLine()) {
                const QString line = QString::fromUtf8(p.readLine()).trimmed();
                seen << line;
                if (wanted(line)) return true;
            }
            if (!p.waitForReadyRead(100) && p.state() == QProcess::NotRunning) return false;
        }
        return false;
    }
    // The next `n` summary lines.
    static QStringList nextLines(QProcess& p, int n)
    {
        QStringList seen;
        int left = n;
        summaryLine(p, [&left](const QString&) { return --left == 0; }, seen);
        return seen;
    }

    QTemporaryDir m_dir;
    std::string m_area = suitetest::uniqueName("FaultRun");
    std::unique_ptr<suitetest::PrivateBus> m_bus;  // before the processes: they end first
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QProcess* m_tarvex = nullptr;
};

bool endsWith(const QString& line, const char* tail) { return line.endsWith(QLatin1String(tail)); }

// ---- tarvex killed and started again ------------------------------------------------------------

// Without --reconnect the station keeps its plain behaviour: a dead connection says "No
// Connection" on every poll, and a server that comes back is not found again by itself.
TEST_F(FaultRun, KilledServerUnderTcpSaysNoConnectionOnEveryPollAndNeverCrashes)
{
    setArea({"FuelFlow=1111"});
    const quint16 port = startTarvex();
    ASSERT_NE(port, 0);
    QProcess& station = startMondrel({"--config", config(port), "--summary", "--poll", "20", "--devices",
                                      kExampleBoards, "--device-log", "d.log"});
    QStringList seen;
    ASSERT_TRUE(summaryLine(station, [](const QString& l) { return l.contains("FUELFLOW \"1111\"") && l.contains("| Tarvex"); }, seen))
        << seen.join('\n').toStdString();

    kill(tarvex());
    ASSERT_TRUE(summaryLine(station, [](const QString& l) { return endsWith(l, "| Tarvex | No Connection"); }, seen))
        << seen.join('\n').toStdString();
    // Every line from now on: the status panel as it was, the message line "No Connection".
    for (const QString& line : nextLines(station, 6))
        EXPECT_TRUE(endsWith(line, "| Tarvex | No Connection")) << line.toStdString();

    // The server comes back on the same port with new values: nothing reconnects by itself.
    setArea({"FuelFlow=2222"});
    ASSERT_EQ(startTarvex(port), port);
    for (const QString& line : nextLines(station, 6)) {
        EXPECT_TRUE(endsWith(line, "| Tarvex | No Connection")) << line.toStdString();
        EXPECT_TRUE(line.contains("FUELFLOW \"1111\"")) << "the last values stay: " << line.toStdString();
    }
    ASSERT_EQ(station.state(), QProcess::Running);
    const Outcome r = terminate(station);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(sanitizerReport(r.err)) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST_F(FaultRun, KilledServerUnderTcpIsFoundAgainByItselfWithReconnect)
{
    setArea({"FuelFlow=1111"});
    const quint16 port = startTarvex();
    ASSERT_NE(port, 0);
    QProcess& station = startMondrel({"--config", config(port), "--summary", "--poll", "20", "--reconnect", "1",
                                      "--devices", kExampleBoards, "--device-log", "d.log"});
    QStringList seen;
    ASSERT_TRUE(summaryLine(station, [](const QString& l) { return l.contains("FUELFLOW \"1111\"") && l.contains("| Tarvex"); }, seen))
        << seen.join('\n').toStdString();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        kill(tarvex());
        ASSERT_TRUE(summaryLine(station, [](const QString& l) { return endsWith(l, "| Tarvex | No Connection"); }, seen))
            << seen.join('\n').toStdString();
        const QByteArray value = QByteArray::number(2222 + round * 1111);
        setArea({"FuelFlow=" + QString::fromLatin1(value)});
        ASSERT_EQ(startTarvex(port), port);
        // Within a reconnect period or two the new values are on the display again.
        ASSERT_TRUE(summaryLine(station, [&value](const QString& l) {
            return l.contains("FUELFLOW \"" + QString::fromLatin1(value) + "\"") && l.contains("| Tarvex |") &&
                   !l.endsWith("No Connection");
        }, seen)) << seen.join('\n').toStdString();
    }
    const Outcome r = terminate(station);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(sanitizerReport(r.err)) << r.err.toStdString();
    // The TextLED board saw the values of all three servers, in order.
    QStringList fuel;
    for (const LogLine& l : flightWrites(path("d.log")))
        if (l.serial == 201 && l.op == "DisplayString" && l.index == 0 && l.ok) {
            const QString v = l.value.toString().trimmed();
            if (v != "0" && (fuel.isEmpty() || fuel.back() != v)) fuel << v;
        }
    EXPECT_EQ(fuel.join(' ').toStdString(), "1111 2222 3333");
}

// The click path the window offers: DCOM, then TCP/IP again, starts a fresh connection to the
// server that came back. The station model with its connection, against the real programs.
TEST_F(FaultRun, KilledServerUnderTcpResumesAfterDcomThenTcpIpIsSelected)
{
    suitetest::ListSink sink;
    sink.during = [&sink] { ADD_FAILURE() << "message box " << sink.shown.back().first << ": " << sink.shown.back().second; };
    setArea({"KIAS=350.25"});
    suitetest::PrivateBus& privateBus = bus();
    const quint16 port = startTarvex();
    ASSERT_NE(port, 0);

    StationModel model(StationModel::Hooks{&sink, [] { QCoreApplication::processEvents(); }, {}, [](int) {}});
    ConnectionOptions options;
    options.settings.bus = privateBus.connect("station");
    const ConnectionPieces pieces = installConnection(model, options);
    StationState& s = model.state();
    s.window.address = "127.0.0.1";
    s.window.port = std::to_string(port);
    model.click(Control::OptTcpIp);

    // Active and polling: the record follows the area.
    auto pollsUntil = [&](const std::function<bool()>& done) {
        return suitetest::pumpUntil([&] {
            if (!s.flags.simulatorActive && !s.flags.activityReplyPending) pieces.pollCycle->tmrTarvex_Timer();
            pieces.pollCycle->tmrBrisko_Timer();
            suitetest::pumpFor(10);
            return done();
        }, kLimitMs);
    };
    ASSERT_TRUE(pollsUntil([&] { return s.record.KIAS == 350.25f; }));

    kill(tarvex());
    ASSERT_TRUE(suitetest::pumpUntil([&] { return pieces.connection->socket().state() != 7; }, kLimitMs));
    for (int i = 0; i < 3; ++i) {
        pieces.pollCycle->tmrBrisko_Timer();
        EXPECT_EQ(s.window.message, "No Connection");
    }
    setArea({"KIAS=120"});
    ASSERT_EQ(startTarvex(port), port);
    // TCP/IP alone does not connect a socket the peer closed.
    model.click(Control::OptTcpIp);
    suitetest::pumpFor(200);
    pieces.pollCycle->tmrBrisko_Timer();
    EXPECT_EQ(s.window.message, "No Connection");
    EXPECT_EQ(s.record.KIAS, 350.25f);

    model.click(Control::OptDcom);
    model.click(Control::OptTcpIp);
    ASSERT_TRUE(pollsUntil([&] { return s.record.KIAS == 120.0f; })) << s.window.message;
    EXPECT_EQ(s.window.statusText, "Tarvex");
}

// ---- why there is no data: one note per cause, through the real programs -----------------------

// Reads the station's stderr until a note that `wanted` accepts; every note read goes to `seen`.
bool noteComes(QProcess& p, const std::function<bool(const std::string&)>& wanted, std::vector<std::string>& seen)
{
    p.setReadChannel(QProcess::StandardError);
    QElapsedTimer t;
    t.start();
    bool found = false;
    while (!found && t.elapsed() < kLimitMs) {
        while (!found && p.canReadLine()) {
            const QByteArray line = p.readLine();
            const suitetest::SplitStderr split = suitetest::splitStationNotes(line);
            EXPECT_TRUE(split.rest.isEmpty()) << "not a note: " << split.rest.toStdString();
            if (split.notes.isEmpty()) continue;
            seen.push_back(split.notes.chopped(1).toStdString());
            found = wanted(seen.back());
        }
        if (!found && !p.waitForReadyRead(100) && p.state() == QProcess::NotRunning) break;
    }
    p.setReadChannel(QProcess::StandardOutput);
    return found;
}

TEST_F(FaultRun, EachReasonForNoDataIsOneNoteWhenItStartsAndOneWhenItEnds)
{
    const std::string service = "Tarvex.clsFlightData";
    const auto tcpAt = [](quint16 port) { return "127.0.0.1:" + std::to_string(port); };
    struct Case {
        const char* name;
        // Sets the scene and returns the station's configuration file.
        std::function<QString(quint16& port)> scene;
        std::function<Diagnosis(quint16 port)> starts;
        // What brings the cause about once the station runs; none: the scene alone.
        std::function<void(QProcess& station)> trigger;
        // What ends it, and the note that says so; none: the cause lasts.
        std::function<void(quint16 port)> remedy;
        std::function<Diagnosis(quint16 port)> ends;
        QStringList stationArgs = {};
    };
    const std::vector<Case> cases{
        {"nothing listens",
         [this](quint16& port) {
             QTcpServer probe;
             EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
             port = probe.serverPort();
             return config(port);
         },
         [&](quint16 port) { return Diagnosis{Cause::Refused, tcpAt(port), {}}; }, {}, {}, {}},
        // Every attempt refused again: one note, never "Connecting" for ever without a word.
        {"nothing listens, reconnecting",
         [this](quint16& port) {
             QTcpServer probe;
             EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
             port = probe.serverPort();
             return config(port);
         },
         [&](quint16 port) { return Diagnosis{Cause::Refused, tcpAt(port), {}}; }, {},
         [](quint16) { suitetest::pumpFor(2500); }, {}, {"--reconnect", "1"}},
        {"tarvex answers, no simulator",
         [this](quint16& port) { return config(port = startTarvex()); },
         [&](quint16 port) { return Diagnosis{Cause::SimulatorInactive, tcpAt(port), {}}; }, {},
         [this](quint16) { setArea({"KIAS=1"}); },
         [&](quint16 port) { return Diagnosis{Cause::Receiving, tcpAt(port), {}}; }},
        {"the server goes away",
         [this](quint16& port) {
             port = startTarvex();
             return config(port);
         },
         [&](quint16 port) { return Diagnosis{Cause::SimulatorInactive, tcpAt(port), {}}; }, {},
         [this](quint16) { kill(tarvex()); },
         [&](quint16 port) { return Diagnosis{Cause::ClosedByServer, tcpAt(port), {}}; }},
        {"no session bus",
         [this](quint16& port) { return config(port = 1001, "DCOM"); },
         [&](quint16) {
             return Diagnosis{Cause::NoBus, {}, "Failed to connect to socket /nonexistent: No such file or directory"};
         },
         {}, {}, {}},
        {"no server on the bus",
         [this](quint16& port) {
             bus();
             return config(port = 1001, "DCOM");
         },
         [&](quint16) { return Diagnosis{Cause::NoServer, service, {}}; }, {}, {}, {}},
        {"the server is stopped",
         [this](quint16& port) {
             bus();
             setArea({"KIAS=1"});
             startTarvex();
             EXPECT_TRUE(suitetest::pumpUntil([&] { return bus().ownerPid("Tarvex.clsFlightData") != 0; }, kLimitMs));
             return config(port = 1001, "DCOM");
         },
         [&](quint16) { return Diagnosis{Cause::NotAnswering, service, {}}; },
         // Data first, then the stop: a stopped server keeps its name and answers nothing.
         [this](QProcess& station) {
             QStringList seen;
             EXPECT_TRUE(summaryLine(station, [](const QString& l) { return l.endsWith("| Tarvex"); }, seen))
                 << seen.join('\n').toStdString();
             ::kill(pid_t(tarvex().processId()), SIGSTOP);
         },
         [this](quint16) { ::kill(pid_t(tarvex().processId()), SIGCONT); },
         [&](quint16) { return Diagnosis{Cause::Receiving, service, {}}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quint16 port = 0;
        const QString file = c.scene(port);
        // Virtual boards: the station says nothing about a missing Phidgets library.
        QProcess& station = startMondrel(QStringList{"--config", file, "--poll", "20", "--summary", "--devices",
                                                     "PhidgetLED@101"} + c.stationArgs);
        if (c.trigger) c.trigger(station);
        std::vector<std::string> seen;
        const std::string start = causeLine(c.starts(port));
        EXPECT_TRUE(noteComes(station, [&](const std::string& l) { return l == start; }, seen))
            << "notes: " << ::testing::PrintToString(seen);
        if (c.remedy) c.remedy(port);
        if (c.ends) {
            const std::string end = causeLine(c.ends(port));
            EXPECT_TRUE(noteComes(station, [&](const std::string& l) { return l == end; }, seen))
                << "notes: " << ::testing::PrintToString(seen);
        }
        const Outcome r = terminate(station);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_TRUE(r.notes.isEmpty()) << "a cause said once, not again and again: " << r.notes.toStdString();
        for (auto& p : m_processes) kill(*p);
        m_processes.clear();
        if (m_bus) m_bus->stop();
        m_bus.reset();
        platform::removePosixArea(m_area);
    }
}

// Under DCOM the station holds the first server's object: once that server is gone the station
// hears it from the bus, the values freeze and the status line says why; a new server is followed
// at once, without selecting DCOM again. Nothing crashes and no message box shows.
TEST_F(FaultRun, KilledServerUnderDcomFreezesTheValuesUntilANewServerIsFollowed)
{
    setArea({"FuelFlow=1111"});
    suitetest::PrivateBus& privateBus = bus();
    ASSERT_NE(startTarvex(), 0);
    ASSERT_TRUE(suitetest::pumpUntil([&] { return privateBus.ownerPid("Tarvex.clsFlightData") != 0; }, kLimitMs));

    QProcess& station = startMondrel({"--config", config(1001, "DCOM"), "--summary", "--poll", "20", "--devices",
                                      kExampleBoards, "--device-log", "d.log"});
    QStringList seen;
    ASSERT_TRUE(summaryLine(station, [](const QString& l) { return l.contains("FUELFLOW \"1111\"") && endsWith(l, "| Tarvex"); }, seen))
        << seen.join('\n').toStdString();

    kill(tarvex());
    setArea({"FuelFlow=2222"});
    for (const QString& line : nextLines(station, 6))
        EXPECT_TRUE(line.contains("FUELFLOW \"1111\"") && endsWith(line, "| Tarvex")) << line.toStdString();

    ASSERT_NE(startTarvex(), 0);
    seen.clear();
    EXPECT_TRUE(summaryLine(station, [](const QString& l) { return l.contains("FUELFLOW \"2222\"") && endsWith(l, "| Tarvex"); }, seen))
        << seen.join('\n').toStdString();

    const Outcome r = terminate(station);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QList<QByteArray> notes = r.notes.split('\n');
    ASSERT_GE(notes.size(), 3) << r.notes.toStdString();
    EXPECT_EQ(notes.front().toStdString(),
              station::causeLine({station::Cause::ServerLeft, "Tarvex.clsFlightData", ""}));
    EXPECT_EQ(notes[notes.size() - 2].toStdString(),
              station::causeLine({station::Cause::Receiving, "Tarvex.clsFlightData", ""}))
        << "the last note says the data flows again";
}

// A station killed in the middle of its polls leaves its lock behind; the next one starts anyway,
// and the server serves it beside the dead connection.
TEST_F(FaultRun, AStationKilledMidPollStartsAgain)
{
    setArea({"FuelFlow=1111"});
    const quint16 port = startTarvex();
    ASSERT_NE(port, 0);
    const QStringList args{"--config", config(port), "--summary", "--poll", "5", "--devices", kExampleBoards,
                           "--device-log", "d.log"};
    QProcess& first = startMondrel(args);
    QStringList seen;
    auto polling = [](const QString& l) { return l.contains("FUELFLOW \"1111\"") && l.contains("| Tarvex |"); };
    ASSERT_TRUE(summaryLine(first, polling, seen)) << seen.join('\n').toStdString();
    kill(first);
    ASSERT_TRUE(QFile::exists(QDir(runtime()).filePath("mondrel.lock")));

    setArea({"FuelFlow=2222"});
    QProcess& second = startMondrel(args + QStringList{"--duration", "30"});
    ASSERT_TRUE(summaryLine(second, [](const QString& l) { return l.contains("FUELFLOW \"2222\"") && l.contains("| Tarvex |"); }, seen))
        << seen.join('\n').toStdString();
    const Outcome r = terminate(second);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(runtime()).filePath("mondrel.lock")));
    // The log is the second run's alone: it starts with the boards attaching.
    const std::vector<LogLine> log = deviceLog(path("d.log"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().op, "attach");
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const LogLine& l) { return l.op == "shutdown"; }), 1);
    EXPECT_EQ(tarvex().state(), QProcess::Running);
}

// A server that stops answering for a while (stopped, as by a debugger or a suspended machine)
// and then goes on, under TCP/IP: the station's requests pile up meanwhile and the answers to all
// of them come at once. Nothing breaks, the server keeps the station, and the new values show.
TEST_F(FaultRun, AStoppedServerUnderTcpHoldsTheValuesAndTheyFlowAgainWhenItGoesOn)
{
    setArea({"FuelFlow=1111"});
    const quint16 port = startTarvex();
    ASSERT_NE(port, 0);
    QProcess& station = startMondrel({"--config", config(port), "--summary", "--poll", "5", "--devices",
                                      kExampleBoards, "--device-log", "d.log"});
    QStringList seen;
    ASSERT_TRUE(summaryLine(station, [](const QString& l) { return l.contains("FUELFLOW \"1111\"") && l.contains("| Tarvex"); }, seen))
        << seen.join('\n').toStdString();

    ::kill(pid_t(tarvex().processId()), SIGSTOP);
    setArea({"FuelFlow=2222"});
    for (const QString& line : nextLines(station, 6)) EXPECT_TRUE(line.contains("FUELFLOW \"1111\"")) << line.toStdString();
    ::kill(pid_t(tarvex().processId()), SIGCONT);
    EXPECT_TRUE(summaryLine(station, [](const QString& l) { return l.contains("FUELFLOW \"2222\"") && l.contains("| Tarvex"); }, seen))
        << seen.join('\n').toStdString();
    // Still connected: the values keep following the area.
    setArea({"FuelFlow=3333"});
    EXPECT_TRUE(summaryLine(station, [](const QString& l) { return l.contains("FUELFLOW \"3333\"") && l.contains("| Tarvex"); }, seen))
        << seen.join('\n').toStdString();

    const Outcome r = terminate(station);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const Outcome server = terminate(tarvex());
    EXPECT_EQ(server.exitCode, 0);
    EXPECT_FALSE(server.err.contains("dropped client")) << server.err.toStdString();
}

// ---- Boards unplugged and plugged in mid-poll ---------------------------------------------------

TEST_F(FaultRun, UnpluggedBoardsFailTheirWritesAndComeBackToTheirOwnSlots)
{
    const quint16 port = startTarvex();
    ASSERT_NE(port, 0);
    QProcess& sim = start("f4sim", {"fly", "--loop", "--area", area()});
    Q_UNUSED(sim);
    // Unplugged at 4 s, back at 8 s: the station polls from about 1 s on.
    QProcess& station = startMondrel({"--config", config(port), "--poll", "20", "--devices", kExampleBoards,
                                      "--device-events",
                                      "4:detach:101,4:detach:102,4:detach:201,8:attach:101,8:attach:102,8:attach:201,"
                                      "9:error:111",
                                      "--duration", "12", "--device-log", "d.log", "--grid-dump", "g.json"});
    const Outcome r = finish(station);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    const std::vector<LogLine> log = flightWrites(path("d.log"));
    // Where in the log a board's nth event of a kind stands: events and writes of one millisecond
    // share a time, so the order of the lines tells before from after.
    auto eventAt = [&](int serial, const char* op, int nth) {
        int seenCount = 0;
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i].serial == serial && log[i].op == op && seenCount++ == nth) return i;
        return log.size();
    };
    const StationConfig tables = exampleTables();
    const std::set<int> led1 = outputsOf(*tables.table(ConfigTableId::PLED64_1));
    const std::set<int> led2 = outputsOf(*tables.table(ConfigTableId::PLED64_2));
    std::set<int> led2Only;
    std::set_difference(led2.begin(), led2.end(), led1.begin(), led1.end(), std::inserter(led2Only, led2Only.end()));
    ASSERT_FALSE(led2Only.empty()) << "the example's second LED-64 table drives outputs the first does not";

    for (const auto& [serial, op] : std::vector<std::pair<int, QString>>{
             {101, "DiscreteLED"}, {102, "OutputState"}, {201, "DisplayString"}}) {
        SCOPED_TRACE(serial);
        const std::size_t away = eventAt(serial, "detach", 0), back = eventAt(serial, "attach", 1);
        ASSERT_LT(away, log.size());
        ASSERT_LT(back, log.size());
        ASSERT_GT(back, away);
        int failed = 0, okBefore = 0, okAway = 0, okAfter = 0;
        std::set<int> failedIndexes;
        for (std::size_t i = 0; i < log.size(); ++i) {
            const LogLine& l = log[i];
            if (l.serial != serial || l.op != op) continue;
            if (i < away) okBefore += l.ok;
            else if (i < back) {
                okAway += l.ok;
                if (!l.ok) {
                    ++failed;
                    failedIndexes.insert(l.index);
                }
            } else {
                okAfter += l.ok;
                EXPECT_TRUE(l.ok) << "at " << l.t;
            }
        }
        EXPECT_GT(okBefore, 0) << "driven before it went";
        EXPECT_GT(failed, 0) << "the polls went on writing while it was away";
        EXPECT_EQ(okAway, 0);
        EXPECT_GT(okAfter, 0) << "driven again after it came back";
        // A lamp pass skips a refused write and goes on with the next row.
        if (serial == 101) {
            EXPECT_GT(failedIndexes.size(), 1u);
        }
    }

    // LED-64 board 101 is back in the first slot: after its return it is driven from PLED64-1's
    // rows, and board 111 goes on with PLED64-2's.
    int firstBoardAfter = 0, secondBoardAfter = 0;
    for (std::size_t i = eventAt(101, "attach", 1); i < log.size(); ++i) {
        const LogLine& l = log[i];
        if (l.op != "DiscreteLED") continue;
        if (l.serial == 101) {
            ++firstBoardAfter;
            EXPECT_TRUE(led1.contains(l.index)) << "output " << l.index << " is not in PLED64-1";
        }
        if (l.serial == 111) {
            ++secondBoardAfter;
            EXPECT_TRUE(led2.contains(l.index)) << "output " << l.index << " is not in PLED64-2";
        }
    }
    EXPECT_GT(firstBoardAfter, 0);
    EXPECT_GT(secondBoardAfter, 0);

    // The device list: each board listed once, every row green again but the failed board's,
    // yellow (it is the second board listed).
    const QJsonArray grids = QJsonDocument::fromJson(readFile(path("g.json"))).object().value("grids").toArray();
    ASSERT_EQ(grids.size(), 13);
    const QJsonObject list = grids.at(4).toObject();
    EXPECT_EQ(list.value("rows").toArray().size(), 11);
    const QJsonArray colours = list.value("colours").toArray();
    EXPECT_EQ(colours.size(), 10);
    for (const QJsonValue& c : colours) {
        const int row = c.toObject().value("row").toInt();
        EXPECT_EQ(c.toObject().value("colour").toInt(), row == 2 ? 65535 : 65280) << "row " << row;
    }
}

// Every board unplugged and plugged in again every few tens of milliseconds while the station polls
// at 1 ms, with error events between: the attach and detach handlers run inside the passes' yields
// over and over. Nothing breaks, each board stays listed once, and once the storm is over every
// board is back in its own slot.
TEST_F(FaultRun, ABoardStormMidPollBreaksNothing)
{
    const quint16 port = startTarvex(0, 1);
    ASSERT_NE(port, 0);
    start("f4sim", {"fly", "--loop", "--rate", "200", "--area", area()});
    const std::vector<int> serials{101, 111, 102, 201, 211, 301, 311, 401, 411, 501};
    QStringList events;
    constexpr int kRounds = 160;  // even: the last round plugs every board in
    for (int round = 0; round < kRounds; ++round) {
        const double t = 1.5 + round * 0.037;
        for (std::size_t i = 0; i < serials.size(); ++i)
            events << QStringLiteral("%1:%2:%3").arg(t + 0.001 * double(i), 0, 'f', 3)
                          .arg(round % 2 ? "attach" : "detach").arg(serials[i]);
        if (round % 5 == 1 && round + 1 < kRounds) events << QStringLiteral("%1:error:401").arg(t + 0.02, 0, 'f', 3);
    }
    QProcess& station = startMondrel({"--config", config(port), "--poll", "1", "--devices", kExampleBoards,
                                      "--open-epic", "--device-events", events.join(','), "--duration", "10",
                                      "--device-log", "d.log", "--grid-dump", "g.json"});
    const Outcome r = finish(station);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(sanitizerReport(r.err)) << r.err.toStdString();
    // A servo that is away refuses its positions: said once each time it goes, and nothing else.
    static const QRegularExpression refusal(QStringLiteral("^mondrel: servo \\d+ motor \\d+ refused -?[0-9.]+$"));
    for (const QString& line : QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(refusal.match(line).hasMatch()) << line.toStdString();

    const std::vector<LogLine> log = flightWrites(path("d.log"));
    auto isEvent = [](const LogLine& l) { return l.op == "attach" || l.op == "detach" || l.op == "error"; };
    std::size_t firstDetach = log.size(), lastAttach = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].op == "detach" && firstDetach == log.size()) firstDetach = i;
        if (log[i].op == "attach") lastAttach = i;
    }
    ASSERT_LT(firstDetach, lastAttach);
    // Writes the example's tables make beyond a board's range fail with every board present (a
    // servo sent past its travel): the storm adds no others.
    std::set<std::tuple<int, QString, int>> failingAnyway;
    int failedInStorm = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const LogLine& l = log[i];
        if (isEvent(l) || l.ok) continue;
        if (i < firstDetach) failingAnyway.insert({l.serial, l.op, l.index});
        else if (i < lastAttach && !failingAnyway.contains({l.serial, l.op, l.index})) ++failedInStorm;
    }
    EXPECT_GT(failedInStorm, 0) << "writes to unplugged boards failed";
    const StationConfig tables = exampleTables();
    const std::set<int> led1 = outputsOf(*tables.table(ConfigTableId::PLED64_1));
    const std::set<int> led2 = outputsOf(*tables.table(ConfigTableId::PLED64_2));
    for (std::size_t i = lastAttach + 1; i < log.size(); ++i) {
        const LogLine& l = log[i];
        EXPECT_TRUE(l.ok || failingAnyway.contains({l.serial, l.op, l.index}))
            << l.serial << " " << l.op.toStdString() << " " << l.index << " at " << l.t << ": "
            << l.value.toVariant().toString().toStdString();
        if (l.op == "DiscreteLED" && l.serial == 101) {
            EXPECT_TRUE(led1.contains(l.index)) << l.index;
        }
        if (l.op == "DiscreteLED" && l.serial == 111) {
            EXPECT_TRUE(led2.contains(l.index)) << l.index;
        }
    }

    // Ten boards and the EPIC card, each listed once, all present.
    const QJsonArray grids = QJsonDocument::fromJson(readFile(path("g.json"))).object().value("grids").toArray();
    ASSERT_EQ(grids.size(), 13);
    const QJsonObject list = grids.at(4).toObject();
    EXPECT_EQ(list.value("rows").toArray().size(), 12);
    for (const QJsonValue& c : list.value("colours").toArray())
        EXPECT_EQ(c.toObject().value("colour").toInt(), 65280) << "row " << c.toObject().value("row").toInt();
}

// ---- A server that garbles its replies ----------------------------------------------------------

// Two records whose every field differs from every other field of both, so that a value stored
// under another field shows as a value the server never sent.
fd::FlightData distinctRecord(int seed)
{
    fd::FlightData r;
    for (const fd::FieldDescriptor& f : fd::fieldTable()) {
        if (f.single) r.*f.single = float(seed * 1000 + f.order) + 0.5f;
        if (f.integer) r.*f.integer = seed * 1000 + f.order;
        if (f.text) {
            std::string text;
            for (std::size_t i = 0; i < fd::Text130::kSize; ++i)
                text += char('A' + (seed * 7 + f.order + int(i)) % 26);
            // A carriage return inside a text must not shift the elements after it.
            text[40] = '\r';
            (r.*f.text).assign(text);
        }
    }
    for (std::size_t i = 0; i < fd::kMaxRwrSlots; ++i) r.rwr.Bearing[i] = float(seed * 100 + int(i));
    return r;
}

// What the station stores from one whole reply.
fd::FlightData received(const std::string& reply)
{
    fd::ReplyAssembler assembler;
    assembler.append(reply);
    fd::FlightData record;
    bool active = false;
    EXPECT_EQ(assembler.takeReply(record, active), fd::ReplyAssembler::Result::Stored);
    return record;
}

// A reply with one element missing and an empty one in its stead somewhere, or one out of its form,
// yet 85 elements long: what a writer that skips a value or writes an empty one sends. Stored, any of these would put values
// under other fields.
std::string nearMiss(const std::string& reply, std::mt19937& random)
{
    fd::SplitReply split;
    EXPECT_EQ(fd::splitReply(reply, split), fd::SplitStatus::Complete);
    std::vector<std::string> e(split.elements.begin(), split.elements.end());
    auto any = [&] { return std::uniform_int_distribution<std::size_t>(0, e.size() - 1)(random); };
    const std::size_t a = any(), b = any();
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
    case 0: e.erase(e.begin() + std::ptrdiff_t(a)); e.insert(e.begin() + std::ptrdiff_t(b), ""); break;
    case 1: e.erase(e.begin() + std::ptrdiff_t(a)); e.insert(e.begin(), ""); break;
    case 2: e[a] = ""; break;
    case 3: {
        // One list one value short, or one text one byte short with the byte moved on.
        std::string& list = e[70 + a % 6];
        if (a % 2) list.erase(list.rfind('/'));
        else {
            e[64].push_back(e[63].back());
            e[63].pop_back();
        }
        break;
    }
    }
    std::string out;
    for (const std::string& element : e) out += "\r" + element;
    return out + "\r";
}

// A TCP server on loopback that answers "X" with true and each other request with one of its two
// replies whole, split, merged with the next, cut short, after or instead of garbage, or not at all.
// Every few seconds it hangs up in the middle of a reply (the station reconnects by itself).
class GarblingServer {
public:
    GarblingServer(std::string a, std::string b) : m_replies{std::move(a), std::move(b)}
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(m_listen, 4) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~GarblingServer()
    {
        m_stop = true;
        m_thread.join();
        if (m_client >= 0) ::close(m_client);
        ::close(m_listen);
    }
    quint16 port() const { return m_port; }
    int answered(int mode) const { return m_counts[std::size_t(mode)]; }
    int hangups() const { return m_hangups; }
    int connections() const { return m_connections; }

    enum Mode { Whole, Split, Merged, Cut, Garbage, GarbageThenWhole, CutThenWhole, Silent, StrayTrue, NearMiss, kModes };

private:
    void send(std::string_view bytes)
    {
        if (m_client >= 0 && !bytes.empty()) [[maybe_unused]] auto n = ::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    std::string garbage()
    {
        std::string g(std::uniform_int_distribution<int>(1, 400)(m_random), '\0');
        for (char& c : g) c = char(std::uniform_int_distribution<int>(0, 255)(m_random));
        for (int i = 0; i < 4; ++i) g[std::uniform_int_distribution<std::size_t>(0, g.size() - 1)(m_random)] = '\r';
        return g;
    }
    const std::string& reply() { return m_replies[std::uniform_int_distribution<int>(0, 1)(m_random)]; }
    std::string cut()
    {
        const std::string& r = reply();
        return r.substr(0, std::uniform_int_distribution<std::size_t>(1, r.size() - 1)(m_random));
    }
    void answer()
    {
        if (std::chrono::steady_clock::now() - m_lastHangup > kHangupEvery) {
            // Half a reply, then gone: what is left of it must not join the next connection's bytes.
            const std::string& r = reply();
            send(std::string_view(r).substr(0, r.size() / 2));
            ::close(m_client);
            m_client = -1;
            ++m_hangups;
            m_lastHangup = std::chrono::steady_clock::now();
            return;
        }
        static constexpr int kWeights[kModes] = {30, 20, 8, 8, 8, 8, 8, 5, 5, 8};
        const int mode = std::discrete_distribution<int>(std::begin(kWeights), std::end(kWeights))(m_random);
        ++m_counts[std::size_t(mode)];
        switch (Mode(mode)) {
        case Whole: send(reply()); break;
        case Split: {
            const std::string& r = reply();
            std::size_t at = 0;
            while (at < r.size()) {
                const std::size_t n = std::min(r.size() - at, std::uniform_int_distribution<std::size_t>(1, 900)(m_random));
                send(std::string_view(r).substr(at, n));
                at += n;
                std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 8)(m_random)));
            }
            break;
        }
        case Merged: send(reply() + reply()); break;
        case Cut: send(cut()); break;
        case Garbage: send(garbage()); break;
        case GarbageThenWhole: send(garbage() + reply()); break;
        case CutThenWhole: send(cut() + reply()); break;
        case Silent: break;
        case StrayTrue: send("\xff\xff"); break;
        case NearMiss: send(nearMiss(reply(), m_random)); break;
        case kModes: break;
        }
    }
    void run()
    {
        while (!m_stop) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_client, POLLIN, 0}};
            if (::poll(fds, m_client >= 0 ? 2 : 1, 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    if (m_client >= 0) ::close(m_client);
                    m_client = c;
                    ++m_connections;
                }
                continue;
            }
            if (m_client < 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[256];
            const ssize_t n = ::recv(m_client, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(m_client);
                m_client = -1;
                continue;
            }
            for (ssize_t i = 0; i < n && m_client >= 0; ++i) {
                if (buf[i] == 'X') {
                    // True, sometimes in two pieces.
                    if (std::uniform_int_distribution<int>(0, 1)(m_random)) {
                        send("\xff");
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        send("\xff");
                    } else {
                        send("\xff\xff");
                    }
                } else {
                    answer();
                }
            }
        }
    }

    std::array<std::string, 2> m_replies;
    int m_listen = -1;
    int m_client = -1;
    quint16 m_port = 0;
    std::mt19937 m_random{16};
    std::array<std::atomic<int>, kModes> m_counts{};
    static constexpr std::chrono::seconds kHangupEvery{4};
    std::chrono::steady_clock::time_point m_lastHangup = std::chrono::steady_clock::now();
    std::atomic<int> m_hangups{0};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(FaultRun, GarbledRepliesNeverPutAValueUnderAnotherField)
{
    const std::string replyA = fd::buildReply(distinctRecord(1), fd::MemoryModel::OF, true);
    const std::string replyB = fd::buildReply(distinctRecord(2), fd::MemoryModel::OF, true);
    const std::vector<fd::FlightData> records{fd::FlightData{}, received(replyA), received(replyB)};
    GarblingServer server(replyA, replyB);
    ASSERT_NE(server.port(), 0);

    const int seconds = longRunSeconds();
    QProcess& station = startMondrel({"--config", config(server.port()), "--poll", "10", "--reconnect", "1",
                                      "--devices", kExampleBoards,
                                      "--duration", QString::number(seconds), "--device-log", "d.log",
                                      "--grid-dump", "g.json"});
    const Outcome r = finish(station, seconds * 1000 + 2 * kLimitMs);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(sanitizerReport(r.err)) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    for (int mode = 0; mode < GarblingServer::kModes; ++mode)
        EXPECT_GT(server.answered(mode), 0) << "mode " << mode << " never ran";
    // Each hang-up was followed by a new connection.
    EXPECT_GT(server.hangups(), 0);
    EXPECT_GE(server.connections(), server.hangups());

    // What each display line and lamp may show: the texts and states of the three records.
    StationConfig tables = exampleTables();
    OutputHooks quiet;
    std::map<std::pair<int, int>, std::set<std::string>> texts;  // (serial, line) -> texts
    std::map<std::pair<int, int>, std::set<bool>> lamps;         // (serial, output) -> states
    for (const fd::FlightData& record : records) {
        for (const auto& [serial, id] : {std::pair{201, ConfigTableId::PTLED_1}, std::pair{211, ConfigTableId::PTLED_2}}) {
            const ConfigTable& t = *tables.table(id);
            for (std::size_t row = 0; row + 1 < t.size(); ++row)
                if (const auto text = textLedValue(t[row][kTextKeywordField], record))
                    texts[{serial, std::atoi(t[row][kTextLineField].c_str())}].insert(*text);
        }
        for (const auto& [serial, id] : {std::pair{301, ConfigTableId::PTLCD_1}, std::pair{311, ConfigTableId::PTLCD_2}}) {
            std::optional<ConfigTable> t = tables.table(id);
            BuildTextLcdValues(t, record, quiet);
            for (std::size_t row = 0; row < t->size(); ++row) {
                texts[{serial, int(row)}].insert((*t)[row][kTextValueField]);
                texts[{serial, int(row)}].insert("");  // the attach blanks both lines
            }
        }
        StationFlags flags;
        flags.speedBrakeOpen = record.SpeedBrake > 0.0f;
        for (const auto& [serial, id] : {std::pair{101, ConfigTableId::PLED64_1}, std::pair{111, ConfigTableId::PLED64_2},
                                         std::pair{102, ConfigTableId::P01616_1}}) {
            const ConfigTable& t = *tables.table(id);
            for (std::size_t row = 0; row + 1 < t.size(); ++row) {
                const LampRowState lamp = lampRowState(t[row], record, flags);
                if (lamp.output) lamps[{serial, *lamp.output}].insert(lamp.lit());
            }
        }
    }

    int checked = 0;
    std::set<QString> fuelFlows;
    for (const LogLine& l : flightWrites(path("d.log"))) {
        if (!l.ok) continue;
        if (l.op == "DisplayString") {
            const auto allowed = texts.find({l.serial, l.index});
            ASSERT_NE(allowed, texts.end()) << l.serial << " line " << l.index;
            // The log holds the station's 8-bit text as UTF-8.
            const QByteArray text = l.value.toString().toLatin1();
            EXPECT_TRUE(allowed->second.contains(text.toStdString()))
                << l.serial << " line " << l.index << " at " << l.t << ": \"" << text.toStdString() << "\"";
            if (l.serial == 201 && l.index == 0) fuelFlows.insert(l.value.toString());
            ++checked;
        } else if (l.op == "DiscreteLED" || l.op == "OutputState") {
            const auto allowed = lamps.find({l.serial, l.index});
            ASSERT_NE(allowed, lamps.end()) << l.serial << " output " << l.index;
            const bool lit = l.value.isBool() ? l.value.toBool() : l.value.toInt() > 0;
            EXPECT_TRUE(allowed->second.contains(lit)) << l.serial << " output " << l.index << " at " << l.t;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
    // Both records kept arriving through all of it.
    EXPECT_GE(fuelFlows.size(), 2u) << "fuel flows seen: " << fuelFlows.size();

    // The grids at shutdown show one of the records in every display line and every gauge row.
    std::map<int, std::set<std::string>> gauges;  // data row -> "value|adjusted"
    for (const fd::FlightData& received : records) {
        fd::FlightData record = received;
        // "FTIT" writes its scheduled value back into the record, so a poll without a new reply
        // shows the schedule of the schedule: a few polls' worth of each.
        for (int poll = 0; poll < 4; ++poll) {
            const ConfigTable& t = *tables.table(ConfigTableId::GAUGES);
            for (std::size_t row = 0; row + 1 < t.size(); ++row)
                if (const auto cells = gaugeCells(t[row][2], record))
                    gauges[int(row)].insert(cells->value + "|" + cells->adjusted.value_or(""));
        }
    }
    const QJsonArray grids = QJsonDocument::fromJson(readFile(path("g.json"))).object().value("grids").toArray();
    ASSERT_EQ(grids.size(), 13);
    for (const auto& [grid, serial] : {std::pair{3, 201}, std::pair{11, 211}}) {
        const QJsonArray rows = grids.at(grid).toObject().value("rows").toArray();
        for (int row = 1; row + 1 < rows.size(); ++row) {
            const QJsonArray cells = rows.at(row).toArray();
            const int line = cells.at(0).toString().toInt();
            const std::string value = cells.at(3).toString().toLatin1().toStdString();
            const bool shown = texts[std::pair{serial, line}].contains(value);
            EXPECT_TRUE(shown) << "grid " << grid << " row " << row << ": " << value;
        }
    }
    const QJsonArray gaugeRows = grids.at(7).toObject().value("rows").toArray();
    for (const auto& [row, allowed] : gauges) {
        const QJsonArray cells = gaugeRows.at(row + 1).toArray();
        const std::string shown =
            cells.at(3).toString().toLatin1().toStdString() + "|" + cells.at(4).toString().toLatin1().toStdString();
        EXPECT_TRUE(allowed.contains(shown)) << "gauge row " << row + 1 << ": " << shown;
    }
    EXPECT_FALSE(gauges.empty());
}

// The station's reader over a long stream of whole, cut, merged, garbage and near-miss replies: every
// record it stores is one of the two the server sent, field for field.
TEST(GarbledReplyStream, NoStoredReplyHoldsAMisalignedValue)
{
    const std::array<std::string, 2> replies{fd::buildReply(distinctRecord(1), fd::MemoryModel::OF, true),
                                             fd::buildReply(distinctRecord(2), fd::MemoryModel::OF, true)};
    const std::array<fd::FlightData, 2> sent{received(replies[0]), received(replies[1])};
    std::mt19937 random(31);
    fd::ReplyAssembler assembler;
    fd::FlightData record;
    int stored = 0, misaligned = 0, nearMisses = 0;
    constexpr int kResponses = 100000;
    for (int i = 0; i < kResponses; ++i) {
        const std::string& reply = replies[std::size_t(i % 2)];
        std::string bytes;
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0: bytes = reply; break;
        case 1: bytes = reply.substr(0, std::uniform_int_distribution<std::size_t>(1, reply.size() - 1)(random)); break;
        case 2: bytes = reply + replies[std::size_t((i + 1) % 2)]; break;
        case 3: {
            bytes.assign(std::uniform_int_distribution<std::size_t>(1, 300)(random), '\r');
            for (char& c : bytes)
                if (std::uniform_int_distribution<int>(0, 3)(random)) c = char(std::uniform_int_distribution<int>(0, 255)(random));
            break;
        }
        default: bytes = nearMiss(reply, random); ++nearMisses; break;
        }
        assembler.append(bytes);
        bool active = false;
        for (fd::ReplyAssembler::Result r; (r = assembler.takeReply(record, active)) != fd::ReplyAssembler::Result::NeedMore;) {
            if (r != fd::ReplyAssembler::Result::Stored) continue;
            ++stored;
            if (!(record == sent[0]) && !(record == sent[1])) ++misaligned;
        }
    }
    std::printf("%d responses (%d near misses): %d replies stored, %d misaligned\n", kResponses, nearMisses, stored,
                misaligned);
    EXPECT_EQ(misaligned, 0);
    EXPECT_GT(stored, kResponses / 4);
}

// ---- Clients that never read -------------------------------------------------------------------

long rssKiB(qint64 pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// 1000 clients with the smallest receive buffers ask again and again and never read, beside one
// that reads. Each may hold 256 KiB, so only the budget for all of them together keeps tarvex's
// memory from growing by a quarter of a gigabyte; the reading client is served all along.
TEST_F(FaultRun, ThousandsOfNeverReadingClientsKeepTarvexsMemoryBounded)
{
    setArea({"KIAS=250.5"});
    // Freed memory is kept back by the sanitizer for a while; without that the figures are the
    // server's own.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "quarantine_size_mb=0");
    const quint16 port = startTarvex();
    qputenv("ASAN_OPTIONS", asan);
    ASSERT_NE(port, 0);
    const qint64 pid = tarvex().processId();
    const long before = rssKiB(pid);

    constexpr int kClients = 1000;
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // Every "Y" its own arrival, so its own request.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << i;
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        fds.push_back(fd);
    }
    QTcpSocket reader;
    reader.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(reader.waitForConnected(kLimitMs));
    long peak = before;
    int served = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 nextRead = 0;
    while (clock.elapsed() < 8000) {
        for (const int fd : fds) [[maybe_unused]] const auto n = ::send(fd, "Y", 1, MSG_NOSIGNAL);
        peak = std::max(peak, rssKiB(pid));
        if (clock.elapsed() >= nextRead) {
            reader.write("Y");
            QByteArray got;
            while (!got.contains("\r250.5\r") && reader.waitForReadyRead(kLimitMs)) got += reader.readAll();
            if (got.contains("\r250.5\r")) ++served;
            nextRead = clock.elapsed() + 200;
        }
        QThread::msleep(1);
    }
    for (const int fd : fds) ::close(fd);
    QThread::msleep(500);
    const long after = rssKiB(pid);
    std::printf("%d never-reading clients for 8 s: tarvex RSS %ld KiB before, peak %ld KiB, %ld KiB after; "
                "%d replies to the reading client\n", kClients, before, peak, after, served);
    ASSERT_EQ(tarvex().state(), QProcess::Running);
    EXPECT_GE(served, 10);
    // Generous: the queues may hold 16 MiB in all, the sanitizer's own bookkeeping comes on top,
    // and without the budget the peak grows by 250 MiB.
    EXPECT_LT(peak - before, 96 * 1024) << "KiB";
    EXPECT_TRUE(terminate(tarvex()).exitCode == 0);
}

// ---- Damaged configuration files ----------------------------------------------------------------

struct DamagedConfig {
    const char* name;
    QByteArray bytes;
    int exitCode;
    const char* stderrStart;  // the message line's start; empty: nothing on stderr
};

QByteArray required() { return "[PTLED-1]\r\n[PTLED-2]\r\n[PTLCD-1]\r\n[PTLCD-2]\r\n[EPICAnalogs]\r\n"; }

QByteArray withoutSection(const QByteArray& name)
{
    QByteArray all = readFile(exampleConfig());
    const qsizetype at = all.indexOf("[" + name + "]\r\n");
    const qsizetype next = all.indexOf("\r\n[", at + 1);
    return all.left(at) + (next < 0 ? QByteArray() : all.mid(next + 2));
}

QByteArray randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray b(qsizetype(n), '\0');
    for (char& c : b) c = char(std::uniform_int_distribution<int>(0, 255)(random));
    b[0] = 'Z';  // not a header
    return b;
}

TEST_F(FaultRun, DamagedConfigurationsGetTheirMessageAndExitNeverACrash)
{
    const char* format = "Mondrel: Your Mondrel.cfg file may be improperly formatted.  The first line must indicate";
    const char* missing = "Mondrel Error: Subscript out of range: Mondrel.cfg has no [";
    const QByteArray hugeField(4 * 1024 * 1024, 'x');
    QByteArray manyRows = required() + "[PLED64-1]\r\n";
    for (int i = 0; i < 20000; ++i) manyRows += QByteArray::number(i % 64) + ",Lamp " + QByteArray::number(i) + ",1,1\r\n";
    const std::vector<DamagedConfig> cases{
        {"empty file", "", 1, "Mondrel Error: Subscript out of range: Mondrel.cfg has no [PTLED-1] section"},
        {"no PTLED-1", withoutSection("PTLED-1"), 1, missing},
        {"no PTLED-2", withoutSection("PTLED-2"), 1, missing},
        {"no PTLCD-1", withoutSection("PTLCD-1"), 1, missing},
        {"no PTLCD-2", withoutSection("PTLCD-2"), 1, missing},
        {"no EPICAnalogs", withoutSection("EPICAnalogs"), 1, missing},
        {"header without ] at the end", required() + "[GAUGES", 1, format},
        {"header without ] then rows", "[PTLED-1\r\n0,Fuel Flow,FUELFLOW,\r\n" + required(), 1, format},
        {"text after ]", "[PTLED-1] here\r\n" + required(), 1, format},
        {"text before the first header", "Mondrel\r\n" + required(), 1, format},
        {"row after a comment in a table", required() + "[PLED64-1]\r\n0,A,1,1\r\n/ note\r\n1,B,2,1\r\n", 1, format},
        {"garbage bytes", randomBytes(5000, 1), 1, format},
        {"garbage rows in a table", required() + randomBytes(3000, 2), 0, ""},
        {"NUL bytes in a table", required() + QByteArray("[PLED64-1]\r\n0,\0\0\0,1,1\r\n", 23), 0, ""},
        {"a huge field", required() + "[PLED64-1]\r\n0," + hugeField + ",1,1\r\n", 0, ""},
        {"a huge header", "[" + hugeField + "]\r\n" + required(), 0, ""},
        {"20000 rows", manyRows, 0, ""},
        {"bad numbers everywhere",
         required() + "[PLED64-1]\r\nx,A,99999999999999999999,7\r\n-5,B,1e40,1\r\n[GAUGES]\r\n,,,\r\n"
                      "[P4SERVO-1]\r\n9,,,99999\r\n-1,,,-1\r\n",
         0, ""},
        {"only LF line ends", QByteArray(required()).replace("\r\n", "\n"), 0, ""},
        {"only CR line ends", QByteArray(required()).replace("\r\n", "\r"), 1, format},
        {"no line end at the end", required().chopped(2), 0, ""},
        {"a value header with nothing after it", required() + "[COMPREF]", 0, ""},
        {"an unresolvable server", "[TCPIP-IP]\r\n\xff\xfe no such host\r\n[TCPIP-PORT]\r\n99999999\r\n[COMPREF]\r\nTCPIP\r\n" + required(), 0, ""},
        {"short rows", required() + "[PLED64-1]\r\n1\r\n2,\r\n3,,\r\n", 0, ""},
    };
    for (const DamagedConfig& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("damaged.cfg");
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        QProcess& station = startMondrel({"--config", file, "--duration", "0.5", "--poll", "1"});
        const Outcome r = finish(station);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.left(300).toStdString();
        EXPECT_FALSE(sanitizerReport(r.err)) << r.err.toStdString();
        if (*c.stderrStart) {
            QByteArray message = r.err;
            if (c.stderrStart == format) {
                // A format error's box names neither the file nor the line: one line before it does.
                static const QRegularExpression spot(QStringLiteral("^mondrel: .*damaged\\.cfg:\\d+: format error: [^\n]+\n"));
                const QRegularExpressionMatch m = spot.match(QString::fromUtf8(r.err));
                EXPECT_TRUE(m.hasMatch()) << r.err.left(300).toStdString();
                if (m.hasMatch()) message = r.err.mid(m.capturedLength());
            }
            EXPECT_TRUE(message.startsWith(c.stderrStart)) << r.err.left(300).toStdString();
            EXPECT_EQ(message.count('\n'), 1) << "one message: " << r.err.left(300).toStdString();
        } else {
            // A file that loads says only what of it will not work, one short line each, and a
            // station that runs says which boards it drives (none, with no Phidgets library here).
            static const QRegularExpression warning(QStringLiteral("^mondrel: .*damaged\\.cfg:\\d+: warning: .{1,400}$"));
            static const QRegularExpression noBoards(
                QStringLiteral("^mondrel: no Phidgets library is installed \\(.*\\); no boards will be driven$"));
            for (const QString& line : QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts))
                EXPECT_TRUE(warning.match(line).hasMatch() || noBoards.match(line).hasMatch()) << line.left(300).toStdString();
        }
    }
}

// ---- A minute at the smallest intervals ---------------------------------------------------------

TEST_F(FaultRun, AMinuteAtTheSmallestIntervalsUnderTheSanitizers)
{
    const quint16 port = startTarvex(0, 1);
    ASSERT_NE(port, 0);
    QProcess& sim = start("f4sim", {"fly", "--loop", "--rate", "1000", "--area", area()});
    const int seconds = longRunSeconds();
    QProcess& station = startMondrel({"--config", config(port), "--poll", "1", "--devices", kExampleBoards,
                                      "--open-epic", "--duration", QString::number(seconds), "--device-log", "d.log",
                                      "--summary"});
    const Outcome r = finish(station, seconds * 1000 + 2 * kLimitMs);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(sanitizerReport(r.err)) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("| Tarvex |")) << "it polled";

    // The devices kept changing all along: writes in each tenth of the run.
    const std::vector<LogLine> log = flightWrites(path("d.log"));
    ASSERT_FALSE(log.empty());
    // The example fits its boards: no lamp or display refuses a write (how far a servo may
    // travel is its calibration's business).
    std::set<std::tuple<int, QString, int>> refused;
    for (const LogLine& l : log)
        if (!l.ok && l.op != "MotorPosition" && l.op != "attach" && l.op != "detach" && l.op != "error")
            refused.insert({l.serial, l.op, l.index});
    for (const auto& [serial, op, index] : refused)
        ADD_FAILURE() << "refused: " << serial << " " << op.toStdString() << " " << index;
    std::set<int> tenths;
    std::map<int, std::set<QString>> values;  // serial -> distinct values written
    for (const LogLine& l : log) {
        if (l.op == "attach" || !l.ok) continue;
        const int tenth = int(l.t * 10 / seconds);
        if (tenth >= 2) tenths.insert(tenth);  // the first two: start-up and the first activity check
        values[l.serial].insert(QString::fromUtf8(QJsonDocument(QJsonArray{l.index, l.value}).toJson()));
    }
    EXPECT_GE(tenths.size(), 7u) << "writes in only " << tenths.size() << " of the last eight tenths";
    for (const int serial : {101, 111, 102, 201, 301, 401, 411})
        EXPECT_GT(values[serial].size(), 2u) << serial;
    EXPECT_FALSE(values[501].empty()) << "the G-suit servo is driven";

    // The EPIC card: opened once, sent to all along with changing bytes, closed at the end.
    const QByteArrayList epic = readFile(path("epicio.log")).trimmed().split('\n');
    ASSERT_FALSE(epic.isEmpty());
    EXPECT_TRUE(epic.front().startsWith("OpenDevice 1 -> ")) << epic.front().toStdString();
    EXPECT_TRUE(epic.back().startsWith("CloseDevice")) << epic.back().toStdString();
    std::set<QByteArray> sends;
    for (const QByteArray& line : epic)
        if (line.startsWith("SendPH ")) sends.insert(line);
    EXPECT_GT(sends.size(), 10u) << "different pigeonhole sends";

    // The server and the simulator stand-in are still there and end normally.
    EXPECT_EQ(tarvex().state(), QProcess::Running);
    EXPECT_EQ(terminate(tarvex()).exitCode, 0);
    EXPECT_EQ(terminate(sim).exitCode, 0);
}

}  // namespace
