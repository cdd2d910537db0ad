#include "gauges.h"

#include "fake_servo_test.h"
#include "test_hooks_test.h"
#include "station/core/number_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace station {
namespace {

using testing::FakeServo;

// A station whose [GAUGES] section has these keywords (one row each, column 3 "0") and whose gauge
// grid has a row per table row, as the grid builder leaves it.
StationState stationWithGauges(const std::vector<std::string>& keywords,
                               const std::optional<ConfigTable>& servo1 = std::nullopt,
                               const std::optional<ConfigTable>& servo2 = std::nullopt)
{
    ConfigTable gauges;
    for (std::size_t i = 0; i < keywords.size(); ++i)
        gauges.push_back({std::to_string(i), "gauge " + std::to_string(i), keywords[i], "0"});
    gauges.push_back({});
    StationState state;
    state.gauges = widenGaugeTable(gauges, servo1, servo2);
    state.grid(GridId::Gauges) = Grid(static_cast<int>(gauges.size()) + 1, 7);
    return state;
}

const GaugeRow& row(const StationState& state, std::size_t i) { return (*state.gauges)[i]; }

// ---- Values ------------------------------------------------------------------------------------

struct ValueCase {
    std::string keyword;
    std::function<void(fd::FlightData&)> set;
    std::string value;
    std::string adjusted;
};

class GaugeValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(GaugeValues, ValueAndAdjustedOfOneRow)
{
    const ValueCase& c = GetParam();
    StationState state = stationWithGauges({c.keyword});
    c.set(state.record);
    ComputeGaugeValues(state, {});
    EXPECT_EQ(row(state, 0)[3], c.value);
    EXPECT_EQ(row(state, 0)[4], c.adjusted);
}

INSTANTIATE_TEST_SUITE_P(Keywords, GaugeValues, ::testing::Values(
    ValueCase{"KIAS", [](fd::FlightData& r) { r.KIAS = 250.5f; }, "250.5", "250"},
    ValueCase{"KIAS", [](fd::FlightData& r) { r.KIAS = 251.5f; }, "251.5", "252"},
    ValueCase{"KIAS", [](fd::FlightData& r) { r.KIAS = -3; }, "-3", "0"},
    ValueCase{"ALT", [](fd::FlightData& r) { r.ShipDown = -10000; }, "-10000", "10000"},
    ValueCase{"RALT", [](fd::FlightData& r) { r.ShipDown = -10000; }, "-10000", "10000"},
    ValueCase{"CPALT", [](fd::FlightData& r) { r.ShipDown = -10000; }, "8000", "8000"},
    ValueCase{"CPALT", [](fd::FlightData& r) { r.ShipDown = -40000; }, "15344", "15344"},
    ValueCase{"CPALT", [](fd::FlightData& r) { r.ShipDown = -70000; }, "24000", "24000"},
    ValueCase{"RALT", [](fd::FlightData& r) { r.ShipDown = -70000; }, "-70000", "70000"},
    ValueCase{"RALT", [](fd::FlightData& r) { r.ShipDown = -200000; }, "-200000", "100000"},
    ValueCase{"RALT", [](fd::FlightData& r) { r.ShipDown = 50; }, "50", "0"},
    ValueCase{"ATTITUDE", [](fd::FlightData& r) { r.Pitch = 0.5f; }, "0.5", "-25"},
    ValueCase{"ATTITUDE", [](fd::FlightData& r) { r.Pitch = -0.1f; }, "-0.1", "5.73"},
    ValueCase{"ATTITUDE", [](fd::FlightData& r) { r.Pitch = -1; }, "-1", "25"},
    ValueCase{"AOA", [](fd::FlightData& r) { r.Alpha = 10; }, "10", "-17.14"},
    ValueCase{"AOA", [](fd::FlightData& r) { r.Alpha = 40; }, "40", "-60"},
    ValueCase{"AOA", [](fd::FlightData& r) { r.Alpha = -40; }, "-40", "60"},
    ValueCase{"VVI", [](fd::FlightData& r) { r.ShipDownRate = -100; }, "-100", "28.57"},
    ValueCase{"VVI", [](fd::FlightData& r) { r.ShipDownRate = -10000; }, "-10000", "2000"},
    ValueCase{"VVI", [](fd::FlightData& r) { r.ShipDownRate = 10000; }, "10000", "-2000"},
    ValueCase{"RPM", [](fd::FlightData& r) { r.RPM = 84.5f; }, "84.5", "84"},
    ValueCase{"NOZPOS", [](fd::FlightData& r) { r.NozzlePos = 33.6f; }, "33.6", "34"},
    ValueCase{"OILPRES", [](fd::FlightData& r) { r.OilPressure = 41.2f; }, "41.2", "41"},
    ValueCase{"SPEEDBRAKE", [](fd::FlightData& r) { r.SpeedBrake = 28.645f; }, "28.645", "28.64"},
    ValueCase{"EPUFuel", [](fd::FlightData& r) { r.EPUFuel = 99.6f; }, "99.6", "100"},
    ValueCase{"epufuel", [](fd::FlightData& r) { r.EPUFuel = 99.6f; }, "99.6", "100"},
    ValueCase{"EPUFUEL", [](fd::FlightData& r) { r.EPUFuel = 99.6f; }, "99.6", "100"},
    ValueCase{"FuelFlow", [](fd::FlightData& r) { r.FuelFlow = 9000.5f; }, "9000.5", "9000"},
    ValueCase{"FUELINT", [](fd::FlightData& r) { r.InternalFuel = 3000.4f; }, "3000.4", "3000"},
    ValueCase{"FUELEXT", [](fd::FlightData& r) { r.ExternalFuel = 2000.3f; }, "2000.3", "2000"},
    ValueCase{"FUELTOT", [](fd::FlightData& r) { r.InternalFuel = 3000.4f; r.ExternalFuel = 2000.3f; },
              "5000.7", "5001"}),
    [](const auto& info) { return info.param.keyword + "_" + std::to_string(info.index); });

TEST(GaugeValues, RpmAndAltitudeRoundAsRoundingThenPrintingDoes)
{
    // Rounded and printed in one step: the text must be the rounded Double's own, halves to even
    // and either sign included, for values on and beside every half.
    std::vector<float> values{0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, -0.3f,
                              99.5f, 100.5f, -10000.5f, 12345.5f, 16777216.0f, -16777215.0f, 1e20f, -1e-7f};
    for (int i = -4000; i <= 4000; ++i)
        values.push_back(static_cast<float>(i) * 0.25f + 0.125f * static_cast<float>(i % 3));
    for (float v : values) {
        fd::FlightData r;
        r.RPM = v;
        r.ShipDown = v;
        EXPECT_EQ(gaugeCells("RPM", r)->adjusted, doubleText(roundDecimalsHalfEven(v, 0))) << v;
        EXPECT_EQ(gaugeCells("ALT", r)->adjusted, doubleText(-roundDecimalsHalfEven(v, 0))) << v;
    }
}

TEST(GaugeValues, AnUnknownKeywordKeepsItsTextAndCopiesItToAdjusted)
{
    StationState state = stationWithGauges({"HUD", "KIAS"});
    (*state.gauges)[0][3] = "12 knots";
    (*state.gauges)[0][4] = "old";
    state.record.KIAS = 100;
    ComputeGaugeValues(state, {});
    EXPECT_EQ(row(state, 0)[3], "12 knots");
    EXPECT_EQ(row(state, 0)[4], "12 knots");
    EXPECT_EQ(row(state, 1)[4], "100") << "the rows after it are computed";
}

TEST(GaugeValues, CabinAltitudeBandsIncludeTheirUpperBounds)
{
    EXPECT_EQ(cabinAltitude(-7999), 7999);
    EXPECT_EQ(cabinAltitude(-8000), 8000);
    EXPECT_EQ(cabinAltitude(-23000), 8000);
    EXPECT_FLOAT_EQ(cabinAltitude(-23001), 8000.432f);
    EXPECT_FLOAT_EQ(cabinAltitude(-60000), 23984);
    EXPECT_EQ(cabinAltitude(-60001), 24000);
    EXPECT_EQ(cabinAltitude(500), -500) << "below sea level the cabin follows the aircraft";
}

TEST(GaugeValues, FtitScheduleBandsIncludeTheirUpperBounds)
{
    EXPECT_EQ(ftitSchedule(59.9f, 800), 240);
    EXPECT_EQ(ftitSchedule(60, 800), 240);
    EXPECT_EQ(ftitSchedule(70, 800), 600);
    EXPECT_EQ(ftitSchedule(70.5f, 800.5f), 800) << "measured, rounded halves to even";
    EXPECT_EQ(ftitSchedule(93, 801.5f), 802);
    EXPECT_FLOAT_EQ(*ftitSchedule(93.5f, 800), 93.5f * 6.82f + 75.91f);
    EXPECT_EQ(ftitSchedule(std::numeric_limits<float>::quiet_NaN(), 800), std::nullopt);
}

struct FtitCase {
    float rpm;
    float ftit;
    std::string adjusted;
    float writtenBack;
};

class FtitSchedule : public ::testing::TestWithParam<FtitCase> {};

TEST_P(FtitSchedule, AdjustedAndWrittenIntoTheRecordForLaterRows)
{
    const FtitCase& c = GetParam();
    StationState state = stationWithGauges({"FTIT", "ftit"});
    state.record.RPM = c.rpm;
    state.record.FTIT = c.ftit;
    ComputeGaugeValues(state, {});
    EXPECT_EQ(row(state, 0)[3], singleText(c.ftit)) << "Value is the record's FTIT before the schedule";
    EXPECT_EQ(row(state, 0)[4], c.adjusted);
    EXPECT_FLOAT_EQ(state.record.FTIT, c.writtenBack);
    EXPECT_EQ(row(state, 1)[3], c.adjusted) << "a second FTIT row reads the scheduled value";
    EXPECT_EQ(row(state, 1)[4], c.adjusted);
}

INSTANTIATE_TEST_SUITE_P(Rpm, FtitSchedule, ::testing::Values(
    FtitCase{50, 900, "240", 240},
    FtitCase{65, 900, "420", 420},
    FtitCase{80, 650.4f, "650", 650},
    FtitCase{100, 650.4f, "757.91", 757.91f}),
    [](const auto& info) { return "Rpm" + std::to_string(static_cast<int>(info.param.rpm)); });

TEST(GaugeValues, TheYieldComesBeforeAnyRowIsWritten)
{
    StationState state = stationWithGauges({"KIAS"});
    state.record.KIAS = 100;
    testing::RecordingHooks rec;
    rec.onYield = [&] {
        EXPECT_EQ(row(state, 0)[4], "");
        state.record.KIAS = 200;  // a reply arriving inside the yield
    };
    ComputeGaugeValues(state, rec.hooks);
    EXPECT_EQ(rec.yields, 1);
    EXPECT_EQ(row(state, 0)[4], "200");
}

TEST(GaugeValues, NoGaugeTableIsNothingToDo)
{
    StationState state;
    testing::RecordingHooks rec;
    ComputeGaugeValues(state, rec.hooks);
    EXPECT_EQ(rec.yields, 1);
    EXPECT_FALSE(state.gauges);
}

// Polls over records that repeat and change, with and without the rows kept from poll to poll:
// the kept rows must leave every cell and the record (the FTIT schedule) as a fresh step does.
TEST(GaugeValues, KeptRowsMakeTheSameCellsAndRecordAsAFreshStepPollAfterPoll)
{
    const std::vector<std::string> keywords{"KIAS", "RPM", "FTIT", "ftit", "FUELTOT", "ALT", "CPALT", "HUD"};
    StationState kept = stationWithGauges(keywords);
    StationState fresh = stationWithGauges(keywords);
    GaugeRows rows;
    fd::FlightData cruise;
    cruise.KIAS = 300.5f;
    cruise.RPM = 95;
    cruise.FTIT = 700.4f;
    cruise.InternalFuel = 5000.5f;
    cruise.ExternalFuel = 2000;
    cruise.ShipDown = -30000;
    fd::FlightData idle = cruise;
    idle.RPM = 65;  // another band of the schedule: FTIT's rows change although FTIT did not
    fd::FlightData stalled = cruise;
    stalled.RPM = std::numeric_limits<float>::quiet_NaN();  // no schedule: column 4 keeps its text
    fd::FlightData fuel = cruise;
    fuel.ExternalFuel = 0;  // only the second field of "FUELTOT" moves
    const std::vector<fd::FlightData> polls{cruise, cruise, idle, idle, stalled, stalled, cruise, fuel, fuel, cruise};
    for (std::size_t p = 0; p < polls.size(); ++p) {
        kept.record = polls[p];
        fresh.record = polls[p];
        ComputeGaugeValues(kept, {}, rows);
        ComputeGaugeValues(fresh, {});
        EXPECT_EQ(*kept.gauges, *fresh.gauges) << "poll " << p;
        EXPECT_EQ(kept.record.FTIT, fresh.record.FTIT) << "poll " << p;
    }

    // A table replaced in place (the same storage, the same size) under a moved revision: the rows
    // are found again.
    const std::vector<std::string> swapped{"RPM", "KIAS", "FTIT", "FUELINT", "FUELTOT", "ALT", "CPALT", "HUD"};
    const GaugeTable replacement = *stationWithGauges(swapped).gauges;
    for (StationState* state : {&kept, &fresh}) {
        const GaugeRow* storage = state->gauges->data();
        *state->gauges = replacement;
        ASSERT_EQ(state->gauges->data(), storage);
        state->tablesReplaced();
        state->record = cruise;
    }
    ComputeGaugeValues(kept, {}, rows);
    ComputeGaugeValues(fresh, {});
    EXPECT_EQ(*kept.gauges, *fresh.gauges);
    EXPECT_EQ(row(kept, 0)[4], "95");
}

// ---- Servos ------------------------------------------------------------------------------------

ConfigTable servoRows(std::vector<std::pair<std::string, std::string>> motorAndRow)
{
    ConfigTable t;
    for (auto& [motor, gaugeRow] : motorAndRow)
        t.push_back({motor, "needle", "", gaugeRow});
    t.push_back({});
    return t;
}

struct Boards {
    FakeServo four1{4, 401};
    FakeServo four2{4, 402};
    FakeServo one1{1, 501};
    FakeServo one2{1, 502};
    ServoBoards slots{&four1, &four2, &one1, &one2, true, true};
    ServoBoardsSource source() { return [this] { return slots; }; }
};

using Write = FakeServo::Write;
MATCHER_P2(IsWrite, motor, position, "")
{
    return arg.motor == motor && ::testing::Value(arg.position, ::testing::FloatEq(position));
}

TEST(GaugeServos, FieldThreeOneFollowsTheFirstGaugeAndNFollowsTheLast)
{
    // Three gauges; board 1 motor 2 follows gauge row 1 (the first), motor 3 row 3 (the last);
    // board 2 motor 0 follows the second.
    StationState state = stationWithGauges({"KIAS", "RPM", "AOA"}, servoRows({{"2", "1"}, {"3", "3"}}),
                                           servoRows({{"0", "2"}}));
    state.record.KIAS = 120;
    state.record.RPM = 85;
    state.record.Alpha = 10;
    ComputeGaugeValues(state, {});
    Boards b;
    DriveGaugeServos(state, b.source(), {});
    EXPECT_THAT(b.four1.writes, ::testing::ElementsAre(IsWrite(2, 120), IsWrite(3, -17.14f)));
    EXPECT_THAT(b.four2.writes, ::testing::ElementsAre(IsWrite(0, 85)));
}

TEST(GaugeServos, EveryPollSendsAgainAndNothingWithoutTheFlag)
{
    StationState state = stationWithGauges({"KIAS"}, servoRows({{"1", "1"}}));
    state.record.KIAS = 120;
    ComputeGaugeValues(state, {});
    Boards b;
    DriveGaugeServos(state, b.source(), {});
    DriveGaugeServos(state, b.source(), {});
    EXPECT_EQ(b.four1.writes.size(), 2u) << "unchanged positions are sent again";
    b.slots.fourServoFlag = false;
    DriveGaugeServos(state, b.source(), {});
    EXPECT_EQ(b.four1.writes.size(), 2u);
}

TEST(GaugeServos, AMotorInRowZeroDrivesNothing)
{
    // Field 3 = 0 puts the motor number in row 0, which has no row above it.
    StationState state = stationWithGauges({"KIAS"}, servoRows({{"1", "0"}}));
    ComputeGaugeValues(state, {});
    Boards b;
    DriveGaugeServos(state, b.source(), {});
    EXPECT_TRUE(b.four1.writes.empty());
}

TEST(GaugeServos, BlankOrBadCellsAndRefusalsAreSkipped)
{
    StationState state = stationWithGauges({"KIAS", "HUD", "RPM", "KIAS"});
    GaugeTable& g = *state.gauges;
    g[1][kGaugeP4S1Column] = "   ";  // blank once spaces are removed: no motor
    g[2][kGaugeP4S1Column] = "1";    // follows "HUD", whose copied text is no number
    g[3][kGaugeP4S1Column] = "7";    // a motor the board lacks
    g[4][kGaugeP4S1Column] = " 2 ";  // follows the last row, past everything that failed
    g[1][3] = "HUD text";
    state.record.KIAS = 300;  // out of the motor's range: sent as it is, refused, skipped
    state.record.RPM = 90;
    ComputeGaugeValues(state, {});
    Boards b;
    DriveGaugeServos(state, b.source(), {});
    EXPECT_THAT(b.four1.writes, ::testing::ElementsAre(IsWrite(7, 90), IsWrite(2, 300)));
    EXPECT_FALSE(b.four1.writes[1].ok) << "positions are not limited by the station";
}

// The [CALIBRATION] rows, read as the station reads them.
Calibrations calibrationsFrom(const std::string& rows)
{
    const ConfigParseResult parsed = parseConfigFile("[CALIBRATION]\n" + rows);
    const CalibrationRead read = readCalibrations(parsed.config);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front().text;
    return read.calibrations;
}

TEST(GaugeServos, ACalibratedMotorIsSentItsPositionAndTheGridKeepsTheAdjustedValue)
{
    // Board 1: motor 0 calibrated on airspeed, motor 2 on the altitude; board 2's motor 0 on the
    // same airspeed has no calibration of its own (only board 1's motor 0 has), so it gets the value.
    StationState state = stationWithGauges({"KIAS", "ALT"}, servoRows({{"0", "1"}, {"2", "2"}}),
                                           servoRows({{"0", "1"}}));
    state.calibrations = calibrationsFrom("P4SERVO-1,0,0..220,0:0 400:100 850:210\n"
                                          "P4SERVO-1,2,0..220,0:0 50000:220\n");
    state.record.KIAS = 600;
    state.record.ShipDown = -60000;  // beyond the last breakpoint: held at it
    ComputeGaugeValues(state, {});
    Boards b;
    DriveGaugeServos(state, b.source(), {});
    EXPECT_THAT(b.four1.writes, ::testing::ElementsAre(IsWrite(0, 148.888885f), IsWrite(2, 220)));
    EXPECT_THAT(b.four2.writes, ::testing::ElementsAre(IsWrite(0, 600)));
    EXPECT_EQ(state.grid(GridId::Gauges).text(1, kGaugeAdjustedColumn), "600");
    EXPECT_EQ(state.grid(GridId::Gauges).text(2, kGaugeAdjustedColumn), "60000");
}

// The motor and position cells kept from poll to poll send what converting them afresh sends,
// as the values, the motor cells and the calibrations change and repeat.
TEST(GaugeServos, KeptCellsSendWhatFreshlyReadCellsSend)
{
    StationState state = stationWithGauges({"KIAS", "RPM"}, servoRows({{"1", "1"}, {"2", "2"}}),
                                           servoRows({{"0", "1"}}));
    GaugeServoCells cells;
    Boards kept;
    Boards fresh;
    const auto poll = [&](float kias, float rpm) {
        state.record.KIAS = kias;
        state.record.RPM = rpm;
        ComputeGaugeValues(state, {});
        DriveGaugeServos(state, kept.source(), {}, cells);
        DriveGaugeServos(state, fresh.source(), {});
    };
    poll(120, 80);
    poll(120, 80);
    poll(130, 80);
    (*state.gauges)[1][kGaugeP4S1Column] = "3";   // another motor follows KIAS
    (*state.gauges)[2][kGaugeP4S1Column] = "x";   // no motor follows RPM
    poll(130, 80);
    poll(130, 85);
    state.calibrations = calibrationsFrom("P4SERVO-1,3,0..220,0:0 400:100\n");
    poll(130, 85);
    (*state.gauges)[2][kGaugeP4S1Column] = "2";
    poll(130, 85);
    const auto same = [](const std::vector<Write>& a, const std::vector<Write>& b) {
        EXPECT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            EXPECT_EQ(a[i].motor, b[i].motor) << "write " << i;
            EXPECT_FLOAT_EQ(a[i].position, b[i].position) << "write " << i;
        }
    };
    same(kept.four1.writes, fresh.four1.writes);
    same(kept.four2.writes, fresh.four2.writes);
    EXPECT_THAT(kept.four1.writes.back(), IsWrite(2, 85));
}

TEST(GaugeServos, ARefusalIsSaidOnceUntilTheMotorWorksAndFailsAnew)
{
    StationState state = stationWithGauges({"KIAS", "FTIT"}, servoRows({{"2", "1"}, {"3", "2"}}));
    Boards b;
    testing::RecordingHooks rec;
    const auto poll = [&](float kias) {
        state.record.KIAS = kias;
        state.record.RPM = 100;  // FTIT 757.91: refused on every poll
        ComputeGaugeValues(state, rec.hooks);
        DriveGaugeServos(state, b.source(), rec.hooks);
    };
    poll(300);
    poll(310);  // another value, still refused: not said again
    EXPECT_THAT(rec.refusals,
                ::testing::ElementsAre("servo 401 motor 2 refused 300: outside -23..233; calibrate it in [CALIBRATION]",
                                       "servo 401 motor 3 refused 757.91: outside -23..233; calibrate it in "
                                       "[CALIBRATION]"));
    poll(100);
    poll(320);
    ASSERT_EQ(rec.refusals.size(), 3u);
    EXPECT_EQ(rec.refusals[2], "servo 401 motor 2 refused 320: outside -23..233; calibrate it in [CALIBRATION]");
    EXPECT_EQ(b.four1.writes.size(), 8u) << "every poll still sends every motor";

    // A refusal inside the range (a board that is away) says no range.
    b.four1.writes.clear();
    state.record.KIAS = 50;
    state.gauges->at(1)[kGaugeP4S1Column] = "7";  // a motor the board lacks
    ComputeGaugeValues(state, rec.hooks);
    DriveGaugeServos(state, b.source(), rec.hooks);
    EXPECT_EQ(rec.refusals.back(), "servo 401 motor 7 refused 50");
}

TEST(GaugeServos, TheAssignmentsShownAreTheOnesTheServoPassDrives)
{
    // Every gauge row a different adjusted value; the motors spread over both boards, one on the
    // last row and one naming row 0 (which drives nothing).
    StationState state = stationWithGauges({"HUD", "HUD", "HUD", "HUD", "HUD"},
                                           servoRows({{"0", "1"}, {"1", "2"}, {"2", "5"}, {"3", "0"}}),
                                           servoRows({{"3", "4"}, {"0", "3"}}));
    for (std::size_t r = 0; r + 1 < state.gauges->size(); ++r)
        (*state.gauges)[r][3] = std::to_string(10 * (r + 1));
    ComputeGaugeValues(state, {});
    Boards b;
    DriveGaugeServos(state, b.source(), {});

    const std::vector<MotorAssignment> shown = motorAssignments(*state.gauges);
    std::vector<Write> expected1, expected2;
    for (const MotorAssignment& a : shown)
        (a.board == ServoBoardId::FourServo1 ? expected1 : expected2)
            .push_back({std::stoi(a.motor), 10.0f * static_cast<float>(a.gaugeRow + 1), true});
    ASSERT_EQ(shown.size(), 5u);
    const auto same = [](const std::vector<Write>& a, const std::vector<Write>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Write& x, const Write& y) {
                   return x.motor == y.motor && x.position == y.position && x.ok == y.ok;
               });
    };
    EXPECT_TRUE(same(b.four1.writes, expected1));
    EXPECT_TRUE(same(b.four2.writes, expected2));
    // And they are the rows the file names, counted from 1.
    EXPECT_EQ(shown[0].motor, "0");
    EXPECT_EQ(shown[0].gaugeRow, 0u);
    EXPECT_EQ(shown.back().motor, "2");
    EXPECT_EQ(shown.back().gaugeRow, 4u);
}

TEST(GaugeServos, EmptySlotsWhileTheFlagIsSetAreSkipped)
{
    StationState state = stationWithGauges({"KIAS"}, servoRows({{"0", "1"}}), servoRows({{"0", "1"}}));
    ComputeGaugeValues(state, {});
    Boards b;
    b.slots.fourServo1 = nullptr;
    DriveGaugeServos(state, b.source(), {});
    EXPECT_EQ(b.four2.writes.size(), 1u);
}

TEST(GaugeServos, AYieldAfterEveryRowThenThatRowsGridCells)
{
    StationState state = stationWithGauges({"KIAS", "RPM"});
    state.record.KIAS = 120.4f;
    state.record.RPM = 85;
    ComputeGaugeValues(state, {});
    const Grid& grid = state.grid(GridId::Gauges);
    std::vector<std::string> seen;
    testing::RecordingHooks rec;
    rec.onYield = [&] { seen.push_back(std::string(grid.textOr(1, 3)) + "|" + std::string(grid.textOr(2, 3))); };
    DriveGaugeServos(state, {}, rec.hooks);
    EXPECT_EQ(rec.windowChanges, 0) << "the grid tells the window itself";
    EXPECT_THAT(seen, ::testing::ElementsAre("|", "120.4|", "120.4|85")) << "three rows, the empty last one too";
    EXPECT_EQ(grid.textOr(1, 4), "120");
    EXPECT_EQ(grid.textOr(2, 4), "85");
    EXPECT_EQ(grid.textOr(3, 3), "") << "the empty last row is not shown";
}

TEST(GaugeServos, WithoutScreenUpdateMotorsMoveAndTheGridKeepsItsTexts)
{
    StationState state = stationWithGauges({"KIAS"}, servoRows({{"0", "1"}}));
    state.grid(GridId::Gauges).setText(1, 3, "last");
    state.flags.screenUpdate = false;
    state.record.KIAS = 120;
    ComputeGaugeValues(state, {});
    Boards b;
    DriveGaugeServos(state, b.source(), {});
    EXPECT_EQ(b.four1.writes.size(), 1u);
    EXPECT_EQ(state.grid(GridId::Gauges).textOr(1, 3), "last");
}

TEST(GaugeServos, ABoardReleasedDuringAYieldIsNotUsedAfterIt)
{
    StationState state = stationWithGauges({"KIAS", "RPM"}, servoRows({{"0", "1"}, {"1", "2"}}));
    ComputeGaugeValues(state, {});
    auto board = std::make_unique<FakeServo>(4);
    ServoBoards slots{board.get(), nullptr, nullptr, nullptr, true, false};
    testing::RecordingHooks rec;
    rec.onYield = [&] {
        if (rec.yields == 2) {  // after the row that moved motor 0: the shutdown releases the board
            EXPECT_EQ(board->writes.size(), 1u);
            board.reset();
            slots.fourServo1 = nullptr;
        }
    };
    DriveGaugeServos(state, [&] { return slots; }, rec.hooks);
    EXPECT_EQ(rec.yields, 3);
}

TEST(GaugeServos, AGaugeTableWithoutDataRowsStillYieldsPerRow)
{
    StationState state;
    state.gauges = GaugeTable(3);  // a [GAUGES] header with no rows
    testing::RecordingHooks rec;
    DriveGaugeServos(state, {}, rec.hooks);
    EXPECT_EQ(rec.yields, 3);
}

// ---- G-suit ------------------------------------------------------------------------------------

struct GSuitCase {
    float gs;
    std::string g;
    float position;
    std::string positionText;
};

class GSuitServo : public ::testing::TestWithParam<GSuitCase> {};

TEST_P(GSuitServo, BothBoardsAndTheReadOuts)
{
    const GSuitCase& c = GetParam();
    StationState state;
    state.record.GS = c.gs;
    Boards b;
    testing::RecordingHooks rec;
    rec.onYield = [&] { EXPECT_EQ(rec.windowChanges, 1) << "the read-outs are shown before events run"; };
    DriveGSuitServo(state, b.source(), rec.hooks);
    EXPECT_THAT(b.one1.writes, ::testing::ElementsAre(IsWrite(0, c.position)));
    EXPECT_THAT(b.one2.writes, ::testing::ElementsAre(IsWrite(0, c.position)));
    EXPECT_TRUE(b.four1.writes.empty());
    EXPECT_EQ(state.window.labels[kLabelGForce], c.g);
    EXPECT_EQ(state.window.labels[kLabelServo1], c.positionText);
    EXPECT_EQ(state.window.labels[kLabelServo2], c.positionText);
    EXPECT_EQ(rec.yields, 1);
}

INSTANTIATE_TEST_SUITE_P(LoadFactor, GSuitServo, ::testing::Values(
    GSuitCase{3.0f, "3", 0, "0"},
    GSuitCase{3.5f, "3.5", 35, "35"},
    GSuitCase{9, "9", 90, "90"},
    GSuitCase{3.0004f, "3", 0, "0"},
    GSuitCase{3.0006f, "3.001", 30.01f, "30.01"},
    GSuitCase{-1.5f, "-1.5", 0, "0"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(GSuitServo, OneSingleServoBoardAndTheEmptySecondSlot)
{
    StationState state;
    state.record.GS = 5;
    FakeServo board(1);
    DriveGSuitServo(state, [&] { return ServoBoards{nullptr, nullptr, &board, nullptr, false, true}; }, {});
    EXPECT_THAT(board.writes, ::testing::ElementsAre(IsWrite(0, 50)));
    EXPECT_EQ(state.window.labels[kLabelServo2], "50") << "the read-out shows what was meant for it";
}

TEST(GSuitServo, EachSuitServoFollowsItsOwnCalibrationAndItsReadOutShowsWhatItWasSent)
{
    StationState state;
    state.calibrations = calibrationsFrom("SERVO-1,0,0..180,0:0 90:180\n");
    state.record.GS = 5;
    Boards b;
    DriveGSuitServo(state, b.source(), {});
    EXPECT_THAT(b.one1.writes, ::testing::ElementsAre(IsWrite(0, 100)));
    EXPECT_THAT(b.one2.writes, ::testing::ElementsAre(IsWrite(0, 50)));
    EXPECT_EQ(state.window.labels[kLabelGForce], "5");
    EXPECT_EQ(state.window.labels[kLabelServo1], "100");
    EXPECT_EQ(state.window.labels[kLabelServo2], "50");
}

TEST(GSuitServo, NothingMovesWithoutTheFlagAndTheLabelsWaitForScreenUpdate)
{
    StationState state;
    state.record.GS = 5;
    state.flags.screenUpdate = false;
    state.window.labels[kLabelGForce] = "last";
    Boards b;
    testing::RecordingHooks rec;
    DriveGSuitServo(state, b.source(), rec.hooks);
    EXPECT_EQ(b.one1.writes.size(), 1u);
    EXPECT_EQ(state.window.labels[kLabelGForce], "last");
    EXPECT_EQ(rec.windowChanges, 0);
    b.slots.singleServoFlag = false;
    state.flags.screenUpdate = true;
    DriveGSuitServo(state, b.source(), {});
    EXPECT_EQ(b.one1.writes.size(), 1u);
    EXPECT_EQ(state.window.labels[kLabelGForce], "5");
}

}  // namespace
}  // namespace station
