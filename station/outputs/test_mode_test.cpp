#include "test_mode.h"

#include "devices/virtual_device.h"
#include "station/outputs/lamps.h"
#include "station/outputs/text_displays.h"

#include <gtest/gtest.h>

namespace station {
namespace {

using devices::BoardSpec;
using devices::VirtualDevice;

std::shared_ptr<VirtualDevice> board(std::string_view cls, std::int32_t serial, int motors = 0)
{
    auto d = std::make_shared<VirtualDevice>(BoardSpec{std::string(cls), serial, motors, 1.0f}, nullptr);
    d->setAttached(true);
    return d;
}

TEST(TestMode, TargetsAreGridNamesAndRowsAsTheGridNumbersThem)
{
    struct Case {
        const char* text;
        std::optional<GridId> grid;
        std::size_t row;
    };
    for (const Case& c : {Case{"LED64-1:12", GridId::Led64_1, 11}, Case{"PLED64-2:1", GridId::Led64_2, 0},
                          Case{"P01616-2:3", GridId::Kit_2, 2}, Case{"PTLED-1:2", GridId::TextLed_1, 1},
                          Case{"PTLCD-2:1", GridId::TextLcd_2, 0}, Case{"GAUGES:9", GridId::Gauges, 8},
                          Case{"GAUGES:0", std::nullopt, 0}, Case{"GAUGES:-1", std::nullopt, 0},
                          Case{"GAUGES:x", std::nullopt, 0}, Case{"GAUGES", std::nullopt, 0},
                          Case{"HUD:1", std::nullopt, 0}, Case{"led64-1:1", std::nullopt, 0}, Case{"", std::nullopt, 0}}) {
        const TestTargetParse p = parseTestTarget(c.text);
        ASSERT_EQ(p.target.has_value(), c.grid.has_value()) << c.text << ": " << p.error;
        if (!c.grid) {
            EXPECT_FALSE(p.error.empty());
            continue;
        }
        EXPECT_EQ(p.target->grid, *c.grid) << c.text;
        EXPECT_EQ(p.target->row, c.row) << c.text;
    }
    EXPECT_EQ(testTargetName({GridId::Led64_1, 11}), "PLED64-1:12");
}

struct Station {
    Station()
    {
        state.table(ConfigTableId::PLED64_1) = ConfigTable{{"12", "Master Caution", "1", "1"}, {}};
        state.table(ConfigTableId::PTLED_1) = ConfigTable{{"2", "Fuel flow", "FUELFLOW", ""}, {}};
        state.table(ConfigTableId::PTLCD_1) = ConfigTable{{"1", "Chaff", "CMDS", ""}, {"2", "Flare", "", ""}, {}};
        ConfigTable gauges{{"0", "Airspeed", "KIAS", "0"}, {"1", "Oil", "OILPRES", "0"}, {}};
        ConfigTable servo{{"2", "needle", "", "1"}, {}};
        state.gauges = widenGaugeTable(gauges, servo, std::nullopt);
        boards.slot = [this](BoardSlot s) -> devices::Device* {
            switch (s) {
            case BoardSlot::Led64_1: return led.get();
            case BoardSlot::TextLed_1: return textLed.get();
            case BoardSlot::TextLcd_1: return lcd.get();
            default: return nullptr;
            }
        };
        boards.servos = [this] { return ServoBoards{servo4.get(), nullptr, nullptr, nullptr, true, false}; };
    }
    StationState state;
    std::shared_ptr<VirtualDevice> led = board(devices::kClassLed, 101);
    std::shared_ptr<VirtualDevice> textLed = board(devices::kClassTextLed, 201);
    std::shared_ptr<VirtualDevice> lcd = board(devices::kClassTextLcd, 301);
    std::shared_ptr<VirtualDevice> servo4 = board(devices::kClassServo, 401, 4);
    TestBoards boards;
};

TEST(TestMode, ALampLightsForASecondAndThePollLeavesItAloneMeanwhile)
{
    Station s;
    s.state.window.brightness = 80;
    s.state.outputTest = OutputTest{GridId::Led64_1, 0};
    EXPECT_TRUE(driveOutputTest(s.state, s.boards, 0.0));
    EXPECT_EQ(s.led->led(12), 80);
    // A poll in the middle of the test: the flight data says dark, the test's lamp stays lit.
    UpdateLamps(s.state, GridId::Led64_1, s.state.table(ConfigTableId::PLED64_1), s.led.get(), {});
    EXPECT_EQ(s.led->led(12), 80);
    EXPECT_TRUE(driveOutputTest(s.state, s.boards, 0.99));
    EXPECT_FALSE(driveOutputTest(s.state, s.boards, 1.0));
    EXPECT_EQ(s.led->led(12), 0) << "dark again at the end";
    EXPECT_FALSE(s.state.outputTest);
    s.state.record.LightBits = 1;
    UpdateLamps(s.state, GridId::Led64_1, s.state.table(ConfigTableId::PLED64_1), s.led.get(), {});
    EXPECT_EQ(s.led->led(12), 80) << "the poll drives it again";
}

TEST(TestMode, ATextLineShowsItsDescriptionThenEmpties)
{
    Station s;
    s.state.outputTest = OutputTest{GridId::TextLed_1, 0};
    driveOutputTest(s.state, s.boards, 0.0);
    EXPECT_EQ(s.textLed->line(2), "Fuel flow") << "on the row's display line";
    EXPECT_FALSE(driveOutputTest(s.state, s.boards, kTextTestSeconds));
    EXPECT_EQ(s.textLed->line(2), "");

    s.state.outputTest = OutputTest{GridId::TextLcd_1, 1};
    driveOutputTest(s.state, s.boards, 0.5);
    EXPECT_EQ(s.lcd->line(1), "Flare") << "an LCD row is its line";
}

TEST(TestMode, ANeedleSweepsItsCalibratedRangeInThreeSeconds)
{
    Station s;
    s.state.outputTest = OutputTest{GridId::Gauges, 0};
    // Uncalibrated: the board's range.
    driveOutputTest(s.state, s.boards, 0.0);
    EXPECT_FLOAT_EQ(*s.servo4->motorPosition(2), -23);
    driveOutputTest(s.state, s.boards, 1.5);
    EXPECT_FLOAT_EQ(*s.servo4->motorPosition(2), 105);
    // Calibrated: its own range.
    MotorCalibration cal{10, 190, {{0, 10}, {100, 190}}};
    s.state.calibrations.set(ServoBoardId::FourServo1, 2, cal);
    driveOutputTest(s.state, s.boards, 0.75);
    EXPECT_FLOAT_EQ(*s.servo4->motorPosition(2), 55);
    // The servo pass leaves the needle to the test.
    ComputeGaugeValues(s.state, {});
    DriveGaugeServos(s.state, [&] { return s.boards.servos(); }, {});
    EXPECT_FLOAT_EQ(*s.servo4->motorPosition(2), 55);
    EXPECT_FALSE(driveOutputTest(s.state, s.boards, 3.0));
    EXPECT_FLOAT_EQ(*s.servo4->motorPosition(2), 10) << "back to the bottom of its range";
}

TEST(TestMode, ARowTheStationDoesNotHaveIsSaidAndNothingIsWritten)
{
    Station s;
    EXPECT_EQ(testTargetProblem(s.state, {GridId::Led64_1, 1}), "PLED64-1:2: [PLED64-1] has no row 2");
    EXPECT_EQ(testTargetProblem(s.state, {GridId::Led64_2, 0}), "PLED64-2:1: [PLED64-2] has no row 1");
    EXPECT_EQ(testTargetProblem(s.state, {GridId::Gauges, 1}), "GAUGES:2: no servo motor follows that gauge");
    EXPECT_EQ(testTargetProblem(s.state, {GridId::Gauges, 2}), "GAUGES:3: [GAUGES] has no row 3");
    EXPECT_EQ(testTargetProblem(s.state, {GridId::Led64_1, 0}), "");
    EXPECT_FALSE(driveOutputTest(s.state, s.boards, 0.0)) << "no test running";
}

}  // namespace
}  // namespace station
