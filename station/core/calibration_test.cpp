#include "calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace station {
namespace {

CalibrationRead readFrom(const std::string& rows)
{
    const ConfigParseResult parsed = parseConfigFile("[PTLED-1]\n[CALIBRATION]\n" + rows);
    EXPECT_FALSE(parsed.error);
    return readCalibrations(parsed.config);
}

TEST(Calibration, PiecewiseLinearHeldAtBothEndsAndWithinTheMotorsRange)
{
    const CalibrationRead read = readFrom("P4SERVO-1,0,-20..200,0:-20 100:40 300:200 400:250\n");
    ASSERT_TRUE(read.present);
    const MotorCalibration* cal = read.calibrations.find(ServoBoardId::FourServo1, 0);
    ASSERT_NE(cal, nullptr);
    struct Case {
        double adjusted;
        double position;
    };
    for (const Case& c : {Case{-50, -20}, Case{0, -20}, Case{50, 10}, Case{100, 40}, Case{200, 120},
                          Case{300, 200},
                          // The last breakpoint lies beyond the motor's maximum: the needle stops there.
                          Case{350, 200}, Case{1e9, 200}, Case{-std::numeric_limits<double>::infinity(), -20}})
        EXPECT_DOUBLE_EQ(cal->position(c.adjusted).value(), c.position) << c.adjusted;
    EXPECT_FALSE(cal->position(std::nan("")));
    // Only that motor is calibrated.
    EXPECT_EQ(read.calibrations.find(ServoBoardId::FourServo1, 1), nullptr);
    EXPECT_EQ(read.calibrations.find(ServoBoardId::FourServo2, 0), nullptr);
    ASSERT_EQ(read.problems.size(), 1u);
    EXPECT_FALSE(read.problems[0].unusable);
    EXPECT_EQ(read.problems[0].line, 3u);
    EXPECT_NE(read.problems[0].text.find("outside the motor's range -20..200"), std::string::npos)
        << read.problems[0].text;
}

TEST(Calibration, DecreasingPositionsTurnTheNeedleTheOtherWay)
{
    const CalibrationRead read = readFrom("SERVO-2,0,0..180, 0:180, 90:0\n");
    const MotorCalibration* cal = read.calibrations.find(ServoBoardId::Servo2, 0);
    ASSERT_NE(cal, nullptr);
    EXPECT_DOUBLE_EQ(*cal->position(45), 90);
    EXPECT_TRUE(read.problems.empty());
}

TEST(Calibration, RowsThatCannotBeUsedLeaveTheMotorUncalibratedAndSayWhy)
{
    struct Case {
        const char* row;
        const char* said;
    };
    for (const Case& c : {
             Case{"P4SERVO-1,0,-23..233,0:0 100:50 90:60", "not increasing: 90 follows 100"},
             Case{"P4SERVO-1,0,-23..233,0:0 0:50", "not increasing"},
             Case{"P4SERVO-1,0,-23..233,0:0", "at least two breakpoints"},
             Case{"P4SERVO-1,0,-23..233,", "at least two breakpoints"},
             Case{"P4SERVO-1,0,-23..233,0:0 100=50", "\"100=50\" is not \"adjusted:position\""},
             Case{"P4SERVO-1,0,-23..233,0:0 x:50", "is not \"adjusted:position\""},
             Case{"P4SERVO-1,0,-23 233,0:0 100:50", "is not \"min..max\""},
             Case{"P4SERVO-1,0,233..-23,0:0 100:50", "its minimum must be below its maximum"},
             Case{"P4SERVO-1,4,-23..233,0:0 100:50", "not a motor of a four-servo board (0 to 3)"},
             Case{"P4SERVO-1,1.5,-23..233,0:0 100:50", "not a motor of a four-servo board"},
             Case{"SERVO-1,1,-23..233,0:0 100:50", "single-motor board's motor 0"},
             Case{"P4SERVO-3,0,-23..233,0:0 100:50", "must be P4SERVO-1, P4SERVO-2, SERVO-1 or SERVO-2"},
             Case{"P4SERVO-1,0,-23..233,0:0 1e999:50", "is not \"adjusted:position\""},
         }) {
        const CalibrationRead read = readFrom(std::string(c.row) + "\n");
        EXPECT_EQ(read.calibrations.count(), 0u) << c.row;
        ASSERT_EQ(read.problems.size(), 1u) << c.row;
        EXPECT_TRUE(read.problems[0].unusable) << c.row;
        EXPECT_EQ(read.problems[0].line, 3u) << c.row;
        EXPECT_NE(read.problems[0].text.find(c.said), std::string::npos) << c.row << ": " << read.problems[0].text;
    }
}

TEST(Calibration, ARepeatedMotorOrSectionIsSaidAndTheLaterRowWins)
{
    const CalibrationRead read = readFrom("P4SERVO-2,3,0..100,0:0 10:10\n"
                                          "[CALIBRATION]\n"
                                          "P4SERVO-2,3,0..100,0:0 10:100\n");
    const MotorCalibration* cal = read.calibrations.find(ServoBoardId::FourServo2, 3);
    ASSERT_NE(cal, nullptr);
    EXPECT_DOUBLE_EQ(*cal->position(5), 50);
    ASSERT_EQ(read.problems.size(), 2u);
    EXPECT_EQ(read.problems[0].line, 4u);
    EXPECT_NE(read.problems[0].text.find("second time"), std::string::npos);
    EXPECT_EQ(read.problems[1].line, 5u);
    EXPECT_NE(read.problems[1].text.find("first on line 3"), std::string::npos);
}

TEST(Calibration, AFileWithoutTheSectionHasNone)
{
    const ConfigParseResult parsed = parseConfigFile("[PTLED-1]\n[GAUGES]\n0,Airspeed,KIAS,0\n");
    const CalibrationRead read = readCalibrations(parsed.config);
    EXPECT_FALSE(read.present);
    EXPECT_EQ(read.calibrations.count(), 0u);
    EXPECT_TRUE(read.problems.empty());
}

TEST(CalibrationReload, AnEditReplacesTheTableAFailingFileKeepsItAndSaysWhy)
{
    const std::string head = "[PTLED-1]\n[PTLED-2]\n[PTLCD-1]\n[PTLCD-2]\n[EPICAnalogs]\n[CALIBRATION]\n";
    using Outcome = CalibrationReload::Outcome;

    CalibrationReload r = reloadCalibrations(head + "P4SERVO-1,0,0..200,0:0 100:100\n", std::nullopt);
    ASSERT_EQ(r.outcome, Outcome::Replaced);
    EXPECT_EQ(r.message, "[CALIBRATION] read again: 1 motor calibrated");
    EXPECT_DOUBLE_EQ(*r.calibrations.find(ServoBoardId::FourServo1, 0)->position(50), 50);

    // Another section edited, this one not: nothing to do.
    const auto rows = r.rows;
    r = reloadCalibrations("/ edited\n" + head + "P4SERVO-1,0,0..200,0:0 100:100\n", rows);
    EXPECT_EQ(r.outcome, Outcome::Unchanged);
    EXPECT_TRUE(r.message.empty());

    r = reloadCalibrations(head + "P4SERVO-1,0,0..200,0:0 100:200\n", rows);
    ASSERT_EQ(r.outcome, Outcome::Replaced);
    EXPECT_DOUBLE_EQ(*r.calibrations.find(ServoBoardId::FourServo1, 0)->position(50), 100);

    struct Case {
        std::string file;
        std::string said;
    };
    for (const Case& c : {
             Case{head + "P4SERVO-1,0,0..200,0:0 100:50 90:60\n",
                  "[CALIBRATION] not changed: line 7: calibration of P4SERVO-1 motor 0: the breakpoints are not "
                  "increasing: 90 follows 100"},
             Case{head + "P4SERVO-1,0,0..200,0:0 100:100\n/ a comment\nrow\n",
                  "[CALIBRATION] not changed: line 9: format error: a line outside a section must be a [section] "
                  "header"},
             Case{"[PTLED-1]\n[CALIBRATION]\nP4SERVO-1,0,0..200,0:0 100:120\n",
                  "[CALIBRATION] not changed: the file lacks the required section [PTLED-2]"},
         }) {
        r = reloadCalibrations(c.file, rows);
        EXPECT_EQ(r.outcome, Outcome::Kept) << c.file;
        EXPECT_EQ(r.message, c.said);
    }
    // A file half written by an editor (cut short inside the section) is no file to use: said, kept.
    r = reloadCalibrations(head + "P4SERVO-1,0,0..200,0:0 1", rows);
    EXPECT_EQ(r.outcome, Outcome::Kept);
}

}  // namespace
}  // namespace station
