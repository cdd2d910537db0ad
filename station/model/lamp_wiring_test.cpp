#include "station/model/wiring.h"

#include "station/core/grid_builders.h"
#include "station/model/virtual_boards_test_support.h"
#include "station/outputs/lamps.h"
#include "station/outputs/text_displays.h"
#include "testing/paths.h"
#include "testing/qt_app.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace station {
namespace {

// The example configuration on one of every lamp and display board, wired as the program wires it.
class LampWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        suitetest::ensureApplication();
        StationModel::Hooks hooks;
        hooks.yield = [this] {
            ++yields;
            if (onYield)
                onYield();
        };
        hooks.end = [this](int status) { ended = status; };
        model = std::make_unique<StationModel>(hooks);

        std::ifstream file(suitetest::sourcePath("examples/Mondrel.cfg"), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const ConfigParseResult parsed = parseConfigFile(text.str());
        ASSERT_FALSE(parsed.error);
        model->state().tables = parsed.config.tables;
        ASSERT_FALSE(buildStationGrids(model->state(), [] {}));

        ASSERT_NO_FATAL_FAILURE(boards.make("PhidgetLED@101,PhidgetLED@102,PhidgetInterfaceKit@201,PhidgetInterfaceKit@202,"
                                            "PhidgetTextLED@301,PhidgetTextLED@302,PhidgetTextLCD@401,PhidgetTextLCD@402"));
        ASSERT_NO_FATAL_FAILURE(boards.install(*model));
        installLamps(*model, *boards.management);
        boards.backend->attachInitial();
        yields = 0;
    }
    void TearDown() override
    {
        boards.manager.reset();
        boards.management.reset();
        model.reset();
    }

    devices::VirtualDevice& board(std::int32_t serial) { return boards.board(serial); }
    void poll()
    {
        model->state().flags.speedBrakeOpen = model->state().record.SpeedBrake > 0;
        model->outputSteps().run(model->state().flags, [this] { model->yield(); });
    }
    std::size_t writesTo(std::int32_t serial)
    {
        std::size_t n = 0;
        for (const devices::WriteRecord& w : boards.backend->writes())
            n += w.serial == serial;
        return n;
    }
    std::string_view cell(GridId grid, int row, int col) { return model->state().grid(grid).textOr(row, col); }

    int yields = 0;
    std::function<void()> onYield;
    int ended = -1;
    std::unique_ptr<StationModel> model;
    testing::VirtualBoards boards;
};

fd::Text130 display(std::string_view text)
{
    fd::Text130 t;
    t.assign(text, ' ');
    return t;
}

TEST_F(LampWiring, PollDrivesLampsAndDisplaysAndMarksTheGrids)
{
    fd::FlightData& r = model->state().record;
    r.LightBits = 1;                      // "Eyebrow - Master Caution", LED-64 1 output 0
    r.LightBits2 = (1 << 10) | 0x40;      // "CMDS - Chaff Low", LED-64 2 output 9; CMDS go
    r.HSIBits = 512;                      // "HSI - Off Flag", InterfaceKit 1 output 8
    r.NoseGearPos = 1;                    // InterfaceKit 1 output 0
    r.SpeedBrake = 0.45f;                 // InterfaceKit 1 output 3, the CMDS read-out
    r.FuelFlow = 3456.4f;
    r.UFCTChan = 12;
    r.ChaffCount = 30;
    r.FlareCount = 7;
    r.PFLLines = display("  ENG FIRE                HYD PRESS");
    r.DEDLines = display(" UHF 242.00");
    QSignalSpy windowChanges(model.get(), &StationModel::windowChanged);
    model->state().window.brightness = 80;
    const std::size_t kit2Writes = writesTo(202);
    poll();

    EXPECT_EQ(board(101).led(0), 80);
    EXPECT_EQ(board(101).led(1), 0);
    EXPECT_EQ(board(102).led(9), 80);
    EXPECT_EQ(board(102).led(10), 0);
    EXPECT_EQ(board(201).output(0), true);
    EXPECT_EQ(board(201).output(1), false);
    EXPECT_EQ(board(201).output(3), true);
    EXPECT_EQ(board(201).output(8), true);
    EXPECT_EQ(writesTo(202), kit2Writes) << "no P01616-2 section";

    EXPECT_EQ(board(301).line(0), "  3456");
    EXPECT_EQ(board(301).line(2), "  12");
    EXPECT_EQ(board(302).line(0), "GO  DSPRDY");
    EXPECT_EQ(board(302).line(1), "  LO 30 7");
    EXPECT_EQ(board(401).line(0), "ENG FIRE");
    EXPECT_EQ(board(401).line(1), "") << "one PFL row: the table's empty last row blanks line 1";
    EXPECT_EQ(board(402).line(0), "            CHAFF:30");
    EXPECT_EQ(board(402).line(1), "SB 45%      FLARE:07");

    EXPECT_EQ(cell(GridId::Led64_1, 1, kLampMarkColumn), "*");
    EXPECT_EQ(cell(GridId::Led64_1, 2, kLampMarkColumn), "");
    EXPECT_EQ(cell(GridId::Led64_2, 10, kLampMarkColumn), "*");
    EXPECT_EQ(cell(GridId::Kit_1, 16, kLampMarkColumn), "");
    EXPECT_EQ(cell(GridId::Kit_1, 9, kLampMarkColumn), "*");
    EXPECT_EQ(cell(GridId::TextLed_1, 1, kTextValueColumn), "  3456");
    EXPECT_EQ(cell(GridId::TextLcd_2, 1, kTextValueColumn), "            CHAFF:30");
    EXPECT_EQ(model->state().window.labels[kLabelDed], "UHF 242.00\r\r\r\r\r");
    EXPECT_EQ(model->state().window.labels[kLabelPfl], " ENG FIRE\rHYD PRESS\r\r\r\r");
    EXPECT_EQ(windowChanges.count(), 2);
    // Step 4, four lamp passes, two TextLED and two TextLCD passes, the PFD row's conversion and
    // pick, and the two labels with their conversions.
    EXPECT_EQ(yields, 1 + 4 + 2 + 2 + 1 * 2 + 2 * 2);

    // The flight moves on: the next poll follows.
    r.LightBits = 0;
    r.SpeedBrake = 0;
    poll();
    EXPECT_EQ(board(101).led(0), 0);
    EXPECT_EQ(board(201).output(3), false);
    EXPECT_EQ(board(402).line(1), "            FLARE:07");
    EXPECT_EQ(cell(GridId::Led64_1, 1, kLampMarkColumn), "");
}

TEST_F(LampWiring, ShutdownInsideAYieldEndsThePoll)
{
    model->state().record.LightBits = 1;
    model->state().record.LightBits2 = 1 << 10;
    model->state().record.FuelFlow = 100;
    // The yield after LED-64 board 1's pass runs the shutdown, as a window close would.
    int after = 0;
    onYield = [&] {
        if (model->isEnding())
            ++after;
        else if (board(101).led(0) == 75)
            model->shutDownStation(0);
    };
    poll();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(after, 0) << "no pass ran after the shutdown";
    EXPECT_EQ(board(101).led(0), 0) << "LampsOff";
    EXPECT_EQ(cell(GridId::Led64_1, 1, kLampMarkColumn), "*");
    EXPECT_EQ(cell(GridId::Led64_2, 10, kLampMarkColumn), "");
    EXPECT_EQ(cell(GridId::TextLed_1, 1, kTextValueColumn), "");
    EXPECT_EQ(model->state().window.labels[kLabelDed], "");
}

TEST_F(LampWiring, AllLampsOnLightsEveryBoardAndClearingItGoesDark)
{
    model->state().window.brightness = 90;
    model->click(Control::ChkAllLampsOn, true);
    EXPECT_TRUE(model->state().window.checked(CheckBox::AllLampsOn));
    for (std::int32_t serial : {101, 102})
        for (int i = 0; i < devices::kLedCount; ++i)
            ASSERT_EQ(board(serial).led(i), 90) << serial << " " << i;
    for (std::int32_t serial : {201, 202})
        for (int i = 0; i < devices::kKitOutputs; ++i)
            ASSERT_EQ(board(serial).output(i), true) << serial << " " << i;
    EXPECT_EQ(board(401).line(0), "TextLCD-1 1");
    EXPECT_EQ(board(402).line(1), "TextLCD-2 2");
    for (int line = 0; line < 4; ++line)
        EXPECT_EQ(board(301).line(line), "1234") << line;  // PTLED-1 has four rows
    EXPECT_EQ(board(302).line(1), "1234");
    EXPECT_FALSE(board(302).line(2)) << "PTLED-2 has two rows";
    EXPECT_EQ(cell(GridId::Led64_1, 1, kLampMarkColumn), "") << "no grid writes";
    EXPECT_EQ(yields, 0);

    model->click(Control::ChkAllLampsOn, false);
    EXPECT_EQ(board(101).led(63), 0);
    EXPECT_EQ(board(202).output(15), false);
    EXPECT_EQ(board(401).line(0), "");
    EXPECT_EQ(board(301).line(3), "");
}

TEST_F(LampWiring, ShutdownSwitchesEverythingOffBeforeTheBoardsGo)
{
    model->state().window.brightness = 70;
    model->click(Control::ChkAllLampsOn, true);
    board(301).setBrightness(70);
    model->shutDownStation(0);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(board(102).led(5), 0);
    EXPECT_EQ(board(201).output(2), false);
    EXPECT_EQ(board(402).line(0), "");
    EXPECT_EQ(board(301).line(0), "");
    EXPECT_EQ(board(301).brightness(), 0);
    EXPECT_EQ(board(302).brightness(), 0);
    EXPECT_EQ(boards.management->slot(BoardSlot::Led64_1), nullptr) << "released after";
}

}  // namespace
}  // namespace station
