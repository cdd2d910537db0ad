// f4bridge.exe end to end under Wine: a Windows writer publishes known frames in a named mapping,
// the bridge copies them into a Linux area, and the real tarvex serves them to tarvex-probe.
#include "bridge/testing/test_frames.h"
#include "flightdata/memory_model.h"
#include "testing/unique_name.h"
#include "testing/line_program.h"
#include "testing/paths.h"
#include "testing/qt_app.h"
#include "tools/probe.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using bridge::testing::testFrame;

constexpr int kPatience = 20000;  // ms; a guard against hanging, not a speed check

QString envText(const char* name) { return qEnvironmentVariable(name); }
using suitetest::program;

using Program = suitetest::LineProgram;

std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> head(const std::vector<std::uint8_t>& bytes, std::size_t n)
{
    return {bytes.begin(), bytes.begin() + std::min(n, bytes.size())};
}

// Waits until the file starts with `expected`; returns what it held last.
std::vector<std::uint8_t> awaitBytes(const std::string& path, const std::vector<std::uint8_t>& expected)
{
    QElapsedTimer t;
    t.start();
    std::vector<std::uint8_t> now;
    do {
        now = fileBytes(path);
        if (head(now, expected.size()) == expected) break;
        QThread::msleep(5);
    } while (t.elapsed() < kPatience);
    return now;
}

class BridgeUnderWine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (envText("SUITE_WINE").isEmpty())
            GTEST_SKIP() << "Wine was not found when the build was configured (scripts/deps.sh installs it)";
        if (envText("SUITE_F4BRIDGE").isEmpty())
            GTEST_SKIP() << "no mingw-w64 cross compiler, so no f4bridge.exe (scripts/deps.sh installs it)";
        ASSERT_TRUE(QFile::exists(bridgeExe())) << bridgeExe().toStdString();
        ASSERT_TRUE(QFile::exists(writerExe())) << writerExe().toStdString();
        name = suitetest::uniqueName("BridgeTest");
        targetPath = "/dev/shm/" + name;
        ::unlink(targetPath.c_str());
    }
    void TearDown() override
    {
        if (!targetPath.empty()) ::unlink(targetPath.c_str());
    }
    static QString bridgeExe() { return envText("SUITE_F4BRIDGE"); }
    static QString writerExe() { return program("f4bridge-test-writer.exe"); }
    QString qname() const { return QString::fromStdString(name); }
    std::string windowsTarget() const { return "Z:\\dev\\shm\\" + name; }

    std::string name;
    std::string targetPath;
};

// What tarvex-probe --all prints for frame n: every field the reply carries, as decoded from the
// frame's bytes, the area attached.
std::string expectedProbe(std::uint32_t n)
{
    fd::FlightData r;
    EXPECT_FALSE(fd::decodeArea(testFrame(fd::MemoryModel::OF, n, fd::modelInfo(fd::MemoryModel::OF).areaSize),
                                fd::MemoryModel::OF, r));
    std::string out = "active: yes\n";
    for (const fd::FieldDescriptor* f : probe::parseCommandLine({"--all"}).options.fields)
        for (const std::string& line : probe::formatFieldLines(*f, r, true)) out += line + "\n";
    return out + "\n";
}

TEST_F(BridgeUnderWine, WriterBridgeTarvexProbeEndToEnd)
{
    suitetest::ensureApplication();
    constexpr auto OF = fd::MemoryModel::OF;
    const std::size_t size = fd::modelInfo(OF).areaSize;

    Program bridge;
    bridge.startWindows(bridgeExe(), {"--source", qname(), "--target", QString::fromStdString(targetPath),
                                      "--model", "OF", "--interval", "10"});
    EXPECT_EQ(bridge.line(), "f4bridge: waiting for " + name);
    // The target exists from the start, empty: to tarvex, an area that is not there yet.
    struct stat st {};
    ASSERT_EQ(::stat(targetPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);

    Program writer;
    writer.startWindows(writerExe(), {qname(), QString::number(size)});
    ASSERT_EQ(writer.line(), "created");
    EXPECT_EQ(bridge.line(), "f4bridge: attached to " + name + ": copying 1948 bytes every 10 ms to " + windowsTarget());
    ASSERT_EQ(writer.ask("frame OF 1"), "wrote 1");
    EXPECT_EQ(awaitBytes(targetPath, testFrame(OF, 1, size)), testFrame(OF, 1, size));

    QTemporaryDir runtime;
    ::chmod(runtime.path().toLocal8Bit().constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    Program tarvex(env);
    tarvex.start(program("tarvex"), {"--headless", "--listen", "--port", "0", "--bind", "127.0.0.1", "--interval", "5",
                                 "--area", qname()});
    const auto m = QRegularExpression("Listening on 127\\.0\\.0\\.1:(\\d+)").match(QString::fromStdString(tarvex.line()));
    ASSERT_TRUE(m.hasMatch());
    const QString server = "127.0.0.1:" + m.captured(1);
    const auto probeUntil = [&](const std::string& expected) {
        QElapsedTimer t;
        t.start();
        std::string out;
        do {
            Program probe;
            probe.start(program("tarvex-probe"), {server, "--all"});
            probe.wait();
            out = probe.output().toStdString();
        } while (out != expected && t.elapsed() < kPatience);
        return out;
    };
    EXPECT_EQ(probeUntil(expectedProbe(1)), expectedProbe(1));

    ASSERT_EQ(writer.ask("frame OF 2"), "wrote 2");
    EXPECT_EQ(probeUntil(expectedProbe(2)), expectedProbe(2));
    EXPECT_EQ(fileBytes(targetPath), testFrame(OF, 2, size));

    // The simulator ends: the bridge says so once and the last frame stays, as an area would.
    ASSERT_EQ(writer.ask("close"), "closed");
    EXPECT_EQ(bridge.line(), "f4bridge: " + name + " went away; " + windowsTarget() + " keeps its last frame; waiting for " + name);
    QThread::msleep(100);  // ten bridge ticks
    EXPECT_EQ(fileBytes(targetPath), testFrame(OF, 2, size));
    EXPECT_EQ(probeUntil(expectedProbe(2)), expectedProbe(2));

    // It starts again: a fresh, empty mapping is copied at once, then its frames.
    ASSERT_EQ(writer.ask("create"), "created");
    EXPECT_EQ(bridge.line(), "f4bridge: attached to " + name + ": copying 1948 bytes every 10 ms to " + windowsTarget());
    EXPECT_EQ(awaitBytes(targetPath, std::vector<std::uint8_t>(size, 0)), std::vector<std::uint8_t>(size, 0));
    ASSERT_EQ(writer.ask("frame OF 3"), "wrote 3");
    EXPECT_EQ(probeUntil(expectedProbe(3)), expectedProbe(3));

    // Ctrl-C ends the bridge cleanly; the target keeps the frame.
    bridge.signal(SIGINT);
    EXPECT_EQ(bridge.line(), "f4bridge: stopped");
    EXPECT_EQ(bridge.wait(), 0);
    EXPECT_EQ(bridge.errors(), "");
    EXPECT_EQ(fileBytes(targetPath), testFrame(OF, 3, size));

    writer.send("quit");
    EXPECT_EQ(writer.wait(), 0);
    tarvex.signal(SIGTERM);
    EXPECT_EQ(tarvex.wait(), 0);
}

TEST_F(BridgeUnderWine, ASimulatorThatRestartsBetweenTwoLooksIsFollowed)
{
    suitetest::ensureApplication();
    constexpr auto OF = fd::MemoryModel::OF;
    const std::size_t size = fd::modelInfo(OF).areaSize;
    Program writer;
    writer.startWindows(writerExe(), {qname(), QString::number(size)});
    ASSERT_EQ(writer.line(), "created");
    Program bridge;
    bridge.startWindows(bridgeExe(), {"--source", qname(), "--target", QString::fromStdString(targetPath),
                                      "--model", "OF"});
    EXPECT_EQ(bridge.line(), "f4bridge: waiting for " + name);
    EXPECT_EQ(bridge.line(), "f4bridge: attached to " + name + ": copying 1948 bytes every 10 ms to " + windowsTarget());
    ASSERT_EQ(writer.ask("frame OF 1"), "wrote 1");
    ASSERT_EQ(awaitBytes(targetPath, testFrame(OF, 1, size)), testFrame(OF, 1, size));

    // Closed, made again and written in one burst, well within one look (about 100 ms): the bridge's
    // view keeps the old mapping's last frame readable, and the name stands for the new one.
    for (std::uint32_t n : {2u, 4u}) {
        SCOPED_TRACE(n);
        writer.send("close");
        writer.send("create");
        writer.send("frame OF " + std::to_string(n));
        ASSERT_EQ(writer.line(), "closed");
        ASSERT_EQ(writer.line(), "created");
        ASSERT_EQ(writer.line(), "wrote " + std::to_string(n));
        ASSERT_EQ(writer.ask("frame OF " + std::to_string(n + 1)), "wrote " + std::to_string(n + 1));
        EXPECT_EQ(awaitBytes(targetPath, testFrame(OF, n + 1, size)), testFrame(OF, n + 1, size));
    }

    bridge.signal(SIGINT);
    EXPECT_EQ(bridge.wait(), 0);
    EXPECT_EQ(bridge.errors(), "");
    writer.send("quit");
    EXPECT_EQ(writer.wait(), 0);
}

TEST_F(BridgeUnderWine, WaitsQuietlyAndLeavesNoEmptyTargetBehind)
{
    suitetest::ensureApplication();
    Program bridge;
    bridge.startWindows(bridgeExe(), {"--source", qname(), "--target", QString::fromStdString(targetPath),
                                      "--interval", "1"});
    EXPECT_EQ(bridge.line(), "f4bridge: waiting for " + name);
    struct stat st {};
    EXPECT_EQ(::stat(targetPath.c_str(), &st), 0);  // made at start, so that a bad target shows at once
    QThread::msleep(300);
    bridge.signal(SIGINT);
    EXPECT_EQ(bridge.wait(), 0);
    EXPECT_EQ(bridge.output().remove('\r').toStdString(), "f4bridge: stopped\n");  // nothing in between
    EXPECT_EQ(bridge.errors(), "");
    EXPECT_NE(::stat(targetPath.c_str(), &st), 0);

    // A target that was there before is left as it was.
    { std::ofstream(targetPath) << "kept"; }
    Program again;
    again.startWindows(bridgeExe(), {"--source", qname(), "--target", QString::fromStdString(targetPath)});
    EXPECT_EQ(again.line(), "f4bridge: waiting for " + name);
    again.signal(SIGINT);
    EXPECT_EQ(again.wait(), 0);
    EXPECT_EQ(fileBytes(targetPath), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
}

TEST_F(BridgeUnderWine, CopiesTheModelsLayoutOrTheWholeMapping)
{
    suitetest::ensureApplication();
    struct Case {
        const char* model;  // nullptr: no --model
        std::size_t mappingSize;
        std::size_t copied;
    };
    // A mapping is known to Windows by its pages: without a model the whole 4096-byte page is copied,
    // and one shorter than the model's layout within its page is not told apart: the page's tail is
    // copied as the zeros it reads as.
    for (const Case c : {Case{"BMS2", 1320, 1320}, Case{"AF", 4000, 1948}, Case{nullptr, 1948, 4096},
                         Case{"OF", 1320, 1948}}) {
        SCOPED_TRACE(c.model ? c.model : "whole mapping");
        ::unlink(targetPath.c_str());
        const auto model = c.model ? *fd::modelFromCode(c.model) : fd::MemoryModel::OF;
        Program writer;
        writer.startWindows(writerExe(), {qname(), QString::number(c.mappingSize)});
        ASSERT_EQ(writer.line(), "created");
        ASSERT_EQ(writer.ask(std::string("frame ") + (c.model ? c.model : "OF") + " 5"), "wrote 5");

        QStringList args{"--source", qname(), "--target", QString::fromStdString(windowsTarget())};
        if (c.model) args << "--model" << c.model;
        Program bridge;
        bridge.startWindows(bridgeExe(), args);
        EXPECT_EQ(bridge.line(), "f4bridge: waiting for " + name);
        EXPECT_EQ(bridge.line(), "f4bridge: attached to " + name + ": copying " + std::to_string(c.copied) +
                                     " bytes every 10 ms to " + windowsTarget());
        std::vector<std::uint8_t> expected = testFrame(model, 5, c.mappingSize);
        expected.resize(c.copied, 0);  // the rest of the page reads as zeros
        EXPECT_EQ(awaitBytes(targetPath, expected), expected);
        bridge.signal(SIGINT);
        EXPECT_EQ(bridge.wait(), 0);
        writer.send("quit");
        EXPECT_EQ(writer.wait(), 0);
    }
}

TEST_F(BridgeUnderWine, CommandLine)
{
    suitetest::ensureApplication();
    struct Case {
        QStringList args;
        int status;
        std::string out;  // the first line of stdout
        std::string err;  // all of stderr
    };
    const std::string missing = "Z:\\nonexistent_" + name + "\\area";
    for (const Case& c : std::initializer_list<Case>{
             {{"--version"}, 0, "f4bridge 2.0.1", ""},
             {{"--help"}, 0, "Usage: f4bridge [OPTION]...", ""},
             {{"--interval", "0"}, 2, "", "f4bridge: --interval: \"0\" is not a whole number of ms from 1 to 500\n"},
             {{"--model", "XY"}, 2, "", "f4bridge: --model: \"XY\" is not one of OF, BMS2, AF\n"},
             {{"--bogus"}, 2, "", "f4bridge: unknown option \"--bogus\" (see --help)\n"},
             {{"--target", QString::fromStdString(missing)}, 2, "",
              "f4bridge: cannot create " + missing + ": "}}) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        Program p;
        p.startWindows(bridgeExe(), c.args);
        EXPECT_EQ(p.wait(), c.status);
        const std::string out = p.output().toStdString();
        EXPECT_EQ(out.substr(0, out.find_first_of("\r\n")), c.out);
        const std::string err = p.errors().remove('\r').toStdString();
        EXPECT_EQ(err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.err.empty() ? 0 : 1);
    }
}

}  // namespace
