// Fault runs of the whole chain with the real programs on loopback: boards unplugged and plugged
// in mid-poll, one at a time and in storms.
#include "tests/fault_run.h"

namespace faultrun {
namespace {

// ---- Boards unplugged and plugged in mid-poll ---------------------------------------------------

TEST_F(FaultRun, UnpluggedBoardsFailTheirWritesAndComeBackToTheirOwnSlots)
{
    const quint16 port = startTarvex();
    ASSERT_NE(port, 0);
    QProcess& sim = start("f4sim", {"fly", "--loop", "--area", area()});
    Q_UNUSED(sim);
    // Unplugged at 4 s, back at 8 s: the station polls from about 1 s on.
    QProcess& station = startMondrel({"--config", config(port), "--poll", "20", "--devices", kExampleBoards,
                                      "--device-events",
                                      "4:detach:101,4:detach:102,4:detach:201,8:attach:101,8:attach:102,8:attach:201,"
                                      "9:error:111",
                                      "--duration", "12", "--device-log", "d.log", "--grid-dump", "g.json"});
    const Outcome r = finish(station);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    const std::vector<LogLine> log = flightWrites(path("d.log"));
    // Where in the log a board's nth event of a kind stands: events and writes of one millisecond
    // share a time, so the order of the lines tells before from after.
    auto eventAt = [&](int serial, const char* op, int nth) {
        int seenCount = 0;
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i].serial == serial && log[i].op == op && seenCount++ == nth) return i;
        return log.size();
    };
    const StationConfig tables = exampleTables();
    const std::set<int> led1 = outputsOf(*tables.table(ConfigTableId::PLED64_1));
    const std::set<int> led2 = outputsOf(*tables.table(ConfigTableId::PLED64_2));
    std::set<int> led2Only;
    std::set_difference(led2.begin(), led2.end(), led1.begin(), led1.end(), std::inserter(led2Only, led2Only.end()));
    ASSERT_FALSE(led2Only.empty()) << "the example's second LED-64 table drives outputs the first does not";

    for (const auto& [serial, op] : std::vector<std::pair<int, QString>>{
             {101, "DiscreteLED"}, {102, "OutputState"}, {201, "DisplayString"}}) {
        SCOPED_TRACE(serial);
        const std::size_t away = eventAt(serial, "detach", 0), back = eventAt(serial, "attach", 1);
        ASSERT_LT(away, log.size());
        ASSERT_LT(back, log.size());
        ASSERT_GT(back, away);
        int failed = 0, okBefore = 0, okAway = 0, okAfter = 0;
        std::set<int> failedIndexes;
        for (std::size_t i = 0; i < log.size(); ++i) {
            const LogLine& l = log[i];
            if (l.serial != serial || l.op != op) continue;
            if (i < away) okBefore += l.ok;
            else if (i < back) {
                okAway += l.ok;
                if (!l.ok) {
                    ++failed;
                    failedIndexes.insert(l.index);
                }
            } else {
                okAfter += l.ok;
                EXPECT_TRUE(l.ok) << "at " << l.t;
            }
        }
        EXPECT_GT(okBefore, 0) << "driven before it went";
        EXPECT_GT(failed, 0) << "the polls went on writing while it was away";
        EXPECT_EQ(okAway, 0);
        EXPECT_GT(okAfter, 0) << "driven again after it came back";
        // A lamp pass skips a refused write and goes on with the next row.
        if (serial == 101) {
            EXPECT_GT(failedIndexes.size(), 1u);
        }
    }

    // LED-64 board 101 is back in the first slot: after its return it is driven from PLED64-1's
    // rows, and board 111 goes on with PLED64-2's.
    int firstBoardAfter = 0, secondBoardAfter = 0;
    for (std::size_t i = eventAt(101, "attach", 1); i < log.size(); ++i) {
        const LogLine& l = log[i];
        if (l.op != "DiscreteLED") continue;
        if (l.serial == 101) {
            ++firstBoardAfter;
            EXPECT_TRUE(led1.contains(l.index)) << "output " << l.index << " is not in PLED64-1";
        }
        if (l.serial == 111) {
            ++secondBoardAfter;
            EXPECT_TRUE(led2.contains(l.index)) << "output " << l.index << " is not in PLED64-2";
        }
    }
    EXPECT_GT(firstBoardAfter, 0);
    EXPECT_GT(secondBoardAfter, 0);

    // The device list: each board listed once, every row green again but the failed board's,
    // yellow (it is the second board listed).
    const QJsonArray grids = QJsonDocument::fromJson(readFile(path("g.json"))).object().value("grids").toArray();
    ASSERT_EQ(grids.size(), 13);
    const QJsonObject list = grids.at(4).toObject();
    EXPECT_EQ(list.value("rows").toArray().size(), 11);
    const QJsonArray colours = list.value("colours").toArray();
    EXPECT_EQ(colours.size(), 10);
    for (const QJsonValue& c : colours) {
        const int row = c.toObject().value("row").toInt();
        EXPECT_EQ(c.toObject().value("colour").toInt(), row == 2 ? 65535 : 65280) << "row " << row;
    }
}

// Every board unplugged and plugged in again every few tens of milliseconds while the station polls
// at 1 ms, with error events between: the attach and detach handlers run inside the passes' yields
// over and over. Nothing breaks, each board stays listed once, and once the storm is over every
// board is back in its own slot.
TEST_F(FaultRun, ABoardStormMidPollBreaksNothing)
{
    const quint16 port = startTarvex(0, 1);
    ASSERT_NE(port, 0);
    start("f4sim", {"fly", "--loop", "--rate", "200", "--area", area()});
    const std::vector<int> serials{101, 111, 102, 201, 211, 301, 311, 401, 411, 501};
    QStringList events;
    constexpr int kRounds = 160;  // even: the last round plugs every board in
    for (int round = 0; round < kRounds; ++round) {
        const double t = 1.5 + round * 0.037;
        for (std::size_t i = 0; i < serials.size(); ++i)
            events << QStringLiteral("%1:%2:%3").arg(t + 0.001 * double(i), 0, 'f', 3)
                          .arg(round % 2 ? "attach" : "detach").arg(serials[i]);
        if (round % 5 == 1 && round + 1 < kRounds) events << QStringLiteral("%1:error:401").arg(t + 0.02, 0, 'f', 3);
    }
    QProcess& station = startMondrel({"--config", config(port), "--poll", "1", "--devices", kExampleBoards,
                                      "--open-epic", "--device-events", events.join(','), "--duration", "10",
                                      "--device-log", "d.log", "--grid-dump", "g.json"});
    const Outcome r = finish(station);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(sanitizerReport(r.err)) << r.err.toStdString();
    // A servo that is away refuses its positions: said once each time it goes, and nothing else.
    static const QRegularExpression refusal(QStringLiteral("^mondrel: servo \\d+ motor \\d+ refused -?[0-9.]+$"));
    for (const QString& line : QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(refusal.match(line).hasMatch()) << line.toStdString();

    const std::vector<LogLine> log = flightWrites(path("d.log"));
    auto isEvent = [](const LogLine& l) { return l.op == "attach" || l.op == "detach" || l.op == "error"; };
    std::size_t firstDetach = log.size(), lastAttach = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].op == "detach" && firstDetach == log.size()) firstDetach = i;
        if (log[i].op == "attach") lastAttach = i;
    }
    ASSERT_LT(firstDetach, lastAttach);
    // Writes the example's tables make beyond a board's range fail with every board present (a
    // servo sent past its travel): the storm adds no others.
    std::set<std::tuple<int, QString, int>> failingAnyway;
    int failedInStorm = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const LogLine& l = log[i];
        if (isEvent(l) || l.ok) continue;
        if (i < firstDetach) failingAnyway.insert({l.serial, l.op, l.index});
        else if (i < lastAttach && !failingAnyway.contains({l.serial, l.op, l.index})) ++failedInStorm;
    }
    EXPECT_GT(failedInStorm, 0) << "writes to unplugged boards failed";
    const StationConfig tables = exampleTables();
    const std::set<int> led1 = outputsOf(*tables.table(ConfigTableId::PLED64_1));
    const std::set<int> led2 = outputsOf(*tables.table(ConfigTableId::PLED64_2));
    for (std::size_t i = lastAttach + 1; i < log.size(); ++i) {
        const LogLine& l = log[i];
        EXPECT_TRUE(l.ok || failingAnyway.contains({l.serial, l.op, l.index}))
            << l.serial << " " << l.op.toStdString() << " " << l.index << " at " << l.t << ": "
            << l.value.toVariant().toString().toStdString();
        if (l.op == "DiscreteLED" && l.serial == 101) {
            EXPECT_TRUE(led1.contains(l.index)) << l.index;
        }
        if (l.op == "DiscreteLED" && l.serial == 111) {
            EXPECT_TRUE(led2.contains(l.index)) << l.index;
        }
    }

    // Ten boards and the EPIC card, each listed once, all present.
    const QJsonArray grids = QJsonDocument::fromJson(readFile(path("g.json"))).object().value("grids").toArray();
    ASSERT_EQ(grids.size(), 13);
    const QJsonObject list = grids.at(4).toObject();
    EXPECT_EQ(list.value("rows").toArray().size(), 12);
    for (const QJsonValue& c : list.value("colours").toArray())
        EXPECT_EQ(c.toObject().value("colour").toInt(), 65280) << "row " << c.toObject().value("row").toInt();
}

}  // namespace
}  // namespace faultrun
