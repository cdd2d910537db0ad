// Runs the built mondrel headless in a private folder with a private runtime directory: the
// example configuration with virtual boards, the grid dump read back, the second copy refused, the
// signals, start-up failures and bad command lines.
#include "station/testing/station_notes.h"
#include "testing/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// What a station with no --devices says when no Phidgets library is installed (none is, here).
const QString kNoBoards =
    QStringLiteral("mondrel: no Phidgets library is installed (libphidget22.so.0 or libphidget21.so.0); no boards will be driven\n");

const QString kBoards = QStringLiteral(
    "PhidgetLED@101,PhidgetInterfaceKit@102,PhidgetTextLED@201,PhidgetTextLCD@301,PhidgetServo:4@401,"
    "PhidgetServo:1@501");

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;    // without the station's notes
    QByteArray notes;  // the station's notes on its connection, one per line
};

class Mondrel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("runtime")));
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString runtime() const { return m_dir.filePath(QStringLiteral("runtime")); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    static QString example() { return QString::fromStdString(suitetest::sourcePath("examples/Mondrel.cfg")); }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Without `display`, no platform is named and no display is set but `xDisplay`, if given.
    void start(QProcess& p, const QStringList& args, bool display = true, const QString& xDisplay = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        if (!display) {
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            if (!xDisplay.isEmpty()) env.insert(QStringLiteral("DISPLAY"), xDisplay);
        }
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(QString::fromStdString(suitetest::programPath("mondrel")), args);
        ASSERT_TRUE(p.waitForStarted(10000));
    }

    static Outcome finish(QProcess& p)
    {
        Outcome r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "mondrel did not end";
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        const suitetest::SplitStderr err = suitetest::splitStationNotes(p.readAllStandardError());
        r.err = err.rest;
        r.notes = err.notes;
        return r;
    }

    Outcome run(const QStringList& args, bool display = true, const QString& xDisplay = {})
    {
        QProcess p;
        start(p, args, display, xDisplay);
        return finish(p);
    }

    // The lock file exists from the moment a copy holds it until it ends.
    bool waitForLock(QProcess& p)
    {
        const QString lock = QDir(runtime()).filePath(QStringLiteral("mondrel.lock"));
        for (int i = 0; i < 1000 && p.state() == QProcess::Running; ++i) {
            if (QFile::exists(lock)) return true;
            QThread::msleep(10);
        }
        return false;
    }

    QJsonArray grids(const QString& name)
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(read(name), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return doc.object().value(QStringLiteral("grids")).toArray();
    }

    static QJsonArray row(const QJsonObject& grid, int r)
    {
        return grid.value(QStringLiteral("rows")).toArray().at(r).toArray();
    }
    static QStringList texts(const QJsonArray& row)
    {
        QStringList out;
        for (const QJsonValue& v : row) out << v.toString();
        return out;
    }

    QTemporaryDir m_dir;
};

TEST_F(Mondrel, HeadlessRunOfTheExampleBuildsEveryGridAndListsTheBoards)
{
    const Outcome r = run({"--headless", "--config", example(), "--devices", kBoards, "--duration", "1",
                           "--grid-dump", "g.json", "--device-log", "d.log"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    const QJsonArray all = grids(QStringLiteral("g.json"));
    ASSERT_EQ(all.size(), 13);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(all.at(i).toObject().value(QStringLiteral("index")).toInt(), i);

    const QJsonObject led1 = all.at(0).toObject();
    EXPECT_EQ(led1.value(QStringLiteral("rows")).toArray().size(), 29);  // 28 lamps + the header
    EXPECT_EQ(texts(row(led1, 0)), (QStringList{"Port", "Description", ""}));
    EXPECT_EQ(texts(row(led1, 1)).mid(0, 2), (QStringList{"0", "Eyebrow - Master Caution"}));
    EXPECT_EQ(all.at(1).toObject().value(QStringLiteral("rows")).toArray().size(), 44);
    EXPECT_EQ(all.at(2).toObject().value(QStringLiteral("rows")).toArray().size(), 17);
    // Fixed columns only: the value column is the text displays' to fill.
    EXPECT_EQ(texts(row(all.at(3).toObject(), 1)).mid(0, 3), (QStringList{"0", "Fuel Flow", "FUELFLOW"}));
    EXPECT_EQ(texts(row(all.at(6).toObject(), 0)), (QStringList{"Ln", "Label", "Var", "Value"}));

    // The gauge grid: seven columns, the four motors of P4SERVO-1 on the rows of their gauges.
    const QJsonObject gauges = all.at(7).toObject();
    EXPECT_EQ(texts(row(gauges, 0)),
              (QStringList{"Port", "Description", "Variable", "Value", "Adjusted", "P4S1", "P4S2"}));
    EXPECT_EQ(texts(row(gauges, 1)).value(5), "0");
    EXPECT_EQ(texts(row(gauges, 2)).value(5), "1");
    EXPECT_EQ(texts(row(gauges, 5)).value(5), "2");
    EXPECT_EQ(texts(row(gauges, 6)).value(5), "3");
    EXPECT_EQ(texts(row(gauges, 3)).value(5), "");

    EXPECT_EQ(all.at(8).toObject().value(QStringLiteral("rows")).toArray().size(), 21);
    EXPECT_EQ(texts(row(all.at(9).toObject(), 20)), (QStringList{"20", ""}));
    EXPECT_EQ(texts(row(all.at(10).toObject(), 0)), (QStringList{"PH#", "Description", "Var.", "Value"}));

    // The device list: every board, in the order written, green.
    const QJsonObject list = all.at(4).toObject();
    ASSERT_EQ(list.value(QStringLiteral("rows")).toArray().size(), 7);
    EXPECT_EQ(texts(row(list, 0)), (QStringList{"#", "Phidget", "Version", "Serial#"}));
    const QStringList names{"PhidgetLED", "PhidgetInterfaceKit", "PhidgetTextLED", "PhidgetTextLCD",
                            "PhidgetServo(4)", "PhidgetServo(1)"};
    for (int i = 0; i < names.size(); ++i) EXPECT_EQ(texts(row(list, i + 1)).value(1), names[i]);
    const QJsonArray colours = list.value(QStringLiteral("colours")).toArray();
    ASSERT_EQ(colours.size(), 6);
    for (const QJsonValue& c : colours) {
        EXPECT_EQ(c.toObject().value(QStringLiteral("col")).toInt(), 1);
        EXPECT_EQ(c.toObject().value(QStringLiteral("colour")).toInt(), 65280);
    }

    // The log: the boards attached, then one shutdown line.
    const QByteArray log = read(QStringLiteral("d.log"));
    EXPECT_EQ(log.count("\"op\":\"shutdown\""), 1) << log.toStdString();
    EXPECT_LT(log.indexOf("\"op\":\"attach\""), log.indexOf("\"op\":\"shutdown\""));
    // No lock is left behind.
    EXPECT_FALSE(QFile::exists(QDir(runtime()).filePath(QStringLiteral("mondrel.lock"))));
}

// Test mode from the command line on a headless station with no simulator at all: the lamp of
// the first LED-64 row lights for a second, and the needle of the first gauge row sweeps its
// calibrated range (the example's 0..220) in three seconds.
TEST_F(Mondrel, TestOutputLightsOneLampAndSweepsOneNeedleOnVirtualBoards)
{
    struct Run {
        QString target;
        QString lineOf;  // the log's lines of the tested output
        QString said;
    };
    for (const Run& t : {Run{"LED64-1:1", "\"serial\":101,\"class\":\"PhidgetLED\",\"op\":\"DiscreteLED\",\"index\":0,",
                             "mondrel: test of PLED64-1:1 done"},
                         Run{"GAUGES:1", "\"serial\":401,\"class\":\"PhidgetServo\",\"op\":\"MotorPosition\",\"index\":0,",
                             "mondrel: test of GAUGES:1 done"}}) {
        SCOPED_TRACE(t.target.toStdString());
        const Outcome r = run({"--headless", "--config", example(), "--devices", kBoards, "--duration", "5",
                               "--device-log", "d.log", "--test-output", t.target});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(t.said.toUtf8())) << r.err.toStdString();
        std::vector<std::pair<double, double>> values;  // (t, value) of the tested output
        for (const QByteArray& line : read(QStringLiteral("d.log")).split('\n')) {
            if (!line.contains(t.lineOf.toUtf8())) continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            EXPECT_TRUE(o.value("ok").toBool()) << line.toStdString();
            values.emplace_back(o.value("t").toDouble(), o.value("value").toDouble());
        }
        ASSERT_GE(values.size(), 2u);
        if (t.target.startsWith("LED")) {
            // Lit at the slider's 75, then dark a second later (no poll runs: no simulator).
            ASSERT_EQ(values.size(), 2u);
            EXPECT_EQ(values[0].second, 75);
            EXPECT_EQ(values[1].second, 0);
            // A second, give or take what a loaded machine adds to a timer.
            EXPECT_GE(values[1].first - values[0].first, 0.9);
            EXPECT_LE(values[1].first - values[0].first, 2.0);
        } else {
            // Start-up's 0, then the sweep from 0 to 220, rising, and back to 0 at its end.
            EXPECT_GT(values.size(), 20u) << "a position every 20 ms or so";
            double top = 0;
            for (std::size_t i = 1; i + 1 < values.size(); ++i) {
                EXPECT_GE(values[i].second, values[i - 1].second - 1e-3);
                top = std::max(top, values[i].second);
            }
            EXPECT_GT(top, 200);
            EXPECT_LE(top, 220);
            EXPECT_EQ(values.back().second, 0);
            EXPECT_GE(values.back().first - values[1].first, 2.7);
            EXPECT_LE(values.back().first - values[1].first, 4.5);
        }
    }
    const Outcome bad = run({"--headless", "--config", example(), "--test-output", "GAUGES:99", "--duration", "0.3"});
    EXPECT_EQ(bad.exitCode, 0);
    EXPECT_TRUE(bad.err.contains("mondrel: test GAUGES:99: [GAUGES] has no row 99")) << bad.err.toStdString();
}

TEST_F(Mondrel, SecondCopyIsRefusedAndTheFirstRunsOn)
{
    QProcess first;
    start(first, {"--headless", "--config", example(), "--devices", "PhidgetLED@101", "--device-log", "first.log",
                  "--grid-dump", "first.json"});
    ASSERT_TRUE(waitForLock(first));

    const Outcome second = run({"--headless", "--config", example(), "--devices", "PhidgetLED@101", "--device-log",
                                "first.log", "--grid-dump", "second.json"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "Duplicate Execution: A Previous Instance of Mondrel Is Running.  Please Press Ok\n");
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("second.json"))));
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    const Outcome r = finish(first);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray log = read(QStringLiteral("first.log"));
    EXPECT_EQ(log.count("\"op\":\"shutdown\""), 1) << log.toStdString();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("first.json"))));
}

TEST_F(Mondrel, SignalsRunTheShutdownOnce)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QFile::remove(path(QStringLiteral("g.json")));
        QProcess p;
        start(p, {"--headless", "--config", example(), "--devices", "PhidgetLED@101", "--device-log", "d.log",
                  "--grid-dump", "g.json"});
        ASSERT_TRUE(waitForLock(p));
        ::kill(static_cast<pid_t>(p.processId()), signal);
        const Outcome r = finish(p);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(read(QStringLiteral("d.log")).count("\"op\":\"shutdown\""), 1);
        EXPECT_EQ(grids(QStringLiteral("g.json")).size(), 13);
    }
}

TEST_F(Mondrel, MissingRequiredSectionShowsTheErrorThenShutsDown)
{
    write(QStringLiteral("Mondrel.cfg"), "[PTLED-1]\r\n[PTLED-2]\r\n[PTLCD-1]\r\n[PTLCD-2]\r\n");
    const Outcome r = run({"--headless", "--grid-dump", "g.json", "--device-log", "d.log"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("Mondrel Error: Subscript out of range: Mondrel.cfg has no [EPICAnalogs] section "
                                 "Generated by: Form_Load Source: FillEpicGrid(9)\n"))
        << r.err.toStdString();
    // The shutdown ran: its first step wrote the log's line and the dump.
    EXPECT_EQ(read(QStringLiteral("d.log")).count("\"op\":\"shutdown\""), 1);
    EXPECT_EQ(grids(QStringLiteral("g.json")).size(), 13);
}

TEST_F(Mondrel, ConfigurationMessagesEndTheProcess)
{
    Outcome r = run({"--headless"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Missing Config: Mondrel.cfg File Is Missing - Program will Terminate\n");

    write(QStringLiteral("Brisko.cfg"), "[PTLED-1]\r\n[PTLED-2]\r\n[PTLCD-1]\r\n[PTLCD-2]\r\n[EPICAnalogs]\r\n");
    r = run({"--headless", "--duration", "0.1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.startsWith("Upgrade Complete: Brisko.cfg File Has Been Copied")) << r.err.toStdString();
    EXPECT_EQ(read(QStringLiteral("Mondrel.cfg")), read(QStringLiteral("Brisko.cfg")));

    // The box as it is, after the line that names the spot.
    write(QStringLiteral("Mondrel.cfg"), "[PTLED-1]\r\n/ a comment ends the table\r\ntext after it\r\n");
    r = run({"--headless"});
    EXPECT_EQ(r.exitCode, 1);
    const QList<QByteArray> lines = r.err.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "mondrel: Mondrel.cfg:3: format error: a line outside a section must be a [section] header");
    EXPECT_TRUE(lines[1].startsWith("Mondrel: Your Mondrel.cfg file may be improperly formatted.")) << r.err.toStdString();
}

// The user's folder serves only a start without --config in a folder with no Mondrel.cfg. Its file
// here is malformed, so whichever file was read shows in how the run ends.
TEST_F(Mondrel, TheUserFolderServesOnlyWhereNoOtherFileIsGiven)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("config/mondrel"))));
    write(QStringLiteral("config/mondrel/Mondrel.cfg"), "text before any header\r\n");
    const QByteArray good = "[PTLED-1]\r\n[PTLED-2]\r\n[PTLCD-1]\r\n[PTLCD-2]\r\n[EPICAnalogs]\r\n";

    Outcome r = run({"--headless", "--duration", "0.1"});
    EXPECT_EQ(r.exitCode, 1);
    // The line that names the spot, then the box.
    EXPECT_TRUE(r.err.startsWith("mondrel: " + path(QStringLiteral("config/mondrel/Mondrel.cfg")).toLocal8Bit() +
                                 ":1: format error: "))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("\nMondrel: Your Mondrel.cfg file may be improperly formatted.")) << r.err.toStdString();

    write(QStringLiteral("other.cfg"), good);
    r = run({"--headless", "--duration", "0.1", "--config", "other.cfg"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    write(QStringLiteral("Brisko.cfg"), good);
    r = run({"--headless", "--duration", "0.1"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith("Upgrade Complete: ")) << r.err.toStdString();

    r = run({"--headless", "--duration", "0.1"});  // now Mondrel.cfg is there
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, kNoBoards);  // nothing about the file
    EXPECT_EQ(read(QStringLiteral("config/mondrel/Mondrel.cfg")), "text before any header\r\n");
}

// The names in the test's folder besides the runtime directory: a temporary file left by the
// upgrade shows here.
QStringList filesIn(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

TEST_F(Mondrel, AnUpgradeThatCannotWriteTheCopyLeavesNoMondrelCfgAndSaysSo)
{
    // A full disk, as a file size limit below the file's size shows it.
    QByteArray old = "[PTLED-1]\r\n[PTLED-2]\r\n[PTLCD-1]\r\n[PTLCD-2]\r\n[EPICAnalogs]\r\n";
    while (old.size() < 20000) old += "/ a comment that makes the file longer than the disk has room for\r\n";
    write(QStringLiteral("Brisko.cfg"), old);
    QProcess p;
    p.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    start(p, {"--headless", "--duration", "0.1"});
    const Outcome r = finish(p);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("Mondrel Error: Brisko.cfg could not be copied to Mondrel.cfg")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Mondrel.cfg")))) << "a half copy would be used from now on";
    EXPECT_EQ(filesIn(m_dir.path()), QStringList{QStringLiteral("Brisko.cfg")});

    // With room on the disk the next start upgrades.
    const Outcome again = run({"--headless", "--duration", "0.1"});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(read(QStringLiteral("Mondrel.cfg")), old);
}

// Killed at any moment of the upgrade of a large file, the station leaves no Mondrel.cfg or the
// whole copy, never a part of it.
TEST_F(Mondrel, AKillDuringTheUpgradeLeavesNoPartOfTheCopy)
{
    QByteArray old = "[PTLED-1]\r\n[PTLED-2]\r\n[PTLCD-1]\r\n[PTLCD-2]\r\n[EPICAnalogs]\r\n";
    const QByteArray comment = "/" + QByteArray(1000, 'c') + "\r\n";
    while (old.size() < 8 * 1024 * 1024) old += comment;
    write(QStringLiteral("Brisko.cfg"), old);
    const QString copy = path(QStringLiteral("Mondrel.cfg"));
    // Starts the station, waits `killAfterUs` or until the copy is there, and kills it. Returns the
    // time it ran.
    auto runAndKill = [&](qint64 killAfterUs) {
        QFile::remove(copy);
        QProcess p;
        start(p, {"--headless", "--duration", "0.1"});
        QElapsedTimer clock;
        clock.start();
        while (clock.nsecsElapsed() / 1000 < killAfterUs && !QFile::exists(copy)) QThread::usleep(500);
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        const qint64 ran = clock.nsecsElapsed() / 1000;
        p.waitForFinished(10000);
        return ran;
    };
    // How long start-up and the upgrade take here, then kills spread from the start to past it.
    const qint64 upgradeUs = runAndKill(60'000'000);
    ASSERT_TRUE(QFile::exists(copy)) << "the upgrade never finished";
    constexpr int kKills = 16;
    int whole = 0, none = 0;
    for (int attempt = 0; attempt < kKills; ++attempt) {
        runAndKill(upgradeUs * 3 * (attempt + 1) / (2 * kKills));
        if (!QFile::exists(copy)) {
            ++none;
            continue;
        }
        EXPECT_EQ(QFileInfo(copy).size(), old.size()) << "attempt " << attempt << ": a part of the copy";
        ++whole;
    }
    std::printf("upgrade after %lld ms; killed %d times: %d left no copy, %d the whole copy\n",
                static_cast<long long>(upgradeUs / 1000), kKills, none, whole);
}

// A FIFO as the device log or the grid dump, with no reader or with one that never reads: the
// station says so and ends as asked, and keeps its lock no longer than it runs.
TEST_F(Mondrel, AFifoAsAnOutputFileNeverHoldsTheStation)
{
    const QString deviceFifo = path(QStringLiteral("d.fifo")), gridFifo = path(QStringLiteral("g.fifo"));
    ASSERT_EQ(::mkfifo(deviceFifo.toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(gridFifo.toLocal8Bit().constData(), 0600), 0);

    Outcome r = run({"--headless", "--config", example(), "--devices", kBoards, "--device-log", "d.fifo",
                     "--duration", "0.1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "mondrel: cannot write the device log \"d.fifo\": it is a FIFO with no reader\n");

    r = run({"--headless", "--config", example(), "--devices", kBoards, "--grid-dump", "g.fifo", "--duration", "0.1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "mondrel: cannot write the grid dump to g.fifo: it is a FIFO with no reader\n");

    // Readers that open the FIFOs and never read: the grid dump does not fit the pipe, and the
    // shutdown goes on without it.
    const int deviceReader = ::open(deviceFifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    const int gridReader = ::open(gridFifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(deviceReader, 0);
    ASSERT_GE(gridReader, 0);
    // The smallest pipe, so that the dump cannot fit.
    ASSERT_GT(::fcntl(gridReader, F_SETPIPE_SZ, 4096), 0);
    QProcess p;
    start(p, {"--headless", "--config", example(), "--devices", kBoards, "--device-log", "d.fifo", "--grid-dump",
              "g.fifo", "--duration", "1"});
    r = finish(p);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("mondrel: cannot write the grid dump to g.fifo: its reader took no more")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(runtime()).filePath(QStringLiteral("mondrel.lock"))));
    ::close(deviceReader);
    ::close(gridReader);
}

TEST_F(Mondrel, WithoutADisplayItRunsHeadlessAndSaysSoOnce)
{
    write(QStringLiteral("Mondrel.cfg"), "[PTLED-1]\r\n[PTLED-2]\r\n[PTLCD-1]\r\n[PTLCD-2]\r\n[EPICAnalogs]\r\n");
    const Outcome r = run({"--duration", "0.1"}, false);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "mondrel: no display available, running headless\n" + kNoBoards);

    // A display that is named but does not answer: headless too, not ended by the window system.
    ASSERT_FALSE(QFile::exists(QStringLiteral("/tmp/.X11-unix/X987"))) << "display :987 is in use here";
    const Outcome unreachable = run({"--duration", "0.1"}, false, QStringLiteral(":987"));
    EXPECT_EQ(unreachable.exitCode, 0);
    EXPECT_EQ(unreachable.err, "mondrel: cannot open the display \":987\", running headless\n" + kNoBoards);
}

TEST_F(Mondrel, WindowedRunWithThePanelStartsAndShutsDown)
{
    // The test environment's display is offscreen.
    const Outcome r = run({"--config", example(), "--devices", "PhidgetLED@101,PhidgetTextLCD@301", "--panel",
                           "--duration", "0.5", "--grid-dump", "g.json", "--screenshot", "shot.png"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray all = grids(QStringLiteral("g.json"));
    ASSERT_EQ(all.size(), 13);
    EXPECT_EQ(all.at(4).toObject().value(QStringLiteral("rows")).toArray().size(), 3);
    // The window and the panel side by side: wider than the window alone.
    const QImage shot(path(QStringLiteral("shot.png")));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), shot.height());
    EXPECT_GE(shot.height(), 300);
}

TEST_F(Mondrel, BadCommandLinesExitTwoWithOneLine)
{
    const QList<QStringList> cases{
        {"--poll", "0"},
        {"--poll", "300"},
        {"--duration", "soon"},
        {"--frobnicate"},
        {"--grid-dump"},
        {"--config", "absent.cfg"},
        {"--devices", "PhidgetLamp@1"},
        {"--devices", "PhidgetLED@1,PhidgetLED@1"},
        {"--devices", "PhidgetLED@1", "--device-events", "1:detach:2"},
        {"--headless", "--device-log", "no-such-dir/d.log"},
    };
    for (const QStringList& args : cases) {
        const Outcome r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("mondrel: ")) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(QDir(runtime()).filePath(QStringLiteral("mondrel.lock"))));
}

TEST_F(Mondrel, HelpAndVersion)
{
    Outcome r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option : {"--config FILE", "--headless", "--devices WHICH", "--phidget-server HOST[:PORT]", "--device-events TIMELINE",
                               "--device-log FILE", "--panel", "--poll MS", "--duration SECONDS", "--open-epic",
                               "--grid-dump FILE", "--check-config [FILE]", "--help", "--version"})
        EXPECT_TRUE(r.out.contains(option)) << option;
    r = run({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "mondrel 2.0.1\n");
}

}  // namespace
