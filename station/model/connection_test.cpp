// The connection and the poll cycle against the real tarvex (on loopback, with a private area that
// f4sim writes and a private bus) and against a scripted server for what tarvex never sends.
#include "wiring.h"
#include "station_startup.h"

#include "station/core/connection_texts.h"

#include "devices/virtual_backend.h"
#include "flightdata/reply.h"
#include "platform/shared_memory.h"
#include "server/automation/registration.h"
#include "testing/list_sink.h"
#include "testing/unique_name.h"
#include "testing/event_pump.h"
#include "testing/paths.h"
#include "testing/private_bus.h"
#include "testing/qt_app.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace station;
using suitetest::PrivateBus;

using suitetest::program;

// Real programs under sanitizers on a busy machine: generous limits, never part of a result.
bool waitUntil(const std::function<bool()>& done) { return suitetest::pumpUntil(done, 20000); }
void spin(int ms) { suitetest::pumpFor(ms); }


// A station model with the connection installed, on `bus`.
struct Station {
    suitetest::ListSink sink;
    int ends = 0;
    std::function<void()> onYield;  // runs inside every yield, before the pending events
    StationModel model;
    ConnectionPieces pieces;

    explicit Station(std::optional<QDBusConnection> bus, int reconnect = 0, int callTimeoutMs = 5000)
        : model(StationModel::Hooks{&sink,
                                    [this] {
                                        if (onYield) onYield();
                                        QCoreApplication::processEvents();
                                    },
                                    {}, [this](int) { ++ends; }})
    {
        ConnectionOptions options;
        options.settings.bus = std::move(bus);
        options.reconnectSeconds = reconnect;
        options.settings.callTimeoutMs = callTimeoutMs;
        pieces = installConnection(model, options);
        // Tests run the activity check themselves, or shorten the interval when they want ticks.
        model.activityTimer().setInterval(600000);
    }
    StationState& s() { return model.state(); }
    StationConnection& conn() { return *pieces.connection; }
    PollCycle& poll() { return *pieces.pollCycle; }
    int socketState() { return conn().socket().state(); }
    void tcp(const std::string& address, const std::string& port)
    {
        s().window.address = address;
        s().window.port = port;
        model.click(Control::OptTcpIp);
    }
};

// ---- The real programs ------------------------------------------------------------------------

// A private bus, an area written by f4sim and, on request, a tarvex that listens on an ephemeral
// port and publishes its object on the bus.
class RealServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suitetest::ensureApplication(); }

    void SetUp() override
    {
        ::chmod(runtime.path().toLocal8Bit().constData(), 0700);
        QString error;
        ASSERT_TRUE(bus.start(&error)) << error.toStdString();
        setArea({"KIAS=350.25", "LightBits=0x80000000", "SpeedBrake=0.01", "Bearing[0]=1.5",
                 "DEDLines[0]=STPT 8"});
    }
    void TearDown() override
    {
        stopTarvex();
        bus.stop();
        platform::removePosixArea(area);
    }

    // Writes the area afresh with these fields (all others 0).
    void setArea(QStringList fields)
    {
        QProcess sim;
        sim.start(program("f4sim"), QStringList{"set", "--area", QString::fromStdString(area), "--once", "--keep"} + fields);
        ASSERT_TRUE(sim.waitForFinished(10000));
        ASSERT_EQ(sim.exitCode(), 0) << sim.readAllStandardError().toStdString();
    }
    QStringList tarvexArgs() const
    {
        return {"--headless", "--area", QString::fromStdString(area), "--interval", "5"};
    }
    QProcessEnvironment tarvexEnv() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        return env;
    }
    // Starts tarvex listening on an ephemeral loopback port; returns the port.
    quint16 startTarvex()
    {
        tarvex = std::make_unique<QProcess>();
        tarvex->setProcessEnvironment(tarvexEnv());
        tarvex->start(program("tarvex"), tarvexArgs() + QStringList{"--listen", "--port", "0", "--bind", "127.0.0.1"});
        EXPECT_TRUE(tarvex->waitForStarted(10000));
        static const QRegularExpression re("^Listening on 127\\.0\\.0\\.1:(\\d+)$");
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (tarvex->canReadLine()) {
                const auto m = re.match(QString::fromLatin1(tarvex->readLine()).trimmed());
                if (m.hasMatch()) return quint16(m.captured(1).toUInt());
            } else if (!tarvex->waitForReadyRead(100) && tarvex->state() == QProcess::NotRunning) {
                break;
            }
        }
        ADD_FAILURE() << "no listening line: " << tarvex->readAllStandardError().toStdString();
        return 0;
    }
    void stopTarvex()
    {
        if (tarvex && tarvex->state() != QProcess::NotRunning) {
            ::kill(pid_t(tarvex->processId()), SIGKILL);
            tarvex->waitForFinished(5000);
        }
    }
    // The bus starts tarvex when the station asks for the object.
    void registerTarvex()
    {
        QString error;
        ASSERT_EQ(automation::writeActivationFile(bus.serviceDirectory(), program("tarvex"), tarvexArgs(), &error), 0)
            << error.toStdString();
    }
    // Activity checks until the server reports the simulator (it attaches on its first tick).
    static bool becomesActive(Station& st)
    {
        return waitUntil([&] {
            if (!st.s().flags.activityReplyPending) st.poll().tmrTarvex_Timer();
            return st.s().flags.simulatorActive;
        });
    }

    QTemporaryDir runtime;
    PrivateBus bus;
    std::string area = suitetest::uniqueName("MondrelConn");
    std::unique_ptr<QProcess> tarvex;
};

TEST_F(RealServer, TcpFromAClickFollowsTheServer)
{
    const quint16 port = startTarvex();
    ASSERT_NE(port, 0);
    Station st(bus.connect("station"));
    st.s().record.RPM2 = 5.0f;              // engine 2 arrives as 0 under Open Falcon
    st.s().record.rwr.Bearing[0] = 7.0f;    // no reply carries the arrays

    // A trailing blank on the host and blanks around the port are trimmed.
    st.tcp("127.0.0.1 ", " " + std::to_string(port) + " ");
    EXPECT_EQ(st.conn().socket().remoteHost(), "127.0.0.1");
    EXPECT_EQ(st.conn().socket().remotePort(), port);
    EXPECT_EQ(st.s().window.connectType, ConnectType::TcpIp);
    EXPECT_TRUE(st.s().window.addressEnabled && st.s().window.portEnabled);
    EXPECT_FALSE(st.conn().object().isCreated());
    EXPECT_TRUE(st.s().window.message == "Connecting" || st.s().window.message == "Resolving Host")
        << st.s().window.message;
    EXPECT_EQ(st.s().window.statusText, kStatusInactive) << "the selection runs one activity check";

    ASSERT_TRUE(waitUntil([&] { return st.socketState() == kSocketConnected; }));
    EXPECT_FALSE(st.s().window.tcpCaptionBold) << "only the activity check shows it";
    st.poll().tmrTarvex_Timer();
    EXPECT_TRUE(st.s().window.tcpCaptionBold);
    EXPECT_TRUE(st.s().flags.activityReplyPending);
    EXPECT_EQ(st.s().window.message, kMessageFalconCheck);
    ASSERT_TRUE(becomesActive(st));
    st.poll().tmrTarvex_Timer();
    EXPECT_EQ(st.s().window.statusText, kStatusActive);
    EXPECT_FALSE(st.model.activityTimer().isActive()) << "stopped once active";

    // The reply may land in the poll's own yield already: the message is read before it.
    std::string beforeYield;
    st.model.outputSteps().set(OutputStep::TextLedValues, [&] { beforeYield = st.s().window.message; });
    st.poll().tmrBrisko_Timer();
    EXPECT_EQ(beforeYield, kMessageSending);
    // The server copies the area from the tick after it attached: the first replies may hold 0.
    ASSERT_TRUE(waitUntil([&] {
        st.poll().tmrBrisko_Timer();
        spin(10);
        return st.s().record.KIAS == 350.25f;
    }));
    EXPECT_EQ(st.s().window.message, kMessageReceiving);
    EXPECT_EQ(st.s().record.LightBits, INT32_MIN);
    EXPECT_EQ(st.s().record.SpeedBrake, 0.01f);
    EXPECT_EQ(st.s().record.RPM2, 0.0f);
    EXPECT_EQ(st.s().record.rwr, fd::RwrArrays{}) << "the server's Bearing[0] never lands";
    EXPECT_EQ(st.s().record.DEDLines.view().substr(0, 7), std::string("STPT 8\0", 7));

    // The record follows the area.
    setArea({"KIAS=120"});
    ASSERT_TRUE(waitUntil([&] {
        st.poll().tmrBrisko_Timer();
        spin(10);
        return st.s().record.KIAS == 120.0f;
    }));

    // Selecting TCP/IP again while connected leaves the connection as it is.
    st.model.click(Control::OptTcpIp);
    EXPECT_EQ(st.s().window.message, "Connected");
    EXPECT_EQ(st.socketState(), kSocketConnected);
    setArea({"KIAS=130"});
    ASSERT_TRUE(waitUntil([&] {
        st.poll().tmrBrisko_Timer();
        spin(10);
        return st.s().record.KIAS == 130.0f;
    })) << "the same connection still serves";
}

TEST_F(RealServer, RefusedThenDcomThenTcpIpAgain)
{
    // A port nobody listens on.
    quint16 closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    registerTarvex();
    const quint16 port = startTarvex();
    Station st(bus.connect("station"));
    st.tcp("127.0.0.1", std::to_string(closedPort));
    ASSERT_TRUE(waitUntil([&] { return st.socketState() == kSocketError; }));

    // Refused stays refused: neither a second selection nor the right port connects.
    st.tcp("127.0.0.1", std::to_string(port));
    EXPECT_EQ(st.s().window.message, "Error");
    spin(100);
    EXPECT_EQ(st.socketState(), kSocketError);

    st.model.click(Control::OptDcom);
    EXPECT_EQ(st.socketState(), kSocketClosed);
    EXPECT_TRUE(waitUntil([&] { return st.conn().object().isCreated(); })) << "made when the answer comes";
    EXPECT_FALSE(st.s().window.addressEnabled || st.s().window.portEnabled);
    EXPECT_EQ(st.s().window.message, "");

    st.model.click(Control::OptTcpIp);
    EXPECT_FALSE(st.conn().object().isCreated()) << "released before the socket connects";
    EXPECT_TRUE(waitUntil([&] { return st.socketState() == kSocketConnected; }));
}

TEST_F(RealServer, AKilledServerLeavesTheSocketClosingAndEveryPollSaysNoConnection)
{
    const quint16 port = startTarvex();
    Station st(bus.connect("station"));
    st.tcp("127.0.0.1", std::to_string(port));
    ASSERT_TRUE(waitUntil([&] { return st.socketState() == kSocketConnected; }));
    ASSERT_TRUE(becomesActive(st));
    stopTarvex();
    ASSERT_TRUE(waitUntil([&] { return st.socketState() == kSocketClosing; }));

    for (const bool screen : {true, false}) {
        st.model.click(Control::ChkNoScreenUpdate, !screen);
        st.poll().tmrBrisko_Timer();
        EXPECT_EQ(st.s().window.message, kMessageNoConnection) << "whatever the flag";
    }
    EXPECT_TRUE(st.s().flags.simulatorActive) << "the flag stays as it was";
    st.model.click(Control::OptTcpIp);
    EXPECT_EQ(st.socketState(), kSocketClosing) << "no new connect until closed";
}

TEST_F(RealServer, DcomStartsTheRegisteredServerAndPollsItsObject)
{
    registerTarvex();
    Station st(bus.connect("station"));
    st.s().record.FTIT2 = 5.0f;
    st.s().record.rwr.Bearing[0] = 7.0f;
    st.s().flags.activityReplyPending = false;
    st.model.click(Control::OptDcom);
    ASSERT_TRUE(waitUntil([&] { return st.conn().object().isCreated(); })) << st.conn().object().lastError().toStdString();
    EXPECT_FALSE(st.s().window.addressEnabled);
    EXPECT_EQ(st.socketState(), kSocketClosed);
    ASSERT_TRUE(becomesActive(st));
    st.poll().tmrTarvex_Timer();
    EXPECT_EQ(st.s().window.statusText, kStatusActive);
    EXPECT_FALSE(st.model.activityTimer().isActive());

    // Only the poll's own yield lets other events run: an event posted before the poll is still
    // waiting when the first output step runs, and has run by step 5.
    bool posted = false;
    std::vector<bool> seen;
    st.model.outputSteps().set(OutputStep::TextLedValues, [&] { seen.push_back(posted); });
    st.model.outputSteps().set(OutputStep::Lamps, [&] { seen.push_back(posted); });
    QTimer::singleShot(0, [&] { posted = true; });
    st.poll().tmrBrisko_Timer();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));

    // The server copies the area from the tick after it attached.
    ASSERT_TRUE(waitUntil([&] {
        st.poll().PollFlightData();
        return st.s().record.KIAS == 350.25f;
    }));
    EXPECT_EQ(st.s().record.LightBits, INT32_MIN);
    EXPECT_EQ(st.s().record.FTIT2, 0.0f) << "engine 2 reads 0 under Open Falcon";
    EXPECT_EQ(st.s().record.rwr.Bearing[0], 7.0f) << "the arrays are not read";
    EXPECT_EQ(st.s().record.DEDLines.view().substr(0, 7), std::string("STPT 8\0", 7));

    struct Case {
        const char* value;
        bool open;
    };
    for (const Case c : {Case{"0", false}, Case{"0.01", true}, Case{"0", false}}) {
        setArea({QStringLiteral("SpeedBrake=%1").arg(c.value)});
        ASSERT_TRUE(waitUntil([&] {
            st.poll().PollFlightData();
            return st.s().record.SpeedBrake == QString(c.value).toFloat();
        }));
        // The answers land after their poll, as TCP replies do: the next poll reads them.
        ASSERT_TRUE(waitUntil([&] { return !st.conn().object().isPolling(); }));
        st.poll().PollFlightData();
        EXPECT_EQ(st.s().flags.speedBrakeOpen, c.open) << c.value;
    }

    // The server goes away: every read fails silently and the flag stays.
    const qint64 pid = bus.ownerPid(QString::fromLatin1(automation::kServiceName.data()));
    ASSERT_GT(pid, 0);
    PrivateBus::endProcess(pid_t(pid));
    // The bus says so: the object is dropped at once, without waiting for a call to time out.
    ASSERT_TRUE(waitUntil([&] { return !st.conn().object().isCreated(); }));
    EXPECT_EQ(st.s().window.notice, causeLine({Cause::ServerLeft, "Tarvex.clsFlightData", ""}));
    st.s().record.KIAS = 1.0f;
    st.poll().tmrTarvex_Timer();
    st.poll().PollFlightData();
    EXPECT_FALSE(st.conn().object().isPolling()) << "nothing is sent to a server that has gone";
    spin(50);
    EXPECT_TRUE(st.s().flags.simulatorActive);
    EXPECT_EQ(st.s().record.KIAS, 1.0f);
    st.model.shutDownStation();
    EXPECT_FALSE(st.conn().object().isCreated());
    EXPECT_EQ(st.ends, 1);
}

// A server that stops (SIGSTOP) or hangs holds its name on the bus and answers nothing: the window
// must still take clicks while the calls wait out their timeout, and say why no data comes. A
// server that ends is noticed from the bus at once; one that starts again is used again.
TEST_F(RealServer, AStoppedServerNeverStopsTheStationAndOneThatComesBackIsUsedAgain)
{
    registerTarvex();
    Station st(bus.connect("station"), 0, 800);
    st.model.click(Control::OptDcom);
    ASSERT_TRUE(waitUntil([&] { return st.conn().object().isCreated(); })) << st.conn().object().lastError().toStdString();
    ASSERT_TRUE(becomesActive(st));
    const QString service = QString::fromLatin1(automation::kServiceName.data());
    const pid_t first = pid_t(bus.ownerPid(service));
    ASSERT_GT(first, 0);
    st.model.pollTimer().setInterval(10);
    st.model.pollTimer().start();
    ASSERT_TRUE(waitUntil([&] { return st.s().record.KIAS == 350.25f; }));

    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{first};
    // Clicks for twice the call timeout: each is answered as soon as the loop gets to it.
    qint64 worst = 0;
    int clicks = 0;
    QElapsedTimer span;
    span.start();
    while (span.elapsed() < 1600) {
        bool answered = false;
        QElapsedTimer t;
        t.start();
        QTimer::singleShot(0, [&] {
            st.model.click(Control::ChkNoScreenUpdate, clicks % 2 == 0);
            answered = true;
        });
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        worst = std::max(worst, t.elapsed());
        ++clicks;
        spin(20);
    }
    std::printf("%d clicks while the server was stopped, the slowest answered in %lld ms\n", clicks,
                static_cast<long long>(worst));
    EXPECT_LT(worst, 400) << "a click waited for a call on the stopped server";
    EXPECT_TRUE(waitUntil([&] {
        return st.s().window.notice == causeLine({Cause::NotAnswering, service.toStdString(), ""});
    })) << st.s().window.notice;
    EXPECT_TRUE(st.conn().object().isCreated()) << "a stopped server still owns its name and our object";

    // Selecting DCOM again asks the stopped server for a new object without waiting for it.
    QElapsedTimer click;
    click.start();
    st.model.click(Control::OptDcom);
    EXPECT_LT(click.elapsed(), 400) << "the selection waited for the stopped server";
    EXPECT_TRUE(st.conn().object().isCreating());
    // It times out while the server stays stopped; when the server goes on, the next poll asks again.
    ASSERT_TRUE(waitUntil([&] { return !st.conn().object().isCreating(); }));
    EXPECT_FALSE(st.conn().object().isCreated());

    // Going on again: the next poll's answer is data again.
    ::kill(first, SIGCONT);
    EXPECT_TRUE(waitUntil([&] {
        return st.s().window.notice == causeLine({Cause::Receiving, service.toStdString(), ""});
    })) << st.s().window.notice;

    // Ended: at once, not after a timeout; a server started afresh is followed.
    ::kill(first, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !st.conn().object().isCreated(); }));
    EXPECT_EQ(st.s().window.notice, causeLine({Cause::ServerLeft, service.toStdString(), ""}));
    setArea({"KIAS=120"});
    // The new object gets the activity check a selection runs, and its checks go on until the
    // new server has found the area.
    st.model.activityTimer().setInterval(50);
    ASSERT_NE(startTarvex(), 0);
    EXPECT_TRUE(waitUntil([&] { return st.s().record.KIAS == 120.0f; })) << "polls go to the new server";
    EXPECT_NE(bus.ownerPid(service), first);
    EXPECT_EQ(st.s().window.notice, causeLine({Cause::Receiving, service.toStdString(), ""}));
    EXPECT_TRUE(st.sink.shown.empty()) << "all of it without a message box";
}

TEST_F(RealServer, ANotRegisteredServerLeavesTheStationInactiveForEver)
{
    Station st(bus.connect("station"));
    int polls = 0;
    st.model.outputSteps().set(OutputStep::TextLedValues, [&] { ++polls; });
    st.model.click(Control::OptDcom);
    EXPECT_FALSE(st.conn().object().isCreated());
    st.model.activityTimer().setInterval(10);
    st.model.pollTimer().setInterval(1);
    st.model.activityTimer().start();
    st.model.pollTimer().start();
    spin(300);
    EXPECT_EQ(st.s().window.statusText, kStatusInactive);
    EXPECT_TRUE(st.model.activityTimer().isActive());
    EXPECT_EQ(polls, 0);
    EXPECT_TRUE(st.sink.shown.empty()) << "failures are silent";
}

// Start-up's COMPREF selects the connection as a click would; the screen-update flag is clear while
// the file is read, so no state text shows.
TEST_F(RealServer, TheConfigurationSelectsTheConnectionAtStartUp)
{
    registerTarvex();
    const quint16 port = startTarvex();
    QFile example(QString::fromStdString(suitetest::sourcePath("examples/Mondrel.cfg")));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const QByteArray cfg = example.readAll();
    for (const bool dcom : {true, false}) {
        SCOPED_TRACE(dcom ? "DCOM" : "TCPIP");
        QByteArray text = cfg;
        text.replace(QByteArray("\n1001"), "\n" + QByteArray::number(port));
        if (dcom) text.replace(QByteArray("[COMPREF]\r\nTCPIP"), "[COMPREF]\r\nDCOM").replace(QByteArray("[COMPREF]\nTCPIP"), "[COMPREF]\nDCOM");
        const QString file = runtime.filePath(dcom ? "dcom.cfg" : "tcp.cfg");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();

        Station st(bus.connect("station"));
        devices::VirtualBackend boards({});
        StartupServices services;
        services.deviceFactory = boards.factory();
        services.configFile = file.toStdString();
        StationStartup startup(st.model, services);
        ASSERT_EQ(startup.formLoad(), StartupOutcome::Running) << (st.sink.shown.empty() ? "" : st.sink.shown.back().first + ": " + st.sink.shown.back().second);
        EXPECT_EQ(st.s().window.connectType, dcom ? ConnectType::Dcom : ConnectType::TcpIp);
        EXPECT_EQ(st.s().window.addressEnabled, !dcom);
        EXPECT_EQ(st.s().window.portEnabled, !dcom);
        if (dcom)
            EXPECT_TRUE(waitUntil([&] { return st.conn().object().isCreated(); }));
        else
            EXPECT_FALSE(st.conn().object().isCreated() || st.conn().object().isCreating());
        EXPECT_EQ(st.s().window.message, "");
        if (dcom)
            EXPECT_EQ(st.socketState(), kSocketClosed);
        else
            EXPECT_TRUE(waitUntil([&] { return st.socketState() == kSocketConnected; }));
        EXPECT_TRUE(st.model.pollTimer().isActive());
    }
}

// ---- A scripted server ------------------------------------------------------------------------

// Listens on loopback, records every request and answers as the test says.
struct FakeServer {
    QTcpServer server;
    QList<QTcpSocket*> clients;
    QByteArray requests;
    int connections = 0;
    std::function<void(QTcpSocket&, const QByteArray&)> answer;

    explicit FakeServer(quint16 port = 0)
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, port)) << server.errorString().toStdString();
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* c = server.nextPendingConnection()) {
                ++connections;
                clients << c;
                QObject::connect(c, &QTcpSocket::readyRead, [this, c] {
                    const QByteArray got = c->readAll();
                    requests += got;
                    if (answer) answer(*c, got);
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    std::string portText() const { return std::to_string(port()); }
    void dropClients()
    {
        for (QTcpSocket* c : std::as_const(clients)) c->abort();
        clients.clear();
    }
};

std::string replyWith(float kias, bool active, float speedBrake = 0.0f)
{
    fd::FlightData raw;
    raw.KIAS = kias;
    raw.SpeedBrake = speedBrake;
    return fd::buildReply(raw, fd::MemoryModel::BMS2, active);
}
const QByteArray kTrue("\xFF\xFF", 2);

class ScriptedServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suitetest::ensureApplication(); }
    // Connected over TCP/IP, no bus.
    void connectStation(Station& st)
    {
        st.tcp("127.0.0.1", fake.portText());
        ASSERT_TRUE(waitUntil([&] { return st.socketState() == kSocketConnected; }));
    }
    FakeServer fake;
};

TEST_F(ScriptedServer, XOnlyWhileInactivePollsOnlyWhileActiveAndRestartsWhenTheSimulatorReturns)
{
    Station st(std::nullopt);
    connectStation(st);
    fake.answer = [](QTcpSocket& c, const QByteArray& got) {
        if (got == "X") c.write(kTrue);
    };

    st.poll().tmrBrisko_Timer();
    spin(20);
    EXPECT_EQ(fake.requests, "") << "no poll while inactive";
    st.poll().tmrTarvex_Timer();
    ASSERT_TRUE(waitUntil([&] { return st.s().flags.simulatorActive; }));
    EXPECT_EQ(fake.requests, "X");
    st.poll().tmrTarvex_Timer();
    EXPECT_FALSE(st.model.activityTimer().isActive());
    spin(20);
    EXPECT_EQ(fake.requests, "X") << "no X while active";

    // "All Lamps On" suspends the requests.
    st.s().window.checks[std::size_t(CheckBox::AllLampsOn)] = true;
    st.poll().tmrBrisko_Timer();
    spin(20);
    EXPECT_EQ(fake.requests, "X");
    st.s().window.checks[std::size_t(CheckBox::AllLampsOn)] = false;

    // The simulator stops: a reply whose last element is 0 ends the polling, and the station
    // asks again by itself until it returns.
    bool simulatorRuns = false;
    fake.answer = [&](QTcpSocket& c, const QByteArray& got) {
        if (got == "X") c.write(simulatorRuns ? kTrue : QByteArray("\0\0", 2));
        else c.write(QByteArray::fromStdString(replyWith(simulatorRuns ? 300.0f : 200.0f, simulatorRuns)));
    };
    st.model.activityTimer().setInterval(50);
    st.model.pollTimer().setInterval(5);
    st.model.pollTimer().start();
    ASSERT_TRUE(waitUntil([&] { return !st.s().flags.simulatorActive; }));
    EXPECT_EQ(st.s().record.KIAS, 200.0f);
    EXPECT_TRUE(st.model.activityTimer().isActive()) << "restarted by the reply";
    ASSERT_TRUE(waitUntil([&] { return fake.requests.endsWith("X"); }));
    fake.requests.clear();
    spin(30);
    EXPECT_FALSE(fake.requests.contains('Y')) << "no poll while inactive";
    simulatorRuns = true;
    ASSERT_TRUE(waitUntil([&] { return st.s().record.KIAS == 300.0f; })) << "polling resumed";
    EXPECT_TRUE(st.s().flags.simulatorActive);
    EXPECT_TRUE(waitUntil([&] { return !st.model.activityTimer().isActive(); })) << "stopped at its next check";
    EXPECT_EQ(st.s().window.statusText, kStatusActive);
}

TEST_F(ScriptedServer, SplitMergedTruncatedAndGarbageReplies)
{
    const std::string a = replyWith(111.0f, true), b = replyWith(222.0f, true);
    struct Case {
        const char* name;
        std::vector<std::string> sends;  // each written and flushed on its own
        float kias;                      // afterwards
    };
    const std::vector<Case> cases = {
        {"split in three", {a.substr(0, 100), a.substr(100, 400), a.substr(500)}, 111.0f},
        {"two merged", {a + b}, 222.0f},
        {"truncated, then whole", {a.substr(0, a.size() / 2), b}, 222.0f},
        {"garbage, then whole", {"\x01\x02garbage\r\r/\r", b}, 222.0f},
        {"garbage only", {"nonsense\r1\r2\r", std::string(5000, '\r')}, 42.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station st(std::nullopt);
        st.s().record.KIAS = 42.0f;
        st.s().flags.simulatorActive = true;
        connectStation(st);
        ASSERT_TRUE(waitUntil([&] { return !fake.clients.isEmpty(); }));
        QTcpSocket* peer = fake.clients.back();
        for (const std::string& bytes : c.sends) {
            peer->write(bytes.data(), qint64(bytes.size()));
            peer->flush();
            spin(20);
        }
        if (c.kias != 42.0f) {
            EXPECT_TRUE(waitUntil([&] { return st.s().record.KIAS == c.kias; })) << st.s().record.KIAS;
        } else {
            spin(50);
            EXPECT_EQ(st.s().record.KIAS, 42.0f);
        }
        EXPECT_EQ(st.socketState(), kSocketConnected) << "the station reads on";
        fake.dropClients();
    }
}

TEST_F(ScriptedServer, AHostNameWithATrailingBlankIsLookedUpAndConnected)
{
    Station st(std::nullopt);
    st.tcp("localhost ", fake.portText());
    EXPECT_EQ(st.conn().socket().remoteHost(), "localhost");
    EXPECT_EQ(st.s().window.message, "Resolving Host");
    EXPECT_TRUE(waitUntil([&] { return st.socketState() == kSocketConnected; }));
}

TEST_F(ScriptedServer, AShutdownInsideTheReplysYieldEndsTheReading)
{
    Station st(std::nullopt);
    connectStation(st);
    ASSERT_TRUE(waitUntil([&] { return !fake.clients.isEmpty(); }));
    st.onYield = [&] { st.model.shutDownStation(); };
    const std::string one = replyWith(2.0f, true);
    fake.clients.back()->write(one.data(), qint64(one.size()));
    ASSERT_TRUE(waitUntil([&] { return st.ends == 1; }));
    EXPECT_EQ(st.s().record.KIAS, 2.0f);
    EXPECT_EQ(st.socketState(), kSocketClosed);
    const std::string more = replyWith(3.0f, true);
    fake.clients.back()->write(more.data(), qint64(more.size()));
    spin(50);
    EXPECT_EQ(st.s().record.KIAS, 2.0f) << "nothing is read after the shutdown";
    EXPECT_EQ(st.ends, 1);
}

TEST_F(ScriptedServer, ReconnectSelectsTcpIpAgainAfterThePeerLeaves)
{
    {
        Station st(std::nullopt, /*reconnect=*/1);
        EXPECT_EQ(st.poll().reconnectSeconds(), 1);
        connectStation(st);
        ASSERT_TRUE(waitUntil([&] { return fake.connections == 1; }));
        fake.dropClients();
        ASSERT_TRUE(waitUntil([&] { return st.socketState() == kSocketClosing; }));
        ASSERT_TRUE(waitUntil([&] { return fake.connections == 2 && st.socketState() == kSocketConnected; }));
        fake.dropClients();
    }

    // Without the option the socket stays closing.
    Station plain(std::nullopt);
    EXPECT_EQ(plain.poll().reconnectSeconds(), 0);
    connectStation(plain);
    ASSERT_TRUE(waitUntil([&] { return fake.connections == 3; }));
    fake.dropClients();
    ASSERT_TRUE(waitUntil([&] { return plain.socketState() == kSocketClosing; }));
    spin(1500);
    EXPECT_EQ(plain.socketState(), kSocketClosing);
    EXPECT_EQ(fake.connections, 3) << "only the station with --reconnect came back";
}

// ---- Without a server ----------------------------------------------------------------------------

class PollWithoutServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suitetest::ensureApplication(); }
};

TEST_F(PollWithoutServer, TheMessageLineFollowsTheScreenUpdateBox)
{
    Station st(std::nullopt);
    st.s().window.message = "Sending";
    st.model.click(Control::ChkNoScreenUpdate, true);
    EXPECT_FALSE(st.s().flags.screenUpdate);
    EXPECT_TRUE(st.s().window.checked(CheckBox::NoScreenUpdate));
    EXPECT_EQ(st.s().window.message, "") << "the click clears it";

    FakeServer fake;
    st.tcp("127.0.0.1", fake.portText());
    EXPECT_EQ(st.s().window.message, "") << "no state text without screen updates";
    ASSERT_TRUE(waitUntil([&] { return st.socketState() == kSocketConnected; }));
    st.poll().tmrTarvex_Timer();
    st.s().flags.simulatorActive = true;
    st.poll().PollFlightData();
    EXPECT_EQ(st.s().window.message, "");
    ASSERT_TRUE(waitUntil([&] { return fake.requests == "XY"; })) << "still asks";

    st.model.click(Control::ChkNoScreenUpdate, false);
    EXPECT_TRUE(st.s().flags.screenUpdate);
    st.poll().PollFlightData();
    EXPECT_EQ(st.s().window.message, kMessageSending);
}

TEST_F(PollWithoutServer, ThePollingSlider)
{
    Station st(std::nullopt);
    struct Case {
        int moved;
        int interval;
    };
    for (const Case c : {Case{250, 250}, Case{1, 1}, Case{37, 37}, Case{0, 1}, Case{1000, 250}}) {
        st.model.setPollInterval(c.moved);
        EXPECT_EQ(st.model.pollTimer().interval(), c.interval);
        EXPECT_EQ(st.s().window.pollInterval, c.interval);
        EXPECT_EQ(st.s().window.timerValue, std::to_string(c.interval));
    }
}

TEST_F(PollWithoutServer, APollTickInsideTheYieldOfAPollStartsNoSecondPoll)
{
    Station st(std::nullopt);
    int first = 0, last = 0, nestedTicks = 0;
    st.model.outputSteps().set(OutputStep::TextLedValues, [&] { ++first; });
    st.model.outputSteps().set(OutputStep::GSuit, [&] { ++last; });
    // The poll's yield lets a poll tick run.
    st.model.outputSteps().set(OutputStep::Yield, [&] {
        ++nestedTicks;
        st.poll().tmrBrisko_Timer();
    });
    st.s().flags.simulatorActive = true;
    st.poll().tmrBrisko_Timer();
    EXPECT_EQ(nestedTicks, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 1);
    EXPECT_FALSE(st.poll().isPolling());
    st.poll().tmrBrisko_Timer();
    EXPECT_EQ(first, 2) << "the next tick polls again";
}

TEST_F(PollWithoutServer, ThePortBoxAndTheShutdownSteps)
{
    Station st(std::nullopt);
    struct Case {
        const char* text;
        quint16 port;  // afterwards; starts at 1001
    };
    for (const Case c : {Case{"", 1001}, Case{"abc", 1001}, Case{"1001abc", 1001}, Case{"70000", 1001},
                         Case{"-1", 1001}, Case{" 2002 ", 2002}, Case{"1E3", 1000}, Case{"2.5", 2}}) {
        st.conn().socket().setRemotePort(1001);
        st.conn().CloseSockets();
        st.tcp("", c.text);
        EXPECT_EQ(st.conn().socket().remotePort(), c.port) << c.text;
    }
    EXPECT_TRUE(st.model.shutdownSteps().has(ShutdownStep::CloseSockets));
    EXPECT_TRUE(st.model.shutdownSteps().has(ShutdownStep::ReleaseObject));
    st.model.shutDownStation();
    EXPECT_EQ(st.socketState(), kSocketClosed);
}

}  // namespace
