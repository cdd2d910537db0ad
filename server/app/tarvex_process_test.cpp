// The tarvex program itself: headless, on loopback, with a private area, port and runtime directory.
#include "flightdata/reply.h"
#include "platform/shared_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "testing/paths.h"
#include "testing/qt_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tarvexPath() { return QString::fromStdString(suitetest::programPath("tarvex")); }

std::string uniqueAreaName()
{
    static std::atomic<int> n{0};
    return "TarvexTest_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
}

struct Tarvex : ::testing::Test {
    static void SetUpTestSuite() { suitetest::ensureApplication(); }

    QTemporaryDir runtime;
    std::string area = uniqueAreaName();
    std::vector<std::unique_ptr<QProcess>> processes;

    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        ::chmod(runtime.path().toLocal8Bit().constData(), 0700);
    }
    void TearDown() override
    {
        for (auto& p : processes)
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(p->processId()), SIGKILL);
                p->waitForFinished(5000);
            }
        platform::removePosixArea(area);
    }
    QProcess& start(const QStringList& args, bool display = true)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        if (!display) {
            env.remove("QT_QPA_PLATFORM");
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
        }
        p->setProcessEnvironment(env);
        p->start(tarvexPath(), args);
        EXPECT_TRUE(p->waitForStarted(5000));
        processes.push_back(std::move(p));
        return *processes.back();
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

// Sends a data request and reads one whole reply, however long it is.
std::string askReply(QTcpSocket& s)
{
    s.write("Y");
    s.flush();
    std::string got;
    fd::SplitReply split;
    QElapsedTimer t;
    t.start();
    while (fd::splitReply(got, split) != fd::SplitStatus::Complete && t.elapsed() < 5000)
        if (s.waitForReadyRead(100)) got += s.readAll().toStdString();
    return got;
}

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

TEST_F(Tarvex, BadCommandLineIsOneLineAndStatusTwo)
{
    for (const QStringList& args : {QStringList{"--interval", "0"}, QStringList{"--bind", "nowhere"},
                                    QStringList{"--model", "XX"}, QStringList{"--bogus"}}) {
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

}  // namespace
