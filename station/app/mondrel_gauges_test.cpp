// The built programs together: f4sim holds an area of fixed flight values, tarvex serves it on
// loopback, and mondrel flies it with the example configuration, virtual servo boards and the
// EPIC card open (libnestwire over libepicio). What reached the needles and the G-suit is read
// from the device log, what reached the card from EPICIO_LOG, and the gauge and EPIC grids from
// the grid dump.
#include "testing/loopback_run.h"
#include "testing/paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

using suitetest::program;

class GaugesAndEpic : public suitetest::LoopbackRun {
protected:
    GaugesAndEpic() : LoopbackRun("MondrelGauges") {}

    QByteArray read(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = baseEnvironment();
        env.insert(QStringLiteral("EPICIO_LOG"), path("epicio.log"));
        env.remove(QStringLiteral("EPICIO_CARD"));
        return env;
    }
    quint16 startTarvex() { return LoopbackRun::startTarvex(environment()); }

    void runMondrel(double seconds)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setWorkingDirectory(m_dir.path());
        p.start(program("mondrel"),
                {"--headless", "--config", path("Mondrel.cfg"), "--devices",
                 "PhidgetServo:4@401,PhidgetServo:4@402,PhidgetServo:1@501,PhidgetServo:1@502", "--device-log",
                 path("devices.log"), "--open-epic", "--duration", QString::number(seconds), "--grid-dump",
                 path("grids.json")});
        ASSERT_TRUE(p.waitForStarted(10000));
        ASSERT_TRUE(p.waitForFinished(60000)) << "mondrel did not end";
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // The last MotorPosition written to each (serial, motor), accepted or not.
    std::map<std::pair<int, int>, std::pair<double, bool>> lastPositions() const
    {
        std::map<std::pair<int, int>, std::pair<double, bool>> last;
        for (const QByteArray& line : read("devices.log").split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("op").toString() == "MotorPosition")
                last[{o.value("serial").toInt(), o.value("index").toInt()}] = {o.value("value").toDouble(),
                                                                                o.value("ok").toBool()};
        }
        return last;
    }

    // The last four bytes sent to each pigeonhole, as "b0 b1 b2 b3".
    std::map<int, std::string> lastSends(QByteArrayList* lines = nullptr) const
    {
        std::map<int, std::string> last;
        const QByteArrayList all = read("epicio.log").trimmed().split('\n');
        if (lines)
            *lines = all;
        static const QRegularExpression re(QStringLiteral("^SendPH -?\\d+ (-?\\d+) (\\d+ \\d+ \\d+ \\d+) -> 0$"));
        for (const QByteArray& line : all)
            if (const auto m = re.match(QString::fromLatin1(line)); m.hasMatch())
                last[m.captured(1).toInt()] = m.captured(2).toStdString();
        return last;
    }

    // Grid `index` of the dump: the row whose "Variable" column (2) is `keyword`.
    QStringList gridRow(int index, const QString& keyword) const
    {
        const QJsonArray grids = QJsonDocument::fromJson(read("grids.json")).object().value("grids").toArray();
        for (const QJsonValue& g : grids) {
            if (g.toObject().value("index").toInt() != index)
                continue;
            for (const QJsonValue& r : g.toObject().value("rows").toArray()) {
                const QJsonArray cells = r.toArray();
                if (cells.size() > 2 && cells.at(2).toString() == keyword) {
                    QStringList out;
                    for (const QJsonValue& c : cells)
                        out << c.toString();
                    return out;
                }
            }
        }
        return {};
    }

};

TEST_F(GaugesAndEpic, NeedlesGSuitAndEpicFollowTheFlightData)
{
    setArea({"KIAS=200", "ShipDown=-10000", "Pitch=0.1", "Alpha=10", "RPM=100", "FTIT=650", "GS=4",
             "InternalFuel=3000.4", "ExternalFuel=2000.3", "LightBits=0", "LightBits2=0x01020304"});
    const quint16 port = startTarvex();
    ASSERT_NE(port, 0);
    writeConfig(port);
    runMondrel(4);

    // Board 401 follows gauge rows 1, 2, 5, 6 (KIAS, ALT, ATTITUDE, VVI); 402 rows 7 to 10 (AOA,
    // RPM, FTIT, NOZPOS); the single-motor boards are the G-suit. Every motor but the second
    // suit servo has a calibration in the example: each gets its position for the adjusted value.
    const auto motors = lastPositions();
    using P = std::pair<double, bool>;
    EXPECT_EQ(motors.at({401, 0}), P(90, true)) << "airspeed 200 on 0:0 100:40 200:90";
    EXPECT_EQ(motors.at({401, 1}), P(44, true)) << "altitude 10000 on 0:0 50000:220, no longer refused";
    EXPECT_NEAR(motors.at({401, 2}).first, 82.08, 1e-3) << "attitude -5.73 between -25:5 and 0:105";
    EXPECT_NEAR(motors.at({402, 0}).first, 71.42, 1e-3) << "AOA -17.14 between -30:110 and 0:20";
    EXPECT_EQ(motors.at({402, 1}), P(190, true));
    EXPECT_NEAR(motors.at({402, 2}).first, 93.164, 1e-3) << "the FTIT schedule's 757.91 between 700:70 and 800:110";
    EXPECT_EQ(motors.at({501, 0}), P(80, true)) << "the suit's 40 on 0:0 90:180";
    EXPECT_EQ(motors.at({502, 0}), P(40, true)) << "the second suit servo has no calibration";

    QByteArrayList lines;
    const auto sends = lastSends(&lines);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), "OpenDevice 1 -> 1");
    EXPECT_TRUE(lines.back().startsWith("CloseDevice ")) << "closed at shutdown";
    std::set<int> pigeonholes;
    for (const auto& [ph, bytes] : sends)
        pigeonholes.insert(ph);
    std::set<int> configured;
    for (int ph = 10; ph <= 37; ++ph)
        configured.insert(ph);
    EXPECT_EQ(pigeonholes, configured) << "every configured row sends, the two derived fuel rows included";
    EXPECT_EQ(sends.at(10), "0 0 0 0") << "LIGHTBITS 0";
    EXPECT_EQ(sends.at(11), "4 3 2 1");
    EXPECT_EQ(sends.at(19), "88 0 0 0") << "PITCH 0.1 rad: 6 degrees, 600";
    EXPECT_EQ(sends.at(21), "50 0 0 0") << "TOTAL 5001";
    EXPECT_EQ(sends.at(25), "9 0 0 0") << "the reservoir";
    EXPECT_EQ(sends.at(22), "30 0 0 0") << "INTERNALFUEL 3000";
    EXPECT_EQ(sends.at(24), "0 0 0 0") << "wing-fuel step at 30 hundreds";
    EXPECT_EQ(sends.at(27), "200 0 0 0") << "KIAS";
    // The reply to a poll's request is stored at whichever of the poll's yields it meets. Stored
    // between the gauge pass and the EPIC cycle, it undoes the FTIT write-back for that cycle, which
    // then sends the raw 650. How often that happens is a matter of timing alone (the quicker the
    // poll's first steps, the more often the reply lands after the gauge pass), so this run asks
    // only that every FTIT send is one of the three values; that the schedule reaches the card in
    // a poll no reply interrupts is pinned where no reply can interrupt it (the station's gauge
    // wiring tests).
    std::map<std::string, int> ftitSends;
    static const QRegularExpression ftitSend(QStringLiteral("^SendPH -?\\d+ 31 (\\d+ \\d+ \\d+ \\d+) -> 0$"));
    for (const QByteArray& line : lines)
        if (const auto m = ftitSend.match(QString::fromLatin1(line)); m.hasMatch())
            ++ftitSends[m.captured(1).toStdString()];
    EXPECT_FALSE(ftitSends.empty()) << "FTIT sent to the card";
    for (const auto& [bytes, count] : ftitSends)
        EXPECT_THAT(bytes, ::testing::AnyOf("246 0 0 0", "138 0 0 0", "240 0 0 0"))
            << "only the schedule at 100 %, the raw 650, or the schedule of the empty record before the first "
               "reply";

    EXPECT_THAT(gridRow(7, "KIAS").mid(3, 2), ::testing::ElementsAre("200", "200"));
    // The value read is 650 when a reply refreshed the record before the last gauge pass, and the
    // previous poll's write-back while none had.
    EXPECT_THAT(gridRow(7, "FTIT").mid(3, 2),
                ::testing::ElementsAre(::testing::AnyOf("650", "757.91"), "757.91"));
    EXPECT_THAT(gridRow(7, "CPALT").mid(3, 2), ::testing::ElementsAre("8000", "8000"));
    EXPECT_THAT(gridRow(10, "TOTAL").mid(3, 1), ::testing::ElementsAre("5001"));
    EXPECT_THAT(gridRow(10, "PITCH").mid(3, 1), ::testing::ElementsAre("-5.7296"));
    EXPECT_THAT(gridRow(10, "LIGHTBITS").mid(3, 1), ::testing::ElementsAre("InActive"));
    EXPECT_THAT(gridRow(10, "INTWINGFUEL").mid(3, 1), ::testing::ElementsAre("1100"));
}

}  // namespace
