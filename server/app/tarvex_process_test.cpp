// The tarvex program itself: headless, on loopback, with a private area, port and runtime directory.
#include "flightdata/memory_model.h"
#include "flightdata/reply.h"
#include "platform/shared_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "testing/ask_reply.h"
#include "testing/started_processes.h"
#include "testing/unique_name.h"
#include "testing/loopback.h"
#include "testing/paths.h"
#include "testing/qt_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tarvexPath() { return QString::fromStdString(suitetest::programPath("tarvex")); }

struct Tarvex : ::testing::Test {
    static void SetUpTestSuite() { suitetest::ensureApplication(); }

    QTemporaryDir runtime;
    std::string area = suitetest::uniqueName("TarvexTest");
    suitetest::StartedProcesses processes;

    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        ::chmod(runtime.path().toLocal8Bit().constData(), 0700);
    }
    void TearDown() override
    {
        processes.end();
        platform::removePosixArea(area);
    }
    QProcess& start(const QStringList& args, bool display = true,
                    const std::function<void(QProcessEnvironment&)>& changeEnv = {})
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (changeEnv) changeEnv(env);
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        if (!display) {
            env.remove("QT_QPA_PLATFORM");
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
        }
        p->setProcessEnvironment(env);
        p->start(tarvexPath(), args);
        EXPECT_TRUE(p->waitForStarted(5000));
        return processes.add(std::move(p));
    }
    QStringList serverArgs(const QString& model = "OF") const
    {
        return {"--headless", "--listen", "--port", "0", "--bind", "127.0.0.1", "--interval", "5",
                "--model", model, "--area", QString::fromStdString(area)};
    }
    // Reads the "Listening on ADDRESS:PORT" line.
    static quint16 listeningPort(QProcess& p)
    {
        static const QRegularExpression re("^Listening on 127\\.0\\.0\\.1:(\\d+)$");
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            if (p.canReadLine()) {
                const auto m = re.match(QString::fromLatin1(p.readLine()).trimmed());
                if (m.hasMatch()) return quint16(m.captured(1).toUInt());
            } else if (!p.waitForReadyRead(100) && p.state() == QProcess::NotRunning) {
                break;
            }
        }
        ADD_FAILURE() << "no listening line; stderr: " << p.readAllStandardError().toStdString();
        return 0;
    }
};

// Sends one request and reads `n` bytes of answer.
std::string ask(QTcpSocket& s, const char* request, std::size_t n)
{
    s.write(request);
    s.flush();
    std::string got;
    QElapsedTimer t;
    t.start();
    while (got.size() < n && t.elapsed() < 5000)
        if (s.waitForReadyRead(100)) got += s.readAll().toStdString();
    return got;
}

using suitetest::askReply;

TEST_F(Tarvex, ServesTheAreaBeforeAndAfterAttachThenEndsOnSigterm)
{
    for (const char* code : {"OF", "BMS2"}) {
        SCOPED_TRACE(code);
        const fd::MemoryModel model = *fd::modelFromCode(code);
        QProcess& p = start(serverArgs(code));
        const quint16 port = listeningPort(p);
        ASSERT_NE(port, 0);
        QTcpSocket s;
        s.connectToHost("127.0.0.1", port);
        ASSERT_TRUE(s.waitForConnected(5000));
        EXPECT_EQ(ask(s, "X", 2), std::string("\0\0", 2));
        const std::string empty = fd::buildReply(fd::FlightData{}, model, false);
        EXPECT_EQ(askReply(s), empty);

        // The simulator starts: what it writes is what comes back, byte for byte.
        platform::AreaError error;
        auto writable = platform::createPosixArea(area, fd::modelInfo(model).areaSize, error);
        ASSERT_TRUE(writable) << error.description;
        fd::FlightData written;
        written.KIAS = 287.25f;
        written.LightBits = std::int32_t(0x80000000u);
        written.RPM2 = 91.5f;
        written.DEDLines.assign(std::string("COM1\0\0", 6), ' ');
        for (std::size_t i = 0; i < fd::kMaxRwrSlots; ++i) written.rwr.Lethality[i] = 0.5f * float(i);
        ASSERT_TRUE(fd::encodeArea(written, model, writable->bytes()));
        fd::FlightData raw;
        ASSERT_FALSE(fd::decodeArea(writable->bytes(), model, raw));

        std::string answer;
        QElapsedTimer t;
        t.start();
        while ((answer = ask(s, "X", 2)) != std::string("\xff\xff", 2) && t.elapsed() < 5000) QThread::msleep(5);
        ASSERT_EQ(answer, std::string("\xff\xff", 2));
        const std::string full = fd::buildReply(raw, model, true);
        std::string got;
        t.restart();
        // Copying starts one tick after the attach.
        while ((got = askReply(s)) != full && t.elapsed() < 5000) QThread::msleep(5);
        EXPECT_EQ(got, full);
        EXPECT_NE(got.find("\r-2147483648\r"), std::string::npos);

        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(s.state() == QAbstractSocket::UnconnectedState || !s.waitForReadyRead(2000));
        writable.reset();
    }
}

TEST_F(Tarvex, SecondInstanceIsRefusedAndAStaleLockIsNot)
{
    // No display: the window is not required and the server says so.
    QProcess& first = start(serverArgs().mid(1), false);
    const quint16 port = listeningPort(first);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(first.readAllStandardError().contains("no display available, running headless"));

    QProcess& second = start(serverArgs());
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(second.readAllStandardError().toStdString(),
              "Duplicate Execution: A Previous Instance of Tarvex Server Is Running.  Please Press Ok\n");
    EXPECT_EQ(second.readAllStandardOutput(), "") << "it never listened";

    QTcpSocket s;
    s.connectToHost("127.0.0.1", port);
    ASSERT_TRUE(s.waitForConnected(5000)) << "the first one still serves";
    EXPECT_EQ(ask(s, "X", 2).size(), 2u);

    ::kill(pid_t(first.processId()), SIGKILL);  // a crash leaves its lock file behind
    first.waitForFinished(5000);
    QProcess& third = start(serverArgs());
    EXPECT_NE(listeningPort(third), 0);
    ::kill(pid_t(third.processId()), SIGINT);
    ASSERT_TRUE(third.waitForFinished(10000));
    EXPECT_EQ(third.exitCode(), 0);
}

TEST_F(Tarvex, HangupEndsTheServerAsTerminateDoes)
{
    QProcess& p = start(serverArgs());
    ASSERT_NE(listeningPort(p), 0);
    const QString lock = runtime.path() + "/tarvex.lock";
    ASSERT_TRUE(QFileInfo::exists(lock));
    ::kill(pid_t(p.processId()), SIGHUP);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "not killed by the signal";
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(lock)) << "the lock is given up";
}

// The next line on stderr that is not empty; empty when none comes.
std::string nextErrorLine(QProcess& p)
{
    p.setReadChannel(QProcess::StandardError);
    QElapsedTimer t;
    t.start();
    while (!p.canReadLine() && t.elapsed() < 10000 && (p.state() == QProcess::Running || p.bytesAvailable()))
        p.waitForReadyRead(100);
    const std::string line = p.readLine().trimmed().toStdString();
    p.setReadChannel(QProcess::StandardOutput);
    return line;
}

// Whether the process has a handler for `signal` (the SigCgt mask of /proc/PID/status).
bool catches(qint64 pid, int signal)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

TEST_F(Tarvex, SaysOnceWhatBecameOfTheAreaAndWhyTheAutomationObjectIsOff)
{
    struct Case {
        const char* name;
        std::function<void(QProcessEnvironment&)> env;
        std::string busLine;
    };
    for (const Case& c : {
             Case{"no bus at all", [](QProcessEnvironment& e) { e.remove("DBUS_SESSION_BUS_ADDRESS"); },
                  "tarvex: no session bus, so the automation object Tarvex.clsFlightData is off; serving TCP only"},
             Case{"a bus that is not there",
                  [](QProcessEnvironment& e) { e.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"); },
                  "tarvex: the session bus does not answer (Failed to connect to socket /nonexistent: No such file "
                  "or directory), so the automation object Tarvex.clsFlightData is off; serving TCP only"},
         }) {
        SCOPED_TRACE(c.name);
        QProcess& p = start(serverArgs(), true, c.env);
        ASSERT_NE(listeningPort(p), 0);
        EXPECT_EQ(nextErrorLine(p), "tarvex: waiting for " + area + " (start the simulator)");
        EXPECT_EQ(nextErrorLine(p), c.busLine);

        QProcess sim;
        sim.start(QString::fromStdString(suitetest::programPath("f4sim")),
                  {"set", "--once", "--keep", "--area", QString::fromStdString(area), "KIAS=1"});
        ASSERT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(nextErrorLine(p), "tarvex: " + area + " found, 1948 bytes, OF layout");
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(p.readAllStandardError(), "") << "each said once";
        platform::removePosixArea(area);
    }
}

TEST_F(Tarvex, APortThatAnotherProgramHoldsEndsAHeadlessServer)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost));
    const QString port = QString::number(holder.serverPort());
    QStringList args = serverArgs();
    args[args.indexOf("--port") + 1] = port;
    QProcess& p = start(args);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains("Tarvex Error: Listening on port " + port + " failed: ")) << err.toStdString();
    EXPECT_TRUE(err.endsWith("tarvex: cannot listen on port " + port + ", ending\n")) << err.toStdString();
    EXPECT_EQ(p.readAllStandardOutput(), "") << "it never listened";
}

TEST_F(Tarvex, SigtermWhileTheDuplicateBoxIsUpEndsTheRefusedCopyAsRefused)
{
    QProcess& first = start(serverArgs());
    ASSERT_NE(listeningPort(first), 0);
    // With a window: the refusal is a box that waits for its OK.
    QProcess& second = start({"--area", QString::fromStdString(area)});
    QElapsedTimer t;
    t.start();
    while (!catches(second.processId(), SIGTERM) && t.elapsed() < 10000) QThread::msleep(10);
    ASSERT_TRUE(catches(second.processId(), SIGTERM));
    EXPECT_FALSE(second.waitForFinished(300)) << "the box waits";
    ::kill(pid_t(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << "not killed by the signal";
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(first.state(), QProcess::Running) << "the running copy is not disturbed";
}

TEST_F(Tarvex, BadCommandLineIsOneLineAndStatusTwo)
{
    for (const QStringList& args : {QStringList{"--interval", "0"}, QStringList{"--bind", "nowhere"},
                                    QStringList{"--model", "XX"}, QStringList{"--bogus"},
                                    QStringList{"--port", "abc"}}) {
        QProcess& p = start(args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.startsWith("tarvex: ")) << err.toStdString();
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    }
    QProcess& v = start({"--version"});
    ASSERT_TRUE(v.waitForFinished(10000));
    EXPECT_EQ(v.readAllStandardOutput(), "tarvex 2.0.1\n");
}

// ---- under faults: a restarting simulator, no descriptors left ------------------------------------

QString f4simPath() { return QString::fromStdString(suitetest::programPath("f4sim")); }

// CPU seconds a process has used (user and system), from /proc.
double cpuSeconds(qint64 pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos) return -1;
    const QStringList fields = QString::fromStdString(all.substr(close + 2)).split(' ');
    if (fields.size() < 13) return -1;
    return double(fields[11].toLong() + fields[12].toLong()) / double(::sysconf(_SC_CLK_TCK));
}

// What share of a core the process uses over a second. A server that spins uses all of it.
double cpuShareOverASecond(qint64 pid)
{
    const double before = cpuSeconds(pid);
    QElapsedTimer t;
    t.start();
    QThread::msleep(1000);
    return (cpuSeconds(pid) - before) / (double(t.elapsed()) / 1000.0);
}

// Waits until the server answers `request` on `s` with a reply that holds `text`.
bool eventuallyReplies(QTcpSocket& s, const std::string& text, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (askReply(s).find(text) != std::string::npos) return true;
        QThread::msleep(10);
    }
    return false;
}

// The stand-in stops (its area removed) and starts again: the values stay frozen and active in
// between, and the new area's values come within a few ticks; the old area is let go.
TEST_F(Tarvex, RestartedSimulatorIsFollowed)
{
    QProcess& server = start(serverArgs());
    const quint16 port = listeningPort(server);
    ASSERT_NE(port, 0);
    const auto simulator = [&](const char* kias) -> QProcess& {
        auto p = std::make_unique<QProcess>();
        p->start(f4simPath(), {"set", "--area", QString::fromStdString(area), QString("KIAS=") + kias});
        EXPECT_TRUE(p->waitForStarted(5000)) << p->errorString().toStdString();
        return processes.add(std::move(p));
    };
    QTcpSocket s;
    s.connectToHost("127.0.0.1", port);
    ASSERT_TRUE(s.waitForConnected(5000));

    QProcess& first = simulator("111.5");
    ASSERT_TRUE(eventuallyReplies(s, "\r111.5\r"));
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(5000));
    struct stat st {};
    ASSERT_NE(::stat(("/dev/shm/" + area).c_str(), &st), 0) << "the stand-in removed its area";
    for (int i = 0; i < 10; ++i) {
        QThread::msleep(10);  // two ticks
        EXPECT_EQ(ask(s, "X", 2), std::string("\xff\xff", 2));
        EXPECT_NE(askReply(s).find("\r111.5\r"), std::string::npos) << "frozen values in between";
    }

    QProcess& second = simulator("222.25");
    EXPECT_TRUE(eventuallyReplies(s, "\r222.25\r")) << "the new area is followed";
    std::ifstream maps("/proc/" + std::to_string(server.processId()) + "/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    EXPECT_EQ(mapped.find("/dev/shm/" + area + " (deleted)"), std::string::npos) << "the old area is still held";
    ::kill(pid_t(second.processId()), SIGTERM);
    second.waitForFinished(5000);
    ::kill(pid_t(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitCode(), 0);
}

// The area shrinks below the layout and comes back whole, seven times: each time one refresh error
// is told, and a whole copy follows, so the server runs on past the fifth.
TEST_F(Tarvex, RefreshErrorsThatEachRecoverNeverEndTheServer)
{
    const std::string object = "/" + area;
    const int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1948), 0);
    QProcess& server = start(serverArgs());
    const quint16 port = listeningPort(server);
    ASSERT_NE(port, 0);
    QTcpSocket s;
    s.connectToHost("127.0.0.1", port);
    ASSERT_TRUE(s.waitForConnected(5000));
    QByteArray err;
    for (int cycle = 1; cycle <= 7; ++cycle) {
        // A whole area with its own KIAS, and a reply that carries it: a whole copy was made.
        ASSERT_EQ(::ftruncate(fd, 1948), 0);
        fd::FlightData record;
        record.KIAS = 100.5f + float(cycle);
        std::vector<std::uint8_t> bytes(1948, 0);
        fd::encodeArea(record, fd::MemoryModel::OF, bytes);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), 1948);
        const std::string kias = "\r" + std::to_string(100 + cycle) + ".5\r";
        ASSERT_TRUE(eventuallyReplies(s, kias)) << "cycle " << cycle;
        // Then too short: one error on stderr.
        ASSERT_EQ(::ftruncate(fd, 100), 0);
        QElapsedTimer t;
        t.start();
        while (err.count("Has Occurred In Tarvex") < cycle && t.elapsed() < 10000) {
            server.waitForReadyRead(50);
            err += server.readAllStandardError();
        }
        ASSERT_EQ(err.count("Has Occurred In Tarvex"), cycle) << err.toStdString();
        ASSERT_EQ(server.state(), QProcess::Running) << "ended after error " << cycle;
    }
    ::close(fd);
    ::kill(pid_t(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitCode(), 0);
}

// Under a limit of 64 descriptors, far more clients than fit: with the area absent the attach
// still happens when it appears, with the area present the server goes on; in both it does not
// spin, tells the shortage once, serves the clients it has, and new ones once descriptors free.
TEST_F(Tarvex, RunningOutOfDescriptorsNeitherStopsNorSpinsTheServer)
{
    for (const bool areaFirst : {false, true}) {
        SCOPED_TRACE(areaFirst ? "area present" : "area absent");
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        p->setProcessEnvironment(env);
        p->setChildProcessModifier([] {
            const rlimit rl{64, 64};
            ::setrlimit(RLIMIT_NOFILE, &rl);
        });
        platform::AreaError error;
        std::unique_ptr<platform::WritableArea> writable;
        fd::FlightData written;
        written.KIAS = 345.5f;
        const auto simulatorStarts = [&] {
            writable = platform::createPosixArea(area, fd::kMaxAreaSize, error);
            ASSERT_TRUE(writable) << error.description;
            ASSERT_TRUE(fd::encodeArea(written, fd::MemoryModel::OF, writable->bytes()));
        };
        if (areaFirst) simulatorStarts();
        p->start(tarvexPath(), serverArgs());
        ASSERT_TRUE(p->waitForStarted(5000));
        QProcess& server = processes.add(std::move(p));
        const quint16 port = listeningPort(server);
        ASSERT_NE(port, 0);

        QTcpSocket served;
        served.connectToHost("127.0.0.1", port);
        ASSERT_TRUE(served.waitForConnected(5000));
        if (areaFirst) {
            ASSERT_TRUE(eventuallyReplies(served, "\r345.5\r"));
        }
        std::vector<int> flood;
        for (int i = 0; i < 100; ++i)
            if (const int fd = suitetest::connectLoopback(port); fd >= 0) flood.push_back(fd);
        QThread::msleep(200);
        ASSERT_EQ(server.state(), QProcess::Running);
        EXPECT_LT(cpuShareOverASecond(server.processId()), 0.5) << "the server spins";
        EXPECT_EQ(ask(served, "X", 2), std::string(areaFirst ? "\xff\xff" : "\0\0", 2));

        if (!areaFirst) {
            simulatorStarts();
            EXPECT_TRUE(eventuallyReplies(served, "\r345.5\r")) << "attached although clients hold the descriptors";
        }
        for (int fd : flood) ::close(fd);
        QThread::msleep(200);
        QTcpSocket later;
        later.connectToHost("127.0.0.1", port);
        ASSERT_TRUE(later.waitForConnected(5000));
        EXPECT_NE(askReply(later).find("\r345.5\r"), std::string::npos) << "a new client is served";

        ::kill(pid_t(server.processId()), SIGTERM);
        ASSERT_TRUE(server.waitForFinished(10000));
        EXPECT_EQ(server.exitCode(), 0);
        const QString err = QString::fromLocal8Bit(server.readAllStandardError());
        EXPECT_EQ(err.count("new connections are closed at once"), 1) << err.toStdString();
        writable.reset();
    }
}

}  // namespace
