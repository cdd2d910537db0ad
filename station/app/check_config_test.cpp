// Runs the built mondrel on small files in a private folder and reads its JSON back with an
// independent parser.
#include "testing/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class CheckConfig : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    Outcome run(const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(suitetest::program("mondrel"), args);
        Outcome r;
        if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "mondrel did not run to its end";
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    QJsonObject json(const Outcome& r)
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        EXPECT_TRUE(doc.isObject());
        return doc.object();
    }

    QTemporaryDir m_dir;
};

QJsonArray row(std::initializer_list<const char*> cells)
{
    QJsonArray a;
    for (const char* c : cells) a.append(QString::fromUtf8(c));
    return a;
}

const QByteArray kRequired = "[PTLED-1]\r\n[PTLED-2]\r\n[PTLCD-1]\r\n[PTLCD-2]\r\n[EPICAnalogs]\r\n";

TEST_F(CheckConfig, JsonOfALoadableFile)
{
    write("Mondrel.cfg",
          "/ test cockpit\r\n[TCPIP-IP]\r\nsimpc\r\n[COMPREF]\r\nDCOM\r\n" + kRequired +
              "[GAUGES]\r\n1,Caf\xE9 \"speed\",KIAS,0\r\n2,Alt\\,ALT,0\r\n"
              "[P4SERVO-1]\r\n3,,,2\r\n[HUD]\r\nx\r\n");
    const Outcome r = run({"--check-config", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = json(r);

    const QJsonArray values = o["values"].toArray();
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].toObject()["section"].toString(), "TCPIP-IP");
    EXPECT_EQ(values[0].toObject()["value"].toString(), "simpc");
    EXPECT_EQ(values[1].toObject()["section"].toString(), "COMPREF");
    EXPECT_EQ(values[1].toObject()["value"].toString(), "DCOM");

    const QJsonObject tables = o["tables"].toObject();
    EXPECT_EQ(tables.keys(), (QStringList{"EPICAnalogs", "GAUGES", "P4SERVO-1", "PTLCD-1", "PTLCD-2",
                                          "PTLED-1", "PTLED-2"}));
    // The file is not UTF-8, so its bytes read as Latin-1.
    EXPECT_EQ(tables["GAUGES"].toArray(),
              (QJsonArray{row({"1", "Caf\xC3\xA9 \"speed\"", "KIAS", "0"}), row({"2", "Alt\\", "ALT", "0"}),
                          row({"", "", "", ""})}));
    EXPECT_EQ(tables["PTLED-1"].toArray().size(), 3);
    EXPECT_EQ(o["gauges7"].toArray(),
              (QJsonArray{row({"1", "Caf\xC3\xA9 \"speed\"", "KIAS", "0", "", "", ""}),
                          row({"2", "Alt\\", "ALT", "0", "", "", ""}),
                          row({"", "", "", "", "", "3", ""})}));
    EXPECT_EQ(o["missing"].toArray(), QJsonArray{});
    EXPECT_TRUE(o["error"].isNull());
    EXPECT_FALSE(QFile::exists(m_dir.filePath("Brisko.cfg")));
}

TEST_F(CheckConfig, WarnsWithLineNumbersOnWhatWouldLoadButNotWork)
{
    write("typos.cfg", kRequired +                          // lines 1 to 5
                           "[PLED64-1]\r\n70,Master Caution,1,1\r\n1,Fire,32,7\r\n"  // 6 to 8
                           "[GAUGES]\r\n0,Airspeed,KIASS,0\r\n"                    // 9, 10
                           "[P4SERVO-1]\r\n0,Lost,,40\r\n"                          // 11, 12
                           "[EPICAnalogs]\r\n35,Fuel Flow,FUELFLOWW,\r\n");          // 13, 14
    Outcome r = run({"--check-config", "typos.cfg"});
    EXPECT_EQ(r.exitCode, 0) << "the station would still load it";
    for (const char* said : {"typos.cfg:7: output 70 is beyond the board's outputs 0 to 63",
                             "typos.cfg:8: word 7 does not exist",
                             "typos.cfg:10: \"KIASS\" is no gauge keyword", "(did you mean KIAS?)",
                             "typos.cfg:12: gauge row 40 does not exist: [GAUGES] has 1 row",
                             "typos.cfg:14: \"FUELFLOWW\" is no EPIC keyword", "(did you mean FUELFLOW?)",
                             "OK: the station would load this file, but 6 warnings say what will not work."})
        EXPECT_TRUE(r.out.contains(said)) << said << "\n" << r.out.toStdString();

    r = run({"--check-config", "typos.cfg", "--json"});
    EXPECT_EQ(r.exitCode, 0);
    const QJsonArray warnings = json(r)["warnings"].toArray();
    ASSERT_EQ(warnings.size(), 6);
    QList<int> lines;
    for (const QJsonValue& w : warnings) lines << w.toObject()["line"].toInt();
    EXPECT_EQ(lines, (QList<int>{7, 8, 10, 12, 13, 14}));
    EXPECT_EQ(warnings[2].toObject()["hint"].toString(), "KIAS");
    EXPECT_EQ(warnings[4].toObject()["text"].toString(),
              "[EPICAnalogs] is given a second time (first on line 5): this one replaces the first");
}

// The motors are shown on the gauge each one follows, as the window's grid and the servo pass
// have them: in the example, motor 0 of the first board on the airspeed, not on the altimeter.
TEST_F(CheckConfig, MotorsStandOnTheGaugeTheyFollow)
{
    const QString example = QString::fromStdString(suitetest::sourcePath("examples/Mondrel.cfg"));
    Outcome r = run({"--check-config", example});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("    1: \"0\" \"Airspeed\" \"KIAS\" \"0\" \"\" \"0\" \"\"\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("    2: \"1\" \"Altimeter\" \"ALT\" \"0\" \"\" \"1\" \"\"\n"));
    EXPECT_TRUE(r.out.contains("    9: \"8\" \"Fan Turbine Inlet Temperature\" \"FTIT\" \"0\" \"\" \"\" \"2\"\n"));
    EXPECT_TRUE(r.out.contains("OK: the station would load this file.\n")) << "the example has nothing to warn of";

    r = run({"--check-config", example, "--json"});
    const QJsonArray motors = json(r)["motors"].toArray();
    ASSERT_EQ(motors.size(), 8);
    EXPECT_EQ(motors[0].toObject()["board"].toString(), "P4SERVO-1");
    EXPECT_EQ(motors[0].toObject()["motor"].toString(), "0");
    EXPECT_EQ(motors[0].toObject()["gaugeRow"].toInt(), 1);
    EXPECT_TRUE(json(r)["warnings"].toArray().isEmpty());
}

TEST_F(CheckConfig, FormatErrorAndMissingSectionsExitOne)
{
    write("broken.cfg", "[COMPREF]\nTCPIP\n[PLED64-1]\n1,a,1,1\n/ note\n2,b,2,1\n");
    Outcome r = run({"--check-config", "broken.cfg", "--json"});
    EXPECT_EQ(r.exitCode, 1);
    QJsonObject o = json(r);
    const QJsonObject error = o["error"].toObject();
    EXPECT_EQ(error["line"].toInt(), 6);
    EXPECT_EQ(error["message"].toString(),
              "Your Mondrel.cfg file may be improperly formatted.  The first line must indicate a "
              "parameter enclosed in square brackets.  Eg: [paramname]\r"
              "Valid Parameters are:  PLED64-1, PLED64-2, P01616-1, P01616-2, PTLED-1, PTLED-2 "
              "PTLCD-1, PTLCD-2, GAUGES, EPICAnalogs, P4SERVO-1, P4SERVO-2\r"
              "Please Correct the file and rerun Mondrel");
    EXPECT_EQ(o["values"].toArray().size(), 1);  // COMPREF was applied before the error
    EXPECT_EQ(o["tables"].toObject()["PLED64-1"].toArray().size(), 2);

    r = run({"--check-config", "broken.cfg"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("broken.cfg:6: format error")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Please Correct the file and rerun Mondrel"));

    write("partial.cfg", "[PTLED-1]\r\n[PTLCD-2]\r\n[EPICAnalogs]\r\n");
    r = run({"--json", "--check-config", "partial.cfg"});
    EXPECT_EQ(r.exitCode, 1);
    o = json(r);
    EXPECT_EQ(o["missing"].toArray(), row({"PTLED-2", "PTLCD-1"}));
    EXPECT_TRUE(o["error"].isNull());
    EXPECT_FALSE(o.contains("gauges7"));

    r = run({"--check-config", "partial.cfg"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("[PTLED-2] [PTLCD-1]")) << r.out.toStdString();
}

TEST_F(CheckConfig, TextReportOfALoadableUtf8File)
{
    write("Mondrel.cfg", kRequired + "[PLED64-1]\n1,Caf\xC3\xA9,1,1\n");
    const Outcome r = run({"--check-config"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("UTF-8 text"));
    EXPECT_TRUE(r.out.contains("\"1\" \"Caf\xC3\xA9\" \"1\" \"1\""));
    EXPECT_TRUE(r.out.contains("OK: the station would load this file."));
}

TEST_F(CheckConfig, CommandLineAndFileProblemsExitTwo)
{
    // The check never performs the upgrade copy.
    write("Brisko.cfg", kRequired);
    Outcome r = run({"--check-config"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Mondrel.cfg"));
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_FALSE(QFile::exists(m_dir.filePath("Mondrel.cfg")));

    for (const QStringList& args : {QStringList{"--check-config", "absent.cfg"}, QStringList{"--frobnicate"},
                                    QStringList{"--check-config", "a.cfg", "b.cfg"}, QStringList{"--json"},
                                    QStringList{"--poll", "0"}}) {
        r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }

    r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("--check-config [FILE]"));
}

// Each cause has one line and one status, the same from the check and from the station's --config;
// none of them reads the file (a FIFO without a writer, /dev/zero).
TEST_F(CheckConfig, AFileThatCannotBeReadGetsTheSameWordsFromTheCheckAndTheStation)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.cfg"));
    ASSERT_EQ(::mkfifo(m_dir.filePath("fifo.cfg").toLocal8Bit().constData(), 0600), 0);
    const struct {
        const char* file;
        const char* line;
    } cases[] = {
        {"absent.cfg", "mondrel: absent.cfg: no such file\n"},
        {"folder.cfg", "mondrel: folder.cfg: is a folder\n"},
        {"fifo.cfg", "mondrel: fifo.cfg: is not a regular file\n"},
        {"/dev/zero", "mondrel: /dev/zero: is not a regular file\n"},
    };
    for (const auto& c : cases) {
        for (const QStringList& args : {QStringList{"--check-config", c.file},
                                        QStringList{"--headless", "--duration", "0.1", "--config", c.file}}) {
            const Outcome r = run(args);
            EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
            EXPECT_EQ(r.err.toStdString(), c.line) << args.join(' ').toStdString();
        }
    }
}

}  // namespace

namespace {

TEST_F(CheckConfig, BoardBindingsAreShownAndASerialBoundTwiceIsRefused)
{
    write("Mondrel.cfg", kRequired + "[BOARDS]\r\nLED64-2,4711\r\nSERVO4-1,2001,,left console\r\nLED64-9,5\r\n");
    Outcome r = run({"--check-config"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Boards bound by serial ([BOARDS]):\n"
                               "  line 7  LED64-2 <- PhidgetLED serial 4711\n"
                               "  line 8  SERVO4-1 <- PhidgetServo serial 2001\n"
                               "  [BOARDS] line 9: \"LED64-9\" is no board slot"))
        << r.out.toStdString();
    r = run({"--check-config", "--json"});
    EXPECT_EQ(r.exitCode, 0);
    const QJsonObject o = json(r);
    ASSERT_EQ(o["boards"].toArray().size(), 2);
    EXPECT_EQ(o["boards"].toArray()[0].toObject()["slot"].toString(), "LED64-2");
    EXPECT_EQ(o["boards"].toArray()[0].toObject()["serial"].toInt(), 4711);
    EXPECT_EQ(o["boardProblems"].toArray().size(), 1);

    write("twice.cfg", kRequired + "[BOARDS]\r\nLED64-1,4711\r\nIK-1,4711\r\n");
    r = run({"--check-config", "twice.cfg"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("[BOARDS] line 8: serial 4711 is bound twice (to LED64-1 on line 7)")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Rejected: a serial number is bound to two slots in [BOARDS].")) << r.out.toStdString();
    r = run({"--check-config", "twice.cfg", "--json"});
    EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
