// What the fault runs share: the fixture that gives each run a private folder, runtime directory,
// area, port and bus, starts f4sim, tarvex and mondrel (headless, with virtual boards) and ends
// every process it starts; and readers of what the programs leave (their output, the device log).
#pragma once

#include "station/core/config_file.h"
#include "station/model/wiring.h"
#include "station/outputs/gauges.h"
#include "station/outputs/lamps.h"
#include "station/outputs/text_displays.h"
#include "station/testing/station_notes.h"

#include "flightdata/reply.h"
#include "platform/shared_memory.h"
#include "testing/list_sink.h"
#include "testing/unique_name.h"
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

namespace faultrun {


using namespace station;

// Real programs under sanitizers on a busy machine: generous limits, never part of a result.
inline constexpr int kLimitMs = 30000;

// How long the two long runs last (the fake server's and the smallest intervals'); a developer may
// shorten them with FAULT_RUN_SECONDS.
inline int longRunSeconds()
{
    const int s = qEnvironmentVariableIntValue("FAULT_RUN_SECONDS");
    return s > 0 ? s : 60;
}

using suitetest::program;
inline QString exampleConfig() { return QString::fromStdString(suitetest::sourcePath("examples/Mondrel.cfg")); }

// Every board the example configuration drives: both LED-64 boards, the InterfaceKit, both TextLED
// and TextLCD displays, both four-servo boards and the G-suit servo.
inline const QString kExampleBoards = QStringLiteral(
    "PhidgetLED@101,PhidgetLED@111,PhidgetInterfaceKit@102,PhidgetTextLED@201,PhidgetTextLED@211,"
    "PhidgetTextLCD@301,PhidgetTextLCD@311,PhidgetServo:4@401,PhidgetServo:4@411,PhidgetServo:1@501");

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a sanitizer or a crash leaves on stderr.
inline bool sanitizerReport(const QByteArray& err)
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

inline std::vector<LogLine> deviceLog(const QString& path)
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
inline std::vector<LogLine> flightWrites(const QString& path)
{
    std::vector<LogLine> log = deviceLog(path);
    const auto end = std::find_if(log.begin(), log.end(), [](const LogLine& l) { return l.op == "shutdown"; });
    EXPECT_NE(end, log.end()) << "no shutdown line";
    log.erase(end, log.end());
    return log;
}

// The example configuration's tables, as the station loads them.
inline StationConfig exampleTables()
{
    const QByteArray bytes = readFile(exampleConfig());
    ConfigParseResult parsed = parseConfigFile(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    EXPECT_FALSE(parsed.error);
    return parsed.config;
}

inline std::set<int> outputsOf(const ConfigTable& table)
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

inline bool endsWith(const QString& line, const char* tail) { return line.endsWith(QLatin1String(tail)); }


}  // namespace faultrun
