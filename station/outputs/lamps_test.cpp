#include "lamps.h"
#include "text_displays.h"

#include "test_hooks_test.h"
#include "testing/allocation_counter.h"
#include "testing/paths.h"
#include "virtual_boards_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <sstream>
#include <vector>

namespace station {
namespace {

using testing::VirtualBoards;
using testing::RecordingHooks;
using Verdict = LampRowState::Verdict;

ConfigRow row(std::string output, std::string description, std::string mask, std::string selector)
{
    return {std::move(output), std::move(description), std::move(mask), std::move(selector)};
}

// A table as the configuration gives it: the data rows, then one empty row.
ConfigTable table(std::initializer_list<ConfigRow> rows)
{
    ConfigTable t(rows);
    t.push_back({});
    return t;
}

struct Words {
    std::int32_t lightBits = 0, lightBits2 = 0, lightBits3 = 0, hsiBits = 0;
};
fd::FlightData recordWith(Words w)
{
    fd::FlightData r;
    r.LightBits = w.lightBits;
    r.LightBits2 = w.lightBits2;
    r.LightBits3 = w.lightBits3;
    r.HSIBits = w.hsiBits;
    return r;
}

TEST(LampRow, MaskAndSelector)
{
    constexpr std::int32_t kAll = -1;
    constexpr std::int32_t kBit31 = INT32_MIN;
    struct Case {
        const char* what;
        ConfigRow row;
        Words words;
        Verdict verdict;
    };
    const Case cases[] = {
        {"bit 10 of LightBits2 set", row("3", "CMDS", "1024", "2"), {0, 1 << 10, 0, 0}, Verdict::Lit},
        {"bit 10 of LightBits2 clear", row("3", "CMDS", "1024", "2"), {kAll, 1 << 11, kAll, kAll}, Verdict::Dark},
        {"bit 31 as -2147483648", row("27", "TFR", "-2147483648", "1"), {kBit31, 0, 0, 0}, Verdict::Lit},
        {"bit 31 clear", row("27", "TFR", "-2147483648", "1"), {INT32_MAX, 0, 0, 0}, Verdict::Dark},
        {"LightBits3", row("1", "x", "4", "3"), {0, 0, 4, 0}, Verdict::Lit},
        {"HSIBits", row("1", "x", "512", "4"), {0, 0, 0, 512}, Verdict::Lit},
        {"word 4 is HSIBits only", row("1", "x", "512", "4"), {512, 512, 512, 0}, Verdict::Dark},
        {"mask 1.5 rounds to 2", row("1", "x", "1.5", "1"), {2, 0, 0, 0}, Verdict::Lit},
        {"mask 2.5 halves to even 2", row("1", "x", "2.5", "1"), {1, 0, 0, 0}, Verdict::Dark},
        {"mask with a blank before it", row("1", "x", " 16", "1"), {16, 0, 0, 0}, Verdict::Lit},
        {"mask that is no number reads 0", row("1", "x", "abc", "1"), {kAll, 0, 0, 0}, Verdict::Dark},
        {"mask 2147483648 beyond a Long", row("1", "x", "2147483648", "1"), {kAll, 0, 0, 0}, Verdict::Dark},
        {"mask 2147483647 is 2^31 as a Single", row("1", "x", "2147483647", "1"), {kAll, 0, 0, 0}, Verdict::Dark},
        {"mask 2147483520 fits as a Single", row("1", "x", "2147483520", "1"), {kAll, 0, 0, 0}, Verdict::Lit},
        {"selector with blanks around it", row("3", "x", "1024", " 2 "), {0, 1024, 0, 0}, Verdict::Lit},
        {"selector 2.4 rounds to 2", row("3", "x", "1024", "2.4"), {0, 1024, 0, 0}, Verdict::Lit},
        {"selector that is no number", row("1", "x", "1", "one"), {kAll, kAll, kAll, kAll}, Verdict::Dark},
        {"empty selector", row("1", "x", "1", ""), {kAll, kAll, kAll, kAll}, Verdict::Dark},
        {"selector beyond 16 bits", row("1", "x", "1", "70000"), {kAll, kAll, kAll, kAll}, Verdict::Dark},
        {"selector 0, unknown description", row("1", "Master Caution", "1", "0"), {kAll, kAll, kAll, kAll}, Verdict::Dark},
        {"selector 7", row("1", "x", "1", "7"), {kAll, 0, 0, 0}, Verdict::EndOfPass},
        {"selector 5", row("1", "x", "1", "5"), {kAll, 0, 0, 0}, Verdict::EndOfPass},
        {"selector 4.6 rounds to 5", row("1", "x", "1", "4.6"), {kAll, 0, 0, 0}, Verdict::EndOfPass},
        {"selector -1", row("1", "x", "1", "-1"), {kAll, 0, 0, 0}, Verdict::EndOfPass},
    };
    for (const Case& c : cases) {
        const LampRowState s = lampRowState(c.row, recordWith(c.words), StationFlags{});
        EXPECT_EQ(s.verdict, c.verdict) << c.what;
    }
}

// Whatever the cells hold, a row gives one of the three verdicts and never fails.
TEST(LampRow, AnyCellsGiveAVerdict)
{
    std::mt19937 random(13);
    const std::string pieces[] = {"0", "1", "4", "7", "-", "+", ".", "e", "E", "9", " ", "\t", "x", "\xff",
                                  "1e39", "3.5e38", "-2147483649", "99999999999999999999", "nan", "inf"};
    fd::FlightData record = recordWith({-1, -1, -1, -1});
    int verdicts[3] = {};
    for (int n = 0; n < 5000; ++n) {
        ConfigRow r;
        for (std::string& cell : r)
            for (int k = static_cast<int>(random() % 5); k > 0; --k)
                cell += pieces[random() % std::size(pieces)];
        const LampRowState s = lampRowState(r, record, StationFlags{});
        ++verdicts[static_cast<int>(s.verdict)];
    }
    for (int v : verdicts)
        EXPECT_GT(v, 0);
}

TEST(LampRow, OutputNumber)
{
    struct Case {
        const char* field;
        std::optional<std::int16_t> output;
    };
    for (const Case& c : {Case{"3", 3}, Case{" 12", 12}, Case{"2.5", 2}, Case{"3.5", 4}, Case{"abc", 0},
                          Case{"", 0}, Case{"7 lamps", 7}, Case{"40000", std::nullopt}, Case{"-1", -1}})
        EXPECT_EQ(lampRowState(row(c.field, "x", "1", "1"), fd::FlightData{}, StationFlags{}).output, c.output)
            << c.field;
}

TEST(LampRow, DerivedLampsAtAndAroundTheirBounds)
{
    struct Case {
        std::string_view description;
        float distance;
        bool lit;
    };
    const Case markers[] = {
        {kOuterMarker, 4.0f, false},   {kOuterMarker, 4.01f, true},   {kOuterMarker, 4.2f, true},
        {kOuterMarker, 4.39f, true},   {kOuterMarker, 4.4f, false},   {kMiddleMarker, 1.0f, false},
        {kMiddleMarker, 1.3f, true},   {kMiddleMarker, 1.59f, true},  {kMiddleMarker, 1.6f, false},
        {kInnerMarker, 0.09f, false},  {kInnerMarker, 0.2f, true},    {kInnerMarker, 0.3f, false},
        {kInnerMarker, 0.29f, true},
        // The Single nearest 0.1 lies above the Double 0.1: in the band.
        {kInnerMarker, 0.1f, true},
        {"hsi - outer marker beacon", 4.2f, false}, {"HSI - Outer Marker Beacon ", 4.2f, false},
    };
    for (const Case& c : markers) {
        fd::FlightData record;
        record.DistanceToBeacon = c.distance;
        record.LightBits = -1;
        EXPECT_EQ(lampRowState(row("4", std::string(c.description), "1", "0"), record, StationFlags{}).lit(), c.lit)
            << c.description << " at " << c.distance;
    }

    struct GearCase {
        std::string_view description;
        float fd::FlightData::*field;
    };
    for (const GearCase& g : {GearCase{kLeftGearLamp, &fd::FlightData::LeftGearPos},
                              GearCase{kRightGearLamp, &fd::FlightData::RightGearPos},
                              GearCase{kNoseGearLamp, &fd::FlightData::NoseGearPos}}) {
        for (const auto& [position, lit] : {std::pair{0.01f, true}, {0.0f, false}, {-0.5f, false}, {1.0f, true}}) {
            fd::FlightData record;
            record.*g.field = position;
            EXPECT_EQ(lampRowState(row("0", std::string(g.description), "0", "0"), record, StationFlags{}).lit(), lit)
                << g.description << " at " << position;
        }
        // Another gear's position does not light it.
        fd::FlightData others;
        others.LeftGearPos = others.RightGearPos = others.NoseGearPos = 1;
        others.*g.field = 0;
        EXPECT_FALSE(lampRowState(row("0", std::string(g.description), "0", "0"), others, StationFlags{}).lit());
    }

    StationFlags open;
    open.speedBrakeOpen = true;
    const ConfigRow brake = row("3", std::string(kSpeedBrakeLamp), "0", "0");
    EXPECT_TRUE(lampRowState(brake, fd::FlightData{}, open).lit());
    fd::FlightData braking;
    braking.SpeedBrake = 1;  // the flag, kept by the poll, decides
    EXPECT_FALSE(lampRowState(brake, braking, StationFlags{}).lit());
}

// Every lamp the example configuration describes can light: its derived rows are all among the
// seven, its masks all fit, its selectors all convert.
TEST(LampRow, ExampleConfigurationLightsEveryLamp)
{
    std::ifstream file(suitetest::sourcePath("examples/Mondrel.cfg"), std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    const ConfigParseResult parsed = parseConfigFile(text.str());
    ASSERT_FALSE(parsed.error);

    fd::FlightData record = recordWith({-1, -1, -1, -1});
    record.LeftGearPos = record.RightGearPos = record.NoseGearPos = 1;
    StationFlags flags;
    flags.speedBrakeOpen = true;
    int rows = 0;
    for (ConfigTableId id : {ConfigTableId::PLED64_1, ConfigTableId::PLED64_2, ConfigTableId::P01616_1,
                             ConfigTableId::P01616_2}) {
        const auto& t = parsed.config.table(id);
        if (!t)
            continue;
        for (std::size_t i = 0; i + 1 < t->size(); ++i, ++rows) {
            const ConfigRow& r = (*t)[i];
            for (float distance : {4.2f, 1.3f, 0.2f}) {
                record.DistanceToBeacon = distance;
                if (lampRowState(r, record, flags).lit())
                    goto lit;
            }
            ADD_FAILURE() << tableInfo(id).section << " row " << i << " (" << r[1] << ") never lights";
        lit:;
        }
    }
    EXPECT_GT(rows, 80);
}

// The pass lists come from the grid table: every grid with a board slot is written by exactly one
// pass, and each pass drives a slot of the class its writes are for.
TEST(OutputPasses, EveryGridWithABoardHasOnePassOfItsClass)
{
    struct Family {
        std::span<const OutputPass> passes;
        std::vector<std::string_view> classes;
    };
    const Family families[] = {
        {kLampPasses, {devices::kClassLed, devices::kClassInterfaceKit}},
        {kTextLedPasses, {devices::kClassTextLed}},
        {kTextLcdPasses, {devices::kClassTextLcd}},
    };
    for (const GridInfo& g : kGrids) {
        int passes = 0;
        for (const Family& f : families)
            for (const OutputPass& p : f.passes) {
                if (p.grid != g.id)
                    continue;
                ++passes;
                EXPECT_EQ(p.table, g.table);
                EXPECT_THAT(f.classes, ::testing::Contains(slotInfo(p.slot).className)) << slotInfo(p.slot).name;
            }
        EXPECT_EQ(passes, g.slot ? 1 : 0) << "grid " << static_cast<int>(g.id);
    }
}

// ---- Passes ----------------------------------------------------------------------------------

class LampPass : public ::testing::Test {
protected:
    StationState state;
    RecordingHooks recorder;
    VirtualBoards boards;
    std::unique_ptr<devices::VirtualDevice> led = boards.make(devices::kClassLed);
    std::unique_ptr<devices::VirtualDevice> kit = boards.make(devices::kClassInterfaceKit);

    std::optional<ConfigTable>& lampTable(ConfigTableId id) { return state.table(id); }
    std::string_view mark(GridId grid, int tableRow) { return state.grid(grid).textOr(tableRow + 1, kLampMarkColumn); }
    void pass(GridId grid, ConfigTableId id, devices::Device* board)
    {
        UpdateLamps(state, grid, state.table(id), board, recorder.hooks);
    }
};

TEST_F(LampPass, Led64FollowsTheBitAtTheSliderBrightness)
{
    lampTable(ConfigTableId::PLED64_1) = table({row("3", "CMDS - Chaff Low", "1024", "2")});
    state.record.LightBits2 = 1 << 10;
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, led.get());
    EXPECT_EQ(led->led(3), 75);
    EXPECT_EQ(mark(GridId::Led64_1, 0), "*");

    state.record.LightBits2 = 0;
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, led.get());
    EXPECT_EQ(led->led(3), 0);
    EXPECT_EQ(mark(GridId::Led64_1, 0), "");
    EXPECT_EQ(boards.of(*led).size(), 2u);  // one write per row and poll, nothing else
    EXPECT_EQ(recorder.yields, 2);
}

TEST_F(LampPass, BrightnessIsTakenAtEachWrite)
{
    lampTable(ConfigTableId::PLED64_2) = table({row("0", "Master Caution", "1", "1")});
    state.record.LightBits = 1;
    state.window.brightness = 50;
    pass(GridId::Led64_2, ConfigTableId::PLED64_2, led.get());
    EXPECT_EQ(led->led(0), 50);
    state.window.brightness = 100;  // the slider moves: nothing happens until the next write
    EXPECT_EQ(led->led(0), 50);
    pass(GridId::Led64_2, ConfigTableId::PLED64_2, led.get());
    EXPECT_EQ(led->led(0), 100);
    EXPECT_EQ(mark(GridId::Led64_2, 0), "*");
}

// The board says how it is driven, whichever lamp grid the pass writes: an LED-64 takes the
// brightness, an InterfaceKit the output state, any other board no write at all (the marks still follow).
TEST_F(LampPass, TheBoardsOwnKindChoosesTheWrite)
{
    auto textLed = boards.make(devices::kClassTextLed);
    for (const auto& [grid, id] : {std::pair{GridId::Led64_1, ConfigTableId::PLED64_1},
                                   std::pair{GridId::Kit_2, ConfigTableId::P01616_2}}) {
        SCOPED_TRACE(tableInfo(id).section);
        boards.writes.clear();
        lampTable(id) = table({row("5", "Master Caution", "1", "1")});
        state.record.LightBits = 1;
        pass(grid, id, led.get());
        pass(grid, id, kit.get());
        pass(grid, id, textLed.get());
        EXPECT_EQ(led->led(5), 75);
        EXPECT_EQ(kit->output(5), true);
        EXPECT_EQ(boards.of(*led).size(), 1u);
        EXPECT_EQ(boards.of(*kit).size(), 1u);
        EXPECT_TRUE(boards.of(*textLed).empty());
        EXPECT_EQ(mark(grid, 0), "*");
    }
}

TEST_F(LampPass, InterfaceKitOutputsAndEveryRowWrittenEveryPoll)
{
    lampTable(ConfigTableId::P01616_2) = table({
        row("0", std::string(kNoseGearLamp), "0", "0"),
        row("5", "Lit first", "1", "1"),
        row("5", "Dark later", "2", "1"),  // the later row on one output wins
        row("7", "Weight On Wheels", "16", "1"),
    });
    state.record.NoseGearPos = 1;
    state.record.LightBits = 1 | 16;
    for (int poll = 0; poll < 2; ++poll)
        pass(GridId::Kit_2, ConfigTableId::P01616_2, kit.get());
    EXPECT_EQ(kit->output(0), true);
    EXPECT_EQ(kit->output(5), false);
    EXPECT_EQ(kit->output(7), true);
    const auto writes = boards.of(*kit);
    ASSERT_EQ(writes.size(), 8u);
    EXPECT_EQ(writes[1].index, 5);
    EXPECT_TRUE(writes[1].flag);
    EXPECT_EQ(writes[2].index, 5);
    EXPECT_FALSE(writes[2].flag);
    EXPECT_EQ(mark(GridId::Kit_2, 1), "*");
    EXPECT_EQ(mark(GridId::Kit_2, 2), "");
    EXPECT_EQ(mark(GridId::Kit_2, 3), "*");
}

TEST_F(LampPass, SelectorOutsideTheWordsEndsThisTablesPass)
{
    lampTable(ConfigTableId::PLED64_1) = table({
        row("0", "a", "1", "1"), row("1", "b", "1", "1"), row("2", "c", "1", "7"), row("3", "d", "1", "1"),
    });
    // What the previous poll left.
    for (int i = 0; i < 4; ++i) {
        led->setDiscreteLED(i, 75);
        state.grid(GridId::Led64_1).setText(i + 1, kLampMarkColumn, "*");
    }
    boards.writes.clear();
    lampTable(ConfigTableId::P01616_1) = table({row("9", "e", "1", "1")});
    state.record.LightBits = 0;
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, led.get());
    pass(GridId::Kit_1, ConfigTableId::P01616_1, kit.get());

    EXPECT_EQ(boards.of(*led).size(), 2u);
    EXPECT_EQ(led->led(0), 0);
    EXPECT_EQ(led->led(1), 0);
    EXPECT_EQ(led->led(2), 75);
    EXPECT_EQ(led->led(3), 75);
    EXPECT_EQ(mark(GridId::Led64_1, 0), "");
    EXPECT_EQ(mark(GridId::Led64_1, 1), "");
    EXPECT_EQ(mark(GridId::Led64_1, 2), "*");
    EXPECT_EQ(mark(GridId::Led64_1, 3), "*");
    // The other tables go on.
    const auto kitWrites = boards.of(*kit);
    ASSERT_EQ(kitWrites.size(), 1u);
    EXPECT_EQ(kitWrites[0].index, 9);
    EXPECT_EQ(recorder.yields, 2);
}

TEST_F(LampPass, RowWithoutAStateOfItsOwnIsDarkNotItsNeighbours)
{
    lampTable(ConfigTableId::PLED64_1) = table({
        row("0", "Master Caution", "1", "1"),
        row("1", "Marker typed wrongly", "1", "0"),
        row("2", "Selector missing", "1", ""),
        row("3", "Mask too large", "4294967296", "1"),
    });
    state.record.LightBits = -1;
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, led.get());
    EXPECT_EQ(led->led(0), 75);
    EXPECT_EQ(led->led(1), 0);
    EXPECT_EQ(led->led(2), 0);
    EXPECT_EQ(led->led(3), 0);
    EXPECT_EQ(mark(GridId::Led64_1, 1), "");
}

TEST_F(LampPass, NoBoardStillMarksTheGrid)
{
    lampTable(ConfigTableId::P01616_1) = table({row("4", std::string(kOuterMarker), "0", "0")});
    state.record.DistanceToBeacon = 4.2f;
    pass(GridId::Kit_1, ConfigTableId::P01616_1, nullptr);
    EXPECT_EQ(mark(GridId::Kit_1, 0), "*");
    EXPECT_EQ(recorder.yields, 1);
}

TEST_F(LampPass, WithoutScreenUpdatesTheBoardsAreDrivenAndTheMarksStay)
{
    lampTable(ConfigTableId::PLED64_1) = table({row("0", "a", "1", "1"), row("1", "b", "2", "1")});
    state.record.LightBits = 1;
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, led.get());
    state.flags.screenUpdate = false;
    state.record.LightBits = 2;
    const auto generation = state.grid(GridId::Led64_1).generation();
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, led.get());
    EXPECT_EQ(led->led(0), 0);
    EXPECT_EQ(led->led(1), 75);
    EXPECT_EQ(mark(GridId::Led64_1, 0), "*");
    EXPECT_EQ(mark(GridId::Led64_1, 1), "");
    EXPECT_EQ(state.grid(GridId::Led64_1).generation(), generation);
}

TEST_F(LampPass, RefusedWriteIsSkippedAndThePassGoesOn)
{
    lampTable(ConfigTableId::PLED64_1) = table({
        row("64", "beyond the board", "1", "1"),
        row("40000", "beyond any output", "1", "1"),
        row("1", "b", "1", "1"),
    });
    state.record.LightBits = 1;
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, led.get());
    const auto writes = boards.of(*led);
    ASSERT_EQ(writes.size(), 2u);  // nothing sent for an output beyond 16 bits
    EXPECT_FALSE(writes[0].ok);
    EXPECT_EQ(led->led(1), 75);
    EXPECT_EQ(mark(GridId::Led64_1, 1), "*");
    EXPECT_EQ(mark(GridId::Led64_1, 2), "*");
}

// A row whose output the board lacks is refused on every poll; it is said once, with the board's
// range, and again only after that output has worked and then refuses anew. An unplugged board
// says nothing per output: its detach already shows in the device list.
TEST_F(LampPass, ARefusedOutputIsSaidOnceUntilItWorksAndFailsAnew)
{
    const std::string ledSerial = std::to_string(led->serialNumber());
    const std::string kitSerial = std::to_string(kit->serialNumber());
    lampTable(ConfigTableId::PLED64_1) = table({row("70", "beyond the board", "1", "1"), row("1", "b", "1", "1")});
    lampTable(ConfigTableId::P01616_1) = table({row("20", "beyond the kit", "1", "1")});
    state.record.LightBits = 1;
    for (int poll = 0; poll < 3; ++poll) {
        pass(GridId::Led64_1, ConfigTableId::PLED64_1, led.get());
        pass(GridId::Kit_1, ConfigTableId::P01616_1, kit.get());
    }
    EXPECT_THAT(recorder.refusals,
                ::testing::ElementsAre("LED-64 " + ledSerial + " LED 70 refused 75: the board has LEDs 0..63",
                                       "InterfaceKit " + kitSerial + " output 20 refused on: the board has outputs 0..15"));
    EXPECT_EQ(boards.of(*led).size(), 6u) << "every poll still sends both rows, the refused one included";

    // Output 1 refused while the board is away: nothing said. Back, it works; refused later: said.
    recorder.refusals.clear();
    lampTable(ConfigTableId::PLED64_1) = table({row("1", "b", "1", "1")});
    led->setAttached(false);
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, led.get());
    EXPECT_TRUE(recorder.refusals.empty()) << recorder.refusals.front();
    led->setAttached(true);
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, led.get());
    state.window.brightness = 101;  // beyond what an LED takes
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, led.get());
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, led.get());
    EXPECT_THAT(recorder.refusals, ::testing::ElementsAre("LED-64 " + ledSerial + " LED 1 refused 101"));
}

TEST_F(LampPass, UnpluggedBoardStillInItsSlotOnlyLosesItsWrites)
{
    lampTable(ConfigTableId::P01616_1) = table({row("0", "a", "1", "1"), row("1", "b", "1", "1")});
    state.record.LightBits = 1;
    kit->setAttached(false);
    pass(GridId::Kit_1, ConfigTableId::P01616_1, kit.get());
    const auto writes = boards.of(*kit);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_FALSE(writes[0].ok);
    EXPECT_FALSE(writes[1].ok);
    EXPECT_EQ(mark(GridId::Kit_1, 1), "*");
}

TEST_F(LampPass, EmptySectionWritesOutputZeroDarkTwice)
{
    lampTable(ConfigTableId::P01616_1) = ConfigTable(kEmptySectionRows);
    state.record.LightBits = -1;
    pass(GridId::Kit_1, ConfigTableId::P01616_1, kit.get());
    const auto writes = boards.of(*kit);
    ASSERT_EQ(writes.size(), 2u);
    for (const auto& w : writes) {
        EXPECT_EQ(w.index, 0);
        EXPECT_FALSE(w.flag);
    }
}

TEST_F(LampPass, AbsentTableDoesNothingButYield)
{
    pass(GridId::Led64_2, ConfigTableId::PLED64_2, led.get());
    EXPECT_TRUE(boards.writes.empty());
    EXPECT_EQ(recorder.yields, 1);
}

TEST_F(LampPass, SteadyStatePollAllocatesNothing)
{
    ConfigTable full;
    for (int i = 0; i < 64; ++i)
        full.push_back(row(std::to_string(i), i % 2 ? "Caution - Something Long Enough" : std::string(kInnerMarker),
                           std::to_string(1u << (i % 31)), i % 2 ? " 1" : "0"));
    full.push_back({});
    const long probe = suitetest::allocations.load();
    lampTable(ConfigTableId::PLED64_1) = full;
    ASSERT_GT(suitetest::allocations.load() - probe, 0) << "the counter sees allocations";
    devices::VirtualDevice board({std::string(devices::kClassLed), 1}, nullptr);
    board.setAttached(true);
    state.record.LightBits = 0x55555555;
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, &board);  // first poll: the marks take their text
    state.record.LightBits = 0x2AAAAAAA;
    const long before = suitetest::allocations.load();
    pass(GridId::Led64_1, ConfigTableId::PLED64_1, &board);
    EXPECT_EQ(suitetest::allocations.load() - before, 0);
    EXPECT_EQ(mark(GridId::Led64_1, 1), "*");
    EXPECT_EQ(board.led(1), 75);

    // With kept rules, as the station runs the pass: the first poll keeps the rows, later ones
    // allocate nothing either.
    LampRules rules;
    UpdateLamps(state, GridId::Led64_1, state.table(ConfigTableId::PLED64_1), &board, recorder.hooks, &rules);
    state.record.LightBits = 0x55555555;
    const long kept = suitetest::allocations.load();
    UpdateLamps(state, GridId::Led64_1, state.table(ConfigTableId::PLED64_1), &board, recorder.hooks, &rules);
    EXPECT_EQ(suitetest::allocations.load() - kept, 0);
    EXPECT_EQ(board.led(1), 0);
    EXPECT_EQ(mark(GridId::Led64_1, 1), "");
}

// Rules kept from poll to poll give what reading the rows afresh gives, through every kind of
// edit of the table between polls.
TEST_F(LampPass, KeptRulesFollowEditsOfTheTable)
{
    std::unique_ptr<devices::VirtualDevice> fresh = boards.make(devices::kClassLed);
    LampRules rules;
    state.record.LightBits = 0x0F;
    state.record.LightBits2 = 0x100;
    state.record.DistanceToBeacon = 1.2f;
    std::vector<ConfigTable> edits;
    edits.push_back(table({row("1", "a", "1", "1"), row("2", "b", "256", "2"), row("3", "c", "16", "1")}));
    edits.push_back(table({row("1", "a", "16", "1"), row("2", "b", "256", "2"), row("3", "c", "1", "1")}));  // masks
    edits.push_back(table({row("1", "a", "16", "1"), row("2", "b", "256", "3"), row("3", "c", "1", "1")}));  // selector
    edits.push_back(table({row("1", "a", "1", "1"), row("9", "b", "1", "7"), row("3", "c", "1", "1")}));     // end of pass
    edits.push_back(table({row("1", "a", "1", "1"), row("4", std::string(kMiddleMarker), "0", "0"),
                           row("5", "HSI - Middle Marker", "0", "0")}));                                      // derived
    edits.push_back(table({row("1", "a", "1", "1"), row("", "", "", ""), row("6", "f", "8", " 1 ")}));          // empty row
    edits.push_back(table({row("7", "a", "1", "1")}));                                                          // shrunk
    edits.push_back(table({row("7", "a", "1", "1"), row("", "", "", ""), row("9", "c", "1.5", "1"),
                           row("10", "d", "1", "1")}));                                                        // grown
    for (std::size_t e = 0; e < edits.size(); ++e) {
        lampTable(ConfigTableId::PLED64_1) = edits[e];
        boards.writes.clear();
        UpdateLamps(state, GridId::Led64_1, state.table(ConfigTableId::PLED64_1), led.get(), recorder.hooks, &rules);
        const auto kept = boards.of(*led);
        const std::vector<std::string> keptMarks{std::string(mark(GridId::Led64_1, 0)),
                                                 std::string(mark(GridId::Led64_1, 1)),
                                                 std::string(mark(GridId::Led64_1, 2))};
        pass(GridId::Led64_1, ConfigTableId::PLED64_1, fresh.get());
        const auto read = boards.of(*fresh);
        ASSERT_EQ(kept.size(), read.size()) << "edit " << e;
        for (std::size_t w = 0; w < kept.size(); ++w) {
            EXPECT_EQ(kept[w].index, read[w].index) << "edit " << e << " write " << w;
            EXPECT_EQ(kept[w].number, read[w].number) << "edit " << e << " write " << w;
        }
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(keptMarks[static_cast<std::size_t>(r)], mark(GridId::Led64_1, r)) << "edit " << e << " row " << r;
    }
    // The last edit: the empty row wrote output 0 dark, the others follow LightBits.
    EXPECT_EQ(led->led(0), 0);
    EXPECT_EQ(led->led(7), 75);
    EXPECT_EQ(led->led(9), 75);
    EXPECT_EQ(led->led(10), 75);
}

// Rules compiled once per table revision, as the station runs the pass, give what reading the rows
// afresh gives after every kind of edit between polls, in-place cell edits included; and once
// compiled, a pass allocates nothing.
TEST_F(LampPass, CompiledRulesFollowEveryChangeOfTheTable)
{
    std::unique_ptr<devices::VirtualDevice> fresh = boards.make(devices::kClassLed);
    state.record.LightBits = 0x0F;
    state.record.LightBits2 = 0x100;
    state.record.DistanceToBeacon = 1.2f;
    lampTable(ConfigTableId::PLED64_1) = table({row("1", "a", "1", "1"), row("2", "b", "256", "2"), row("3", "c", "16", "1")});
    const auto cell = [this](std::size_t r, std::size_t f) -> std::string& {
        return (*lampTable(ConfigTableId::PLED64_1))[r][f];
    };
    const std::vector<std::pair<std::string, std::function<void()>>> edits{
        {"nothing", [] {}},
        {"mask in place", [&] { cell(2, kLampMaskField) = "1"; }},
        {"selector in place", [&] { cell(1, kLampSelectorField) = "3"; }},
        {"output in place", [&] { cell(0, kLampOutputField) = "6"; }},
        {"end of pass in place", [&] { cell(1, kLampSelectorField) = "7"; }},
        {"derived in place", [&] { cell(1, kLampSelectorField) = "0"; cell(1, kLampDescriptionField) = std::string(kMiddleMarker); }},
        {"description in place", [&] { cell(1, kLampDescriptionField) = "HSI - Middle Marker"; }},
        {"row added", [&] { lampTable(ConfigTableId::PLED64_1)->insert(lampTable(ConfigTableId::PLED64_1)->begin(), row("9", "z", "2", "1")); }},
        {"replaced", [&] { lampTable(ConfigTableId::PLED64_1) = table({row("4", "a", "4", "1")}); }},
        {"removed", [&] { lampTable(ConfigTableId::PLED64_1).reset(); }},
        {"back", [&] { lampTable(ConfigTableId::PLED64_1) = table({row("5", "a", "8", "1"), row("6", "b", "1", "1")}); }},
    };
    LampRules rules;
    for (const auto& [what, edit] : edits) {
        edit();
        boards.writes.clear();
        const StationState& read = state;
        UpdateLamps(state, GridId::Led64_1, read.table(ConfigTableId::PLED64_1),
                    read.revision(ConfigTableId::PLED64_1), led.get(), recorder.hooks, rules);
        const auto kept = boards.of(*led);
        const std::vector<std::string> keptMarks{std::string(mark(GridId::Led64_1, 0)),
                                                 std::string(mark(GridId::Led64_1, 1)),
                                                 std::string(mark(GridId::Led64_1, 2))};
        pass(GridId::Led64_1, ConfigTableId::PLED64_1, fresh.get());
        const auto afresh = boards.of(*fresh);
        ASSERT_EQ(kept.size(), afresh.size()) << what;
        for (std::size_t w = 0; w < kept.size(); ++w) {
            EXPECT_EQ(kept[w].index, afresh[w].index) << what << " write " << w;
            EXPECT_EQ(kept[w].number, afresh[w].number) << what << " write " << w;
        }
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(keptMarks[static_cast<std::size_t>(r)], mark(GridId::Led64_1, r)) << what << " row " << r;
    }
    // A board that records nothing, so only the pass's own allocations are counted.
    devices::VirtualDevice quiet({std::string(devices::kClassLed), 2}, nullptr);
    quiet.setAttached(true);
    const StationState& read = state;
    UpdateLamps(state, GridId::Led64_1, read.table(ConfigTableId::PLED64_1), read.revision(ConfigTableId::PLED64_1),
                &quiet, recorder.hooks, rules);
    EXPECT_EQ(quiet.led(5), 75);
    const long before = suitetest::allocations.load();
    state.record.LightBits = 0x2;
    UpdateLamps(state, GridId::Led64_1, read.table(ConfigTableId::PLED64_1), read.revision(ConfigTableId::PLED64_1),
                &quiet, recorder.hooks, rules);
    EXPECT_EQ(suitetest::allocations.load() - before, 0);
    EXPECT_EQ(quiet.led(5), 0);
    EXPECT_EQ(quiet.led(6), 0);
    state.record.LightBits = 0x8;
    UpdateLamps(state, GridId::Led64_1, read.table(ConfigTableId::PLED64_1), read.revision(ConfigTableId::PLED64_1),
                &quiet, recorder.hooks, rules);
    EXPECT_EQ(quiet.led(5), 75);
}

// ---- Lamp test -------------------------------------------------------------------------------

class LampTest : public LampPass {
protected:
    std::unique_ptr<devices::VirtualDevice> led2 = boards.make(devices::kClassLed);
    std::unique_ptr<devices::VirtualDevice> kit2 = boards.make(devices::kClassInterfaceKit);
    std::unique_ptr<devices::VirtualDevice> lcd1 = boards.make(devices::kClassTextLcd);
    std::unique_ptr<devices::VirtualDevice> lcd2 = boards.make(devices::kClassTextLcd);
    std::unique_ptr<devices::VirtualDevice> text1 = boards.make(devices::kClassTextLed);
    std::unique_ptr<devices::VirtualDevice> text2 = boards.make(devices::kClassTextLed);
    LampTestDevices all{led.get(), led2.get(), kit.get(), kit2.get(), lcd1.get(), lcd2.get(), text1.get(), text2.get()};

    void SetUp() override
    {
        // Field 0 names lines 2 and 3; the test still lights lines 0 and 1.
        lampTable(ConfigTableId::PTLED_1) = table({row("2", "Fuel", "FUELFLOW", ""), row("3", "Tot", "TOTALIZER", "")});
        lampTable(ConfigTableId::PTLED_2) = table({row("0", "CMDS", "CMDS1", "")});
        state.window.brightness = 60;
    }
};

TEST_F(LampTest, OnLightsEverythingInOrderWithoutTouchingTheGrids)
{
    const auto generation = state.grid(GridId::Led64_1).generation();
    SetAllLamps(state, all, true, false);
    for (auto* k : {kit.get(), kit2.get()})
        for (int i = 0; i < devices::kKitOutputs; ++i)
            EXPECT_EQ(k->output(i), true) << i;
    for (auto* l : {led.get(), led2.get()})
        for (int i = 0; i < devices::kLedCount; ++i)
            EXPECT_EQ(l->led(i), 60) << i;
    EXPECT_EQ(lcd1->line(0), "TextLCD-1 1");
    EXPECT_EQ(lcd1->line(1), "TextLCD-1 2");
    EXPECT_EQ(lcd2->line(0), "TextLCD-2 1");
    EXPECT_EQ(lcd2->line(1), "TextLCD-2 2");
    EXPECT_EQ(text1->line(0), "1234");
    EXPECT_EQ(text1->line(1), "1234");
    EXPECT_FALSE(text1->line(2));
    EXPECT_EQ(text2->line(0), "1234");
    EXPECT_FALSE(text2->line(1));
    EXPECT_FALSE(text1->brightness());
    EXPECT_FALSE(text2->brightness());
    EXPECT_FALSE(lcd1->brightness());

    const devices::VirtualDevice* order[] = {kit.get(), kit2.get(), led.get(), led2.get(),
                                             lcd1.get(), lcd2.get(), text1.get(), text2.get()};
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(boards.last(*order[i - 1]), boards.first(*order[i])) << i;
    for (const auto& w : boards.writes)
        EXPECT_TRUE(w.ok);
    EXPECT_EQ(state.grid(GridId::Led64_1).generation(), generation);
    EXPECT_EQ(recorder.yields, 0);
}

TEST_F(LampTest, OffWithBrightnessAsAtShutdown)
{
    SetAllLamps(state, all, true, true);
    EXPECT_EQ(text1->brightness(), 60);
    EXPECT_EQ(text2->brightness(), 60);
    SetAllLamps(state, all, false, true);
    for (int i = 0; i < devices::kKitOutputs; ++i)
        EXPECT_EQ(kit->output(i), false) << i;
    for (int i = 0; i < devices::kLedCount; ++i)
        EXPECT_EQ(led2->led(i), 0) << i;
    EXPECT_EQ(lcd2->line(0), "");
    EXPECT_EQ(lcd2->line(1), "");
    EXPECT_EQ(text1->line(0), "");
    EXPECT_EQ(text1->line(1), "");
    EXPECT_EQ(text1->brightness(), 0);
    EXPECT_EQ(text2->brightness(), 0);
    EXPECT_FALSE(lcd1->brightness());
}

TEST_F(LampTest, EmptySlotsAndUnpluggedBoardsAreSkipped)
{
    kit->setAttached(false);  // unplugged but still in its slot: no outputs to count
    LampTestDevices some{nullptr, led2.get(), kit.get(), nullptr, nullptr, lcd2.get(), nullptr, text2.get()};
    SetAllLamps(state, some, true, true);
    EXPECT_TRUE(boards.of(*kit).empty());
    EXPECT_EQ(boards.of(*led2).size(), 64u);
    EXPECT_EQ(lcd2->line(1), "TextLCD-2 2");
    EXPECT_EQ(text2->brightness(), 60);
}

}  // namespace
}  // namespace station
