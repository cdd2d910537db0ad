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

namespace {

QString program()
{
    return QString::fromStdString(suitetest::programPath("mondrel"));
}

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
        p.start(program(), args);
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

}  // namespace
