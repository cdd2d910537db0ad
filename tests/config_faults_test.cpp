// Fault runs of the station over damaged configuration files: each gets its message and an exit,
// never a crash.
#include "tests/fault_run.h"

namespace faultrun {
namespace {

// ---- Damaged configuration files ----------------------------------------------------------------

struct DamagedConfig {
    const char* name;
    QByteArray bytes;
    int exitCode;
    const char* stderrStart;  // the message line's start; empty: nothing on stderr
};

QByteArray required() { return "[PTLED-1]\r\n[PTLED-2]\r\n[PTLCD-1]\r\n[PTLCD-2]\r\n[EPICAnalogs]\r\n"; }

QByteArray withoutSection(const QByteArray& name)
{
    QByteArray all = readFile(exampleConfig());
    const qsizetype at = all.indexOf("[" + name + "]\r\n");
    const qsizetype next = all.indexOf("\r\n[", at + 1);
    return all.left(at) + (next < 0 ? QByteArray() : all.mid(next + 2));
}

QByteArray randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray b(qsizetype(n), '\0');
    for (char& c : b) c = char(std::uniform_int_distribution<int>(0, 255)(random));
    b[0] = 'Z';  // not a header
    return b;
}

TEST_F(FaultRun, DamagedConfigurationsGetTheirMessageAndExitNeverACrash)
{
    const char* format = "Mondrel: Your Mondrel.cfg file may be improperly formatted.  The first line must indicate";
    const char* missing = "Mondrel Error: Subscript out of range: Mondrel.cfg has no [";
    const QByteArray hugeField(4 * 1024 * 1024, 'x');
    QByteArray manyRows = required() + "[PLED64-1]\r\n";
    for (int i = 0; i < 20000; ++i) manyRows += QByteArray::number(i % 64) + ",Lamp " + QByteArray::number(i) + ",1,1\r\n";
    const std::vector<DamagedConfig> cases{
        {"empty file", "", 1, "Mondrel Error: Subscript out of range: Mondrel.cfg has no [PTLED-1] section"},
        {"no PTLED-1", withoutSection("PTLED-1"), 1, missing},
        {"no PTLED-2", withoutSection("PTLED-2"), 1, missing},
        {"no PTLCD-1", withoutSection("PTLCD-1"), 1, missing},
        {"no PTLCD-2", withoutSection("PTLCD-2"), 1, missing},
        {"no EPICAnalogs", withoutSection("EPICAnalogs"), 1, missing},
        {"header without ] at the end", required() + "[GAUGES", 1, format},
        {"header without ] then rows", "[PTLED-1\r\n0,Fuel Flow,FUELFLOW,\r\n" + required(), 1, format},
        {"text after ]", "[PTLED-1] here\r\n" + required(), 1, format},
        {"text before the first header", "Mondrel\r\n" + required(), 1, format},
        {"row after a comment in a table", required() + "[PLED64-1]\r\n0,A,1,1\r\n/ note\r\n1,B,2,1\r\n", 1, format},
        {"garbage bytes", randomBytes(5000, 1), 1, format},
        {"garbage rows in a table", required() + randomBytes(3000, 2), 0, ""},
        {"NUL bytes in a table", required() + QByteArray("[PLED64-1]\r\n0,\0\0\0,1,1\r\n", 23), 0, ""},
        {"a huge field", required() + "[PLED64-1]\r\n0," + hugeField + ",1,1\r\n", 0, ""},
        {"a huge header", "[" + hugeField + "]\r\n" + required(), 0, ""},
        {"20000 rows", manyRows, 0, ""},
        {"bad numbers everywhere",
         required() + "[PLED64-1]\r\nx,A,99999999999999999999,7\r\n-5,B,1e40,1\r\n[GAUGES]\r\n,,,\r\n"
                      "[P4SERVO-1]\r\n9,,,99999\r\n-1,,,-1\r\n",
         0, ""},
        {"only LF line ends", QByteArray(required()).replace("\r\n", "\n"), 0, ""},
        {"only CR line ends", QByteArray(required()).replace("\r\n", "\r"), 1, format},
        {"no line end at the end", required().chopped(2), 0, ""},
        {"a value header with nothing after it", required() + "[COMPREF]", 0, ""},
        {"an unresolvable server", "[TCPIP-IP]\r\n\xff\xfe no such host\r\n[TCPIP-PORT]\r\n99999999\r\n[COMPREF]\r\nTCPIP\r\n" + required(), 0, ""},
        {"short rows", required() + "[PLED64-1]\r\n1\r\n2,\r\n3,,\r\n", 0, ""},
    };
    for (const DamagedConfig& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("damaged.cfg");
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        QProcess& station = startMondrel({"--config", file, "--duration", "0.5", "--poll", "1"});
        const Outcome r = finish(station);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.left(300).toStdString();
        EXPECT_FALSE(sanitizerReport(r.err)) << r.err.toStdString();
        if (*c.stderrStart) {
            QByteArray message = r.err;
            if (c.stderrStart == format) {
                // A format error's box names neither the file nor the line: one line before it does.
                static const QRegularExpression spot(QStringLiteral("^mondrel: .*damaged\\.cfg:\\d+: format error: [^\n]+\n"));
                const QRegularExpressionMatch m = spot.match(QString::fromUtf8(r.err));
                EXPECT_TRUE(m.hasMatch()) << r.err.left(300).toStdString();
                if (m.hasMatch()) message = r.err.mid(m.capturedLength());
            }
            EXPECT_TRUE(message.startsWith(c.stderrStart)) << r.err.left(300).toStdString();
            EXPECT_EQ(message.count('\n'), 1) << "one message: " << r.err.left(300).toStdString();
        } else {
            // A file that loads says only what of it will not work, one short line each, and a
            // station that runs says which boards it drives (none, with no Phidgets library here).
            static const QRegularExpression warning(QStringLiteral("^mondrel: .*damaged\\.cfg:\\d+: warning: .{1,400}$"));
            static const QRegularExpression noBoards(
                QStringLiteral("^mondrel: no Phidgets library is installed \\(.*\\); no boards will be driven$"));
            for (const QString& line : QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts))
                EXPECT_TRUE(warning.match(line).hasMatch() || noBoards.match(line).hasMatch()) << line.left(300).toStdString();
        }
    }
}

}  // namespace
}  // namespace faultrun
