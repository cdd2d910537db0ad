/*
 * Checks the probe at two levels: the parser and the formatters are called in-process, and the
 * built programs are run as child processes. The live test fills a shared memory area with known
 * values, starts the server on it, takes the port from the server's first line and aims the probe
 * there. Its steps build on each other, as one server answers single, repeated and full reads
 * until it is terminated and the probe must fail to connect. A listener in the test process then
 * plays a server that stays silent.
 */
#include "tools/probe.h"

#include "flightdata/memory_model.h"
#include "platform/shared_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include "testing/unique_name.h"
#include "testing/paths.h"
#include "testing/qt_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(ProbeOptions, FieldsTargetAndErrors)
{
    const auto p = probe::parseCommandLine({"localhost:4242", "--fields", "KIAS,DEDLines,Tarvexy", "--watch",
                                            "--interval", "50", "--count", "3"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.host, "localhost");
    EXPECT_EQ(p.options.port, "4242");
    ASSERT_EQ(p.options.fields.size(), 3u);
    EXPECT_EQ(p.options.fields[1]->name, "DEDLines");
    EXPECT_TRUE(p.options.watch);
    EXPECT_EQ(p.options.count, 3);
    // --all selects two fewer than the table holds, since a field that the reply does not carry,
    // such as FalconVersion, cannot be chosen.
    EXPECT_EQ(probe::parseCommandLine({"--all"}).options.fields.size(), fd::kFieldCount - 2);
    EXPECT_EQ(probe::parseCommandLine({}).options.fields.size(), 10u);
    EXPECT_TRUE(probe::parseCommandLine({"--version"}).options.version);
    // Names in any letter case, as a person types them.
    const auto anyCase = probe::parseCommandLine({"--fields", "kias,LIGHTBITS,dedLines"});
    ASSERT_EQ(anyCase.error, "");
    ASSERT_EQ(anyCase.options.fields.size(), 3u);
    EXPECT_EQ(anyCase.options.fields[0]->name, "KIAS");
    EXPECT_EQ(anyCase.options.fields[1]->name, "LightBits");
    EXPECT_EQ(anyCase.options.fields[2]->name, "DEDLines");
    EXPECT_TRUE(probe::parseCommandLine({"--list"}).options.list);

    // Whole messages are compared. A trailing comma counts as one more, empty name, and
    // FalconVersion gets its own text because the field exists but is absent from the TCP reply.
    for (auto [args, error] : std::initializer_list<std::pair<std::vector<std::string>, const char*>>{
             {{"--fields", "KIAS,Nope"}, "--fields: no field \"Nope\" (--list shows them)"},
             {{"--fields", "KIAS,"}, "--fields: no field \"\" (--list shows them)"},
             {{"--fields", "falconversion"}, "--fields: FalconVersion is not sent over TCP"},
             {{"host:0"}, "\"host:0\" is not HOST:PORT with a port from 1 to 65535"},
             {{"--all", "--fields", "KIAS"}, "--all and --fields exclude each other"},
             {{"--interval", "0"}, "--interval: \"0\" is not a whole number of ms from 1 to 3600000"},
             {{"--bogus"}, "unknown option \"--bogus\" (see --help)"}})
        EXPECT_EQ(probe::parseCommandLine(args).error, error);
}

// The probe's values come only as the next argument: "--interval=5" is no option of it.
TEST(ProbeOptions, EachRefusalInItsOwnWords)
{
    // Limits are tried one step outside: 3600001 for --timeout, 0 and 1000000001 for --count. The
    // first argument is printed on a mismatch to show which case failed.
    for (auto [args, error] : std::initializer_list<std::pair<std::vector<std::string>, const char*>>{
             {{"--interval=5"}, "unknown option \"--interval=5\" (see --help)"},
             {{"--timeout", "3600001"}, "--timeout: \"3600001\" is not a whole number of ms from 1 to 3600000"},
             {{"--watch=1"}, "unknown option \"--watch=1\" (see --help)"},
             {{"--count", "0"}, "--count: \"0\" is not a whole number from 1"},
             {{"--timeout"}, "--timeout needs a value"},
             {{"--count", "1000000001"}, "--count: \"1000000001\" is not a whole number from 1"},
             {{":5"}, "\":5\" is not HOST:PORT with a port from 1 to 65535"},
             {{"a:1", "b:2"}, "one HOST:PORT only, not also \"b:2\""},
             {{"--fields"}, "--fields needs a value"},
             {{"--dbus", "a:1"}, "--dbus and HOST:PORT exclude each other"}})
        EXPECT_EQ(probe::parseCommandLine(args).error, error) << args.front();
    // The accepted side: a host without a colon keeps the default port 1001, and 3600000 is the
    // largest timeout, one less than the value refused above.
    const auto plain = probe::parseCommandLine({"somehost", "-h", "--timeout", "3600000"});
    EXPECT_EQ(plain.error, "");
    EXPECT_EQ(plain.options.host, "somehost");
    EXPECT_EQ(plain.options.port, "1001");
    EXPECT_TRUE(plain.options.help);
    EXPECT_EQ(plain.options.timeoutMs, 3600000);
}

TEST(ProbeOptions, FieldTexts)
{
    fd::FlightData r;
    r.KIAS = 0.25f;
    // Written as a subtraction because 2147483648 does not fit an int. Only the top bit is set, so
    // the same value reads -2147483648 in wire form and 0x80000000 in hex.
    r.LightBits = -2147483647 - 1;
    // The explicit length 4 keeps the NUL and the backslash; without it the text would end after
    // the quote. Spaces pad the rest, 130 - 4 = 126 characters.
    r.DEDLines.assign(std::string("A\"\0\\", 4), ' ');
    EXPECT_EQ(probe::formatField(*fd::findField("KIAS"), r, false), "KIAS=0.25");
    EXPECT_EQ(probe::formatField(*fd::findField("LightBits"), r, false), "LightBits=-2147483648");
    EXPECT_EQ(probe::formatField(*fd::findField("Tarvexy"), r, true), "Tarvexy=True");
    // Quote and backslash get a backslash in front and the NUL becomes \x00, so the four stored
    // characters print as nine.
    EXPECT_EQ(probe::formatField(*fd::findField("DEDLines"), r, false),
              "DEDLines=\"A\\\"\\x00\\\\" + std::string(126, ' ') + "\"");

    // As printed: bit words in hex, display texts line by line.
    r.HSIBits = 0x1234;
    using Lines = std::vector<std::string>;
    EXPECT_EQ(probe::formatFieldLines(*fd::findField("LightBits"), r, false), Lines{"LightBits=0x80000000"});
    EXPECT_EQ(probe::formatFieldLines(*fd::findField("HSIBits"), r, false), Lines{"HSIBits=0x00001234"});
    EXPECT_EQ(probe::formatFieldLines(*fd::findField("KIAS"), r, false), Lines{"KIAS=0.25"});
    r.DEDLines.assign("STPT 8" + std::string(20, ' ') + "LINE 2", ' ');
    const Lines ded = probe::formatFieldLines(*fd::findField("DEDLines"), r, false);
    ASSERT_EQ(ded.size(), 5u);
    EXPECT_EQ(ded[0], "DEDLines[0]=\"STPT 8" + std::string(20, ' ') + "\"");
    EXPECT_EQ(ded[1], "DEDLines[1]=\"LINE 2" + std::string(20, ' ') + "\"");
    EXPECT_EQ(ded[4], "DEDLines[4]=\"" + std::string(26, ' ') + "\"");

    const std::string list = probe::listText();
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), long(fd::kFieldCount - 2)) << "every field the reply carries";
    EXPECT_NE(list.find("\nLightBits Long (bits, shown in hex)\n"), std::string::npos) << list;
    EXPECT_NE(list.find("\nDEDLines Text130\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("FalconVersion"), std::string::npos);
}

using suitetest::program;

struct RunResult {
    int status;
    QString out, err;
};

// Blocks until the probe ends, for at most 10 seconds, and runs no event loop meanwhile. That
// suits a server in another process; the silent listener below lives in this one, so that case
// starts its probe itself.
RunResult run(const QStringList& args)
{
    QProcess p;
    p.start(program("tarvex-probe"), args);
    p.waitForFinished(10000);
    return {p.exitCode(), QString::fromLatin1(p.readAllStandardOutput()), QString::fromLatin1(p.readAllStandardError())};
}

TEST(Probe, ReadsALiveServer)
{
    suitetest::ensureApplication();
    QTemporaryDir runtime;
    ::chmod(runtime.path().toLocal8Bit().constData(), 0700);
    const std::string area = suitetest::uniqueName("ProbeTest");
    platform::AreaError error;
    auto writable = platform::createPosixArea(area, fd::kMaxAreaSize, error);
    ASSERT_TRUE(writable) << error.description;
    fd::FlightData written;
    written.KIAS = 287.25f;
    written.LightBits = 0x1234;
    fd::encodeArea(written, fd::MemoryModel::OF, writable->bytes());

    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    server.setProcessEnvironment(env);
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the real number is
    // parsed from the line the server prints.
    server.start(program("tarvex"), {"--headless", "--listen", "--port", "0", "--bind", "127.0.0.1", "--interval",
                                 "5", "--area", QString::fromStdString(area)});
    ASSERT_TRUE(server.waitForStarted(5000));
    // readLine() does not wait for data, so the output has to have arrived first.
    ASSERT_TRUE(server.waitForReadyRead(10000));
    const auto m = QRegularExpression("Listening on 127\\.0\\.0\\.1:(\\d+)").match(server.readLine());
    ASSERT_TRUE(m.hasMatch());
    const QString target = "127.0.0.1:" + m.captured(1);

    const QString expected = "active: yes\nKIAS=287.25\nLightBits=0x00001234\nTarvexy=True\n\n";
    RunResult r;
    QElapsedTimer t;
    t.start();
    // The server may announce its port before it has read the area, so early answers can differ.
    // The probe is run again until the text matches or 5 seconds pass.
    do {
        r = run({target, "--fields", "KIAS,LightBits,Tarvexy"});
    } while (r.out != expected && t.elapsed() < 5000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);

    r = run({target, "--watch", "--interval", "10", "--count", "3", "--fields", "KIAS"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "active: yes\nKIAS=287.25\n\nactive: yes\nKIAS=287.25\n\nactive: yes\nKIAS=287.25\n\n");
    // Every field, the four display texts as five lines each.
    EXPECT_EQ(run({target, "--all"}).out.count('\n'), int(fd::kFieldCount - 2) + 4 * 4 + 2);

    // Output lost to a full disk is no success.
    QProcess full;
    // Writes to /dev/full fail with ENOSPC. The short output sits in the stdio buffer until
    // print() flushes it, so this checks that the flush result reaches the exit code.
    full.setStandardOutputFile("/dev/full");
    full.start(program("tarvex-probe"), {target, "--fields", "KIAS"});
    ASSERT_TRUE(full.waitForFinished(10000));
    EXPECT_EQ(full.exitCode(), 1);
    EXPECT_EQ(full.readAllStandardError(), "tarvex-probe: cannot write the output: No space left on device\n");

    ::kill(pid_t(server.processId()), SIGTERM);
    // The server has to be gone before the next run, or that probe could still connect.
    ASSERT_TRUE(server.waitForFinished(10000));
    r = run({target, "--timeout", "500"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("tarvex-probe: cannot connect to 127.0.0.1:")) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1);
    EXPECT_EQ(run({"--fields", "Nope"}).status, 2);

    // A server that takes the connection and never answers: the timeout names where it asked.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QProcess stuck;
    stuck.start(program("tarvex-probe"), {"127.0.0.1:" + QString::number(silent.serverPort()), "--timeout", "300"});
    ASSERT_TRUE(stuck.waitForStarted(5000));
    QElapsedTimer waited;
    waited.start();
    // Waits in slices of 20 ms and handles this process's events in between. With a timeout of 300
    // ms the probe should end long before the 10 second limit.
    while (stuck.state() != QProcess::NotRunning && waited.elapsed() < 10000) {
        QCoreApplication::processEvents();  // the server accepts
        stuck.waitForFinished(20);
    }
    EXPECT_EQ(stuck.exitCode(), 1);
    EXPECT_EQ(stuck.readAllStandardError().toStdString(),
              "tarvex-probe: no answer from 127.0.0.1:" + std::to_string(silent.serverPort()) + " within 300 ms\n");
}

}  // namespace
