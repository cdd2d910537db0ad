// Fault runs of the whole chain with the real programs on loopback: the server killed and started
// again under TCP/IP (with and without --reconnect, and the click path on the station model) and
// under DCOM, stopped and let go on, the station killed mid-poll, one note per cause of no data,
// and a minute at the smallest intervals under the sanitizers.
#include "tests/fault_run.h"

namespace faultrun {
namespace {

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
}  // namespace faultrun
