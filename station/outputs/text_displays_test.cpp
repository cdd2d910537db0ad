#include "text_displays.h"

#include "test_hooks_test.h"
#include "virtual_boards_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

#include <cmath>

namespace station {
namespace {

using testing::VirtualBoards;
using testing::RecordingHooks;

ConfigRow row(std::string line, std::string description, std::string keyword, std::string value = {})
{
    return {std::move(line), std::move(description), std::move(keyword), std::move(value)};
}

ConfigTable table(std::initializer_list<ConfigRow> rows)
{
    ConfigTable t(rows);
    t.push_back({});
    return t;
}

// Five display lines, each padded with spaces to 26 characters.
fd::Text130 display(std::array<std::string, 5> lines)
{
    std::string text;
    for (std::string& line : lines) {
        line.resize(fd::Text130::kLineLength, ' ');
        text += line;
    }
    fd::Text130 t;
    t.assign(text);
    return t;
}

// ---- TextLED values --------------------------------------------------------------------------

TEST(TextLedValue, EveryKeyword)
{
    struct Case {
        const char* what;
        const char* keyword;
        std::function<void(fd::FlightData&)> set;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"fuel flow", "FUELFLOW", [](fd::FlightData& r) { r.FuelFlow = 3456.4f; }, "  3456"},
        {"fuel flow keeps the last six", "FUELFLOW", [](fd::FlightData& r) { r.FuelFlow = 1234567; }, "234567"},
        {"fuel flow in lower case", "fuelflow", [](fd::FlightData& r) { r.FuelFlow = 12; }, "    12"},
        {"fuel flow half to even", "FUELFLOW", [](fd::FlightData& r) { r.FuelFlow = 2.5f; }, "     2"},
        {"fuel flow half up to even", "FUELFLOW", [](fd::FlightData& r) { r.FuelFlow = 3.5f; }, "     4"},
        {"fuel flow never -0", "FUELFLOW", [](fd::FlightData& r) { r.FuelFlow = -0.4f; }, "     0"},
        {"fuel flow negative", "FUELFLOW", [](fd::FlightData& r) { r.FuelFlow = -12; }, "   -12"},
        // The Single nearest 1e20 is 100000002004087734272.
        {"fuel flow far beyond a Long", "FUELFLOW", [](fd::FlightData& r) { r.FuelFlow = 1e20f; }, "734272"},
        {"fuel flow that is no number", "FUELFLOW", [](fd::FlightData& r) { r.FuelFlow = NAN; }, std::nullopt},
        {"totalizer sums as Singles", "TOTALIZER",
         [](fd::FlightData& r) {
             r.InternalFuel = 1000.25f;
             r.ExternalFuel = 500.5f;
         },
         "  1501"},
        {"aux channel", "AUXTCHAN", [](fd::FlightData& r) { r.AUXTChan = 109; }, " 109"},
        {"ufc channel keeps the last four", "UFCTCHAN", [](fd::FlightData& r) { r.UFCTChan = 12345; }, "2345"},
        {"ufc channel", "UfcTChan", [](fd::FlightData& r) { r.UFCTChan = 7; }, "   7"},
        {"cmds go", "CMDS1", [](fd::FlightData& r) { r.LightBits2 = 0x40; }, "GO  DSPRDY"},
        {"cmds no go", "CMDS1", [](fd::FlightData& r) { r.LightBits2 = 0x80; }, "NO GO"},
        {"cmds flare low", "CMDS2",
         [](fd::FlightData& r) {
             r.LightBits2 = 0x800;
             r.ChaffCount = 30;
             r.FlareCount = 15;
         },
         "  LO 30 15"},
        {"cmds chaff low", "CMDS2",
         [](fd::FlightData& r) {
             r.LightBits2 = 0x400;
             r.ChaffCount = 0;
             r.FlareCount = 8;
         },
         "  LO 0 8"},
        {"cmds counts", "CMDS2",
         [](fd::FlightData& r) {
             r.ChaffCount = 120;
             r.FlareCount = 2.5f;
         },
         "     120 2.5"},
        {"not a keyword", "FUEL", [](fd::FlightData& r) { r.FuelFlow = 5; }, ""},
        {"empty keyword", "", [](fd::FlightData&) {}, ""},
    };
    for (const Case& c : cases) {
        fd::FlightData record;
        c.set(record);
        EXPECT_EQ(textLedValue(c.keyword, record), c.text) << c.what;
    }
}

// Any number the record may hold: fixed widths stay fixed, and what cannot be shown is no text.
TEST(TextLedValue, AnyNumbersKeepTheirWidths)
{
    const float values[] = {0.0f, -0.0f, 0.5f, 1.5f, -1.5f, 99999.5f, 999999.5f, -99999.0f, 1e10f, -1e10f,
                            3.4e38f, -3.4e38f, 1e-40f, INFINITY, -INFINITY, NAN};
    for (float v : values) {
        fd::FlightData r;
        r.FuelFlow = r.InternalFuel = r.ChaffCount = r.FlareCount = r.SpeedBrake = v;
        r.ExternalFuel = 0;
        const auto flow = textLedValue("FUELFLOW", r);
        const auto total = textLedValue("TOTALIZER", r);
        EXPECT_EQ(flow.has_value(), std::isfinite(v)) << v;
        if (flow) {
            EXPECT_EQ(flow->size(), 6u) << v;
            EXPECT_EQ(total, flow) << v;
        }
        EXPECT_TRUE(textLedValue("CMDS2", r)) << v;  // plain decimal text shows any Single
        const auto chaff = cmdsChaffLine(r);
        const auto flare = cmdsFlareLine(r);
        if (std::isfinite(v)) {
            ASSERT_TRUE(chaff) << v;
            EXPECT_GE(chaff->size(), 20u) << v;
        }
        if (flare) {
            EXPECT_GE(flare->size(), 19u) << v;
        }
    }
    for (std::int32_t channel : {0, -1, 2147483647, -2147483647 - 1}) {
        fd::FlightData r;
        r.UFCTChan = r.AUXTChan = channel;
        EXPECT_EQ(textLedValue("UFCTCHAN", r)->size(), 4u) << channel;
        EXPECT_EQ(textLedValue("AUXTCHAN", r), textLedValue("UFCTCHAN", r)) << channel;
    }
}

TEST(TextLedValues, EachRowGetsItsOwnKeywordsText)
{
    std::optional<ConfigTable> t = table({
        row("0", "Fuel Flow", "FUELFLOW", "old"),
        row("1", "Typo", "FUELFLOWW", "old"),
        row("2", "Go", "cmds1", "old"),
    });
    fd::FlightData record;
    record.FuelFlow = 3456.4f;
    BuildTextLedValues(t, record);
    EXPECT_EQ((*t)[0][kTextValueField], "  3456");
    EXPECT_EQ((*t)[1][kTextValueField], "");  // not its neighbour's text
    EXPECT_EQ((*t)[2][kTextValueField], "NO GO");
    EXPECT_EQ((*t)[3][kTextValueField], "");  // the empty last row is not a data row

    record.FuelFlow = NAN;  // cannot be formatted: the cell keeps its text
    BuildTextLedValues(t, record);
    EXPECT_EQ((*t)[0][kTextValueField], "  3456");

    std::optional<ConfigTable> absent;
    BuildTextLedValues(absent, record);
    EXPECT_FALSE(absent);
}

TEST(TextLedValues, KeptKeywordsAreReadAgainWhenTheTableChanges)
{
    // The station's pass keeps each row's keyword; it must follow an edited table (its revision
    // moves), a table grown or shrunk, and another table in the same place.
    fd::FlightData record;
    record.FuelFlow = 1200.0f;
    record.UFCTChan = 75;
    TextLedKeywords keywords;
    std::optional<ConfigTable> t = table({row("0", "Flow", "fuelflow"), row("1", "Typo", "UFCTCHAN ")});
    BuildTextLedValues(t, 7, record, keywords);
    EXPECT_EQ((*t)[0][kTextValueField], "  1200");
    EXPECT_EQ((*t)[1][kTextValueField], "");  // not a keyword with its trailing blank

    // Same revision, same table: the kept keywords, and the values follow the record.
    record.FuelFlow = 900.0f;
    BuildTextLedValues(t, 7, record, keywords);
    EXPECT_EQ((*t)[0][kTextValueField], "   900");

    (*t)[1][kTextKeywordField] = "ufctchan";
    BuildTextLedValues(t, 8, record, keywords);
    EXPECT_EQ((*t)[1][kTextValueField], "  75");

    t->insert(t->end() - 1, row("2", "Go", "CMDS1"));
    BuildTextLedValues(t, 8, record, keywords);
    EXPECT_EQ((*t)[2][kTextValueField], "NO GO");

    std::optional<ConfigTable> other = table({row("0", "Chan", "AUXTCHAN")});
    record.AUXTChan = 3;
    BuildTextLedValues(other, 8, record, keywords);
    EXPECT_EQ((*other)[0][kTextValueField], "   3");

    std::optional<ConfigTable> absent;
    BuildTextLedValues(absent, 9, record, keywords);
    EXPECT_FALSE(absent);
}

TEST(TextLedValues, EveryKeywordReadsAsItsOwnInAnyLetterCase)
{
    for (std::size_t i = 0; i < kTextLedKeywords.size(); ++i) {
        std::string lower(kTextLedKeywords[i]);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(textLedKeyword(kTextLedKeywords[i]), static_cast<TextLedKeyword>(i));
        EXPECT_EQ(textLedKeyword(lower), static_cast<TextLedKeyword>(i)) << lower;
        EXPECT_EQ(textLedKeyword(lower.substr(1)), TextLedKeyword::None) << lower;
    }
    EXPECT_EQ(textLedKeyword(""), TextLedKeyword::None);
}

// The station's pass keeps a row's text while the record fields it is made from stay bit for bit
// the same: every field each keyword shows must move its text, poll after poll.
TEST(TextLedValues, KeptTextsFollowEveryFieldTheirKeywordShows)
{
    struct Change {
        const char* what;
        void (*apply)(fd::FlightData&);
    };
    const std::vector<Change> changes{
        {"fuel flow", [](fd::FlightData& r) { r.FuelFlow += 100.0f; }},
        {"internal fuel", [](fd::FlightData& r) { r.InternalFuel += 10.0f; }},
        {"external fuel", [](fd::FlightData& r) { r.ExternalFuel += 20.0f; }},
        {"aux channel", [](fd::FlightData& r) { r.AUXTChan += 1; }},
        {"ufc channel", [](fd::FlightData& r) { r.UFCTChan += 2; }},
        {"go bit", [](fd::FlightData& r) { r.LightBits2 ^= 0x40; }},
        {"chaff low bit", [](fd::FlightData& r) { r.LightBits2 ^= 0x400; }},
        {"chaff", [](fd::FlightData& r) { r.ChaffCount += 1.0f; }},
        {"flares", [](fd::FlightData& r) { r.FlareCount += 3.0f; }},
    };
    std::optional<ConfigTable> t = table({row("0", "a", "FUELFLOW"), row("1", "b", "TOTALIZER"),
                                          row("2", "c", "AUXTCHAN"), row("3", "d", "UFCTCHAN"),
                                          row("4", "e", "CMDS1"), row("5", "f", "CMDS2"), row("6", "g", "OTHER")});
    TextLedKeywords keywords;
    fd::FlightData record;
    for (const Change& change : changes) {
        change.apply(record);
        BuildTextLedValues(t, 3, record, keywords);
        for (std::size_t i = 0; i + 1 < t->size(); ++i)
            EXPECT_EQ((*t)[i][kTextValueField], textLedValue((*t)[i][kTextKeywordField], record).value_or("?"))
                << change.what << ", row " << i;
    }
}

// ---- TextLCD values --------------------------------------------------------------------------

class LcdValues : public ::testing::Test {
protected:
    RecordingHooks recorder;
    fd::FlightData record;
    std::optional<ConfigTable> lcd;
    std::string value(std::size_t r) const { return (*lcd)[r][kTextValueField]; }
};

TEST_F(LcdValues, CmdsFillsBothLinesWithOneDataRow)
{
    lcd = table({row("0", "Countermeasures", "CMDS")});
    record.ChaffCount = 30;
    record.FlareCount = 7;
    record.SpeedBrake = 0.45f;
    BuildTextLcdValues(lcd, record, recorder.hooks);
    EXPECT_EQ(value(0), "            CHAFF:30");
    EXPECT_EQ(value(1), "SB 45%      FLARE:07");
    EXPECT_EQ(value(0).size(), 20u);
    EXPECT_EQ(value(1).size(), 20u);
}

TEST_F(LcdValues, CmdsSpeedBrakeAndCounts)
{
    struct Case {
        float speedBrake, chaff, flare;
        const char* line0;
        const char* line1;
    };
    const Case cases[] = {
        {1.0f, 30, 7, "            CHAFF:30", "SB 100%     FLARE:07"},
        {0.05f, 30, 12, "            CHAFF:30", "SB 5%      FLARE:12"},
        {0.0f, -1, -3, "            CHAFF:00", "            FLARE:00"},
        {-0.2f, 150, 99, "            CHAFF:150", "            FLARE:99"},
        {0.125f, 2.5f, 3.5f, "            CHAFF:02", "SB 12%      FLARE:04"},  // halves to even
    };
    for (const Case& c : cases) {
        lcd = table({row("0", "Countermeasures", "cmds"), row("1", "Second", "")});
        record.SpeedBrake = c.speedBrake;
        record.ChaffCount = c.chaff;
        record.FlareCount = c.flare;
        BuildTextLcdValues(lcd, record, recorder.hooks);
        EXPECT_EQ(value(0), c.line0) << c.speedBrake;
        EXPECT_EQ(value(1), c.line1) << c.speedBrake;
        EXPECT_EQ(value(2), "");
    }
}

TEST_F(LcdValues, PfdPicksFaultListLinesByFieldZero)
{
    lcd = table({row("1", "PFL 1", "PFD"), row("5", "PFL 5", ""), row("6", "none", ""), row("x", "none", "")});
    record.PFLLines = display({"  ENG FIRE", "HYD", "", "", "FLCS   BUS  FAIL  "});
    BuildTextLcdValues(lcd, record, recorder.hooks);
    EXPECT_EQ(value(0), "ENG FIRE");
    EXPECT_EQ(value(1), "FLCS   BUS  FAIL");
    EXPECT_EQ(value(2), "");
    EXPECT_EQ(value(3), "");
    EXPECT_EQ(recorder.yields, 8);  // a conversion and a pick for every row
}

TEST_F(LcdValues, PfdConvertsAgainForEachRow)
{
    lcd = table({row("1", "a", "pfd"), row("1", "b", "")});
    record.PFLLines = display({"FIRST", "", "", "", ""});
    // A reply landing in the first row's yields changes what the second row shows.
    recorder.onYield = [&] { record.PFLLines = display({"SECOND", "", "", "", ""}); };
    BuildTextLcdValues(lcd, record, recorder.hooks);
    EXPECT_EQ(value(0), "FIRST");
    EXPECT_EQ(value(1), "SECOND");
}

// With the conversion kept from poll to poll, the table gets what converting afresh gives, the
// same yields run, and a reply landing in a yield is still seen by the next row.
TEST_F(LcdValues, KeptConversionGivesWhatConvertingAfreshGives)
{
    DisplayConversion kept;
    lcd = table({row("1", "a", "pfd"), row("2", "b", ""), row("1", "c", "")});
    const std::vector<fd::Text130> texts{display({"ENG FIRE", "HYD", "", "", ""}), display({"ENG FIRE", "HYD", "", "", ""}),
                                         display({"ENG FIRE", "HYDR", "", "", ""}), display({"", "", "", "", ""})};
    for (std::size_t t = 0; t < texts.size(); ++t) {
        record.PFLLines = texts[t];
        std::optional<ConfigTable> afresh = lcd;
        RecordingHooks other;
        BuildTextLcdValues(afresh, record, other.hooks);
        const int before = recorder.yields;
        BuildTextLcdValues(lcd, record, recorder.hooks, kept);
        EXPECT_EQ(lcd, afresh) << "text " << t;
        EXPECT_EQ(recorder.yields - before, other.yields) << "text " << t;
    }
    record.PFLLines = display({"FIRST", "", "", "", ""});
    recorder.onYield = [&] { record.PFLLines = display({"SECOND", "", "", "", ""}); };
    BuildTextLcdValues(lcd, record, recorder.hooks, kept);
    EXPECT_EQ(value(0), "FIRST");
    EXPECT_EQ(value(1), "");
    EXPECT_EQ(value(2), "SECOND");
}

// A table taken away or shortened inside a yield ends the pass without touching what is gone.
TEST_F(LcdValues, ATableChangedInsideAYieldEndsThePass)
{
    record.PFLLines = display({"ONE", "TWO", "", "", ""});
    DisplayConversion kept;
    for (int shrink : {0, 1}) {
        lcd = table({row("1", "a", "PFD"), row("2", "b", ""), row("1", "c", "")});
        int yields = 0;
        recorder.onYield = [&] {
            if (++yields == 1) {
                if (shrink)
                    lcd = table({row("1", "a", "PFD")});
                else
                    lcd.reset();
            }
        };
        BuildTextLcdValues(lcd, record, recorder.hooks, kept);
        if (shrink)
            EXPECT_EQ(lcd->size(), 2u);
        else
            EXPECT_FALSE(lcd);
    }
}

TEST_F(LcdValues, OtherModeLeavesTheTable)
{
    lcd = table({row("1", "a", "PFL", "kept"), row("2", "b", "CMDS", "kept")});
    const ConfigTable before = *lcd;
    record.ChaffCount = 3;
    BuildTextLcdValues(lcd, record, recorder.hooks);
    EXPECT_EQ(*lcd, before);
    EXPECT_EQ(recorder.yields, 0);
}

// ---- Write passes ----------------------------------------------------------------------------

class WritePass : public ::testing::Test {
protected:
    StationState state;
    RecordingHooks recorder;
    VirtualBoards boards;
    std::unique_ptr<devices::VirtualDevice> led = boards.make(devices::kClassTextLed);
    std::unique_ptr<devices::VirtualDevice> lcd = boards.make(devices::kClassTextLcd);
    std::string_view cell(GridId grid, int tableRow) const
    {
        return state.grid(grid).textOr(tableRow + 1, kTextValueColumn);
    }
};

TEST_F(WritePass, TextLedLinesByFieldZeroAndTheGrid)
{
    const std::optional<ConfigTable> t = table({row("2", "a", "X", "  3456"), row("0", "b", "X", "NO GO")});
    WriteTextLed(state, GridId::TextLed_2, t, led.get(), recorder.hooks);
    EXPECT_EQ(led->line(2), "  3456");
    EXPECT_EQ(led->line(0), "NO GO");
    EXPECT_EQ(boards.of(*led).size(), 2u);
    EXPECT_EQ(cell(GridId::TextLed_2, 0), "  3456");
    EXPECT_EQ(cell(GridId::TextLed_2, 1), "NO GO");
    EXPECT_EQ(recorder.yields, 1);
}

TEST_F(WritePass, FailingTextLedWriteEndsThePass)
{
    const std::optional<ConfigTable> t =
        table({row("0", "a", "X", "one"), row("9", "beyond", "X", "two"), row("1", "c", "X", "three")});
    WriteTextLed(state, GridId::TextLed_1, t, led.get(), recorder.hooks);
    EXPECT_EQ(led->line(0), "one");
    EXPECT_FALSE(led->line(1));
    EXPECT_EQ(boards.of(*led).size(), 2u);
    EXPECT_EQ(cell(GridId::TextLed_1, 0), "one");
    EXPECT_EQ(cell(GridId::TextLed_1, 1), "");
    EXPECT_EQ(cell(GridId::TextLed_1, 2), "");
    EXPECT_EQ(recorder.yields, 1);
    // The refused line is said once, not on every poll.
    WriteTextLed(state, GridId::TextLed_1, t, led.get(), recorder.hooks);
    EXPECT_THAT(recorder.refusals,
                ::testing::ElementsAre("TextLED " + std::to_string(led->serialNumber()) +
                                       " line 9 refused \"two\": the display has lines 0..3"));
}

TEST_F(WritePass, UnpluggedDisplayStopsAtItsFirstRowEveryPoll)
{
    const std::optional<ConfigTable> t = table({row("0", "a", "X", "one"), row("1", "b", "X", "two")});
    lcd->setAttached(false);
    led->setAttached(false);
    for (int poll = 0; poll < 2; ++poll) {
        WriteTextLed(state, GridId::TextLed_1, t, led.get(), recorder.hooks);
        WriteTextLcd(state, GridId::TextLcd_1, t, lcd.get(), recorder.hooks);
    }
    const auto ledWrites = boards.of(*led);
    ASSERT_EQ(ledWrites.size(), 2u);
    EXPECT_EQ(ledWrites[1].index, 0);
    EXPECT_FALSE(ledWrites[1].ok);
    EXPECT_EQ(boards.of(*lcd).size(), 2u);
    EXPECT_EQ(cell(GridId::TextLed_1, 0), "");
    EXPECT_EQ(cell(GridId::TextLcd_1, 0), "");
    EXPECT_TRUE(recorder.refusals.empty()) << "an unplugged display is its detach, not a refused line";
}

TEST_F(WritePass, GridWriteBeyondTheGridEndsThePass)
{
    state.grid(GridId::TextLed_1).setRows(2);  // room for one row only
    const std::optional<ConfigTable> t = table({row("0", "a", "X", "one"), row("1", "b", "X", "two")});
    WriteTextLed(state, GridId::TextLed_1, t, led.get(), recorder.hooks);
    WriteTextLed(state, GridId::TextLed_1, t, led.get(), recorder.hooks);
    EXPECT_EQ(led->line(0), "one");
    EXPECT_EQ(led->line(1), "two");
    EXPECT_EQ(cell(GridId::TextLed_1, 0), "one");

    state.grid(GridId::TextLed_1).setRows(1);
    boards.writes.clear();
    WriteTextLed(state, GridId::TextLed_1, t, led.get(), recorder.hooks);
    EXPECT_EQ(boards.writes.size(), 1u);  // the first row's grid cell is missing: the pass ends there
}

TEST_F(WritePass, TextLcdIncludesTheEmptyLastRowWhichLineTwoRefuses)
{
    const std::optional<ConfigTable> t = table({row("1", "a", "PFD", "ENG FIRE"), row("2", "b", "", "HYD")});
    WriteTextLcd(state, GridId::TextLcd_2, t, lcd.get(), recorder.hooks);
    EXPECT_EQ(lcd->line(0), "ENG FIRE");
    EXPECT_EQ(lcd->line(1), "HYD");
    const auto writes = boards.of(*lcd);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[2].index, 2);
    EXPECT_FALSE(writes[2].ok);
    EXPECT_EQ(cell(GridId::TextLcd_2, 0), "ENG FIRE");
    EXPECT_EQ(cell(GridId::TextLcd_2, 1), "HYD");
    EXPECT_EQ(recorder.yields, 1);

    // One data row: the empty row clears line 1.
    const std::optional<ConfigTable> cmds = table({row("0", "CM", "CMDS", "            CHAFF:30")});
    lcd->setDisplayString(1, "stale");
    WriteTextLcd(state, GridId::TextLcd_1, cmds, lcd.get(), recorder.hooks);
    EXPECT_EQ(lcd->line(0), "            CHAFF:30");
    EXPECT_EQ(lcd->line(1), "");
}

TEST_F(WritePass, WithoutScreenUpdatesDevicesAreWrittenAndCellsKept)
{
    const std::optional<ConfigTable> t = table({row("0", "a", "X", "new")});
    state.grid(GridId::TextLed_1).setText(1, kTextValueColumn, "old");
    state.grid(GridId::TextLcd_1).setText(1, kTextValueColumn, "old");
    state.flags.screenUpdate = false;
    WriteTextLed(state, GridId::TextLed_1, t, led.get(), recorder.hooks);
    WriteTextLcd(state, GridId::TextLcd_1, t, lcd.get(), recorder.hooks);
    EXPECT_EQ(led->line(0), "new");
    EXPECT_EQ(lcd->line(0), "new");
    EXPECT_EQ(cell(GridId::TextLed_1, 0), "old");
    EXPECT_EQ(cell(GridId::TextLcd_1, 0), "old");
}

TEST_F(WritePass, NoDisplayStillFillsTheGrid)
{
    const std::optional<ConfigTable> t = table({row("0", "a", "X", "one"), row("1", "b", "X", "two")});
    WriteTextLcd(state, GridId::TextLcd_1, t, nullptr, recorder.hooks);
    EXPECT_EQ(cell(GridId::TextLcd_1, 0), "one");
    EXPECT_EQ(cell(GridId::TextLcd_1, 1), "two");
}

// ---- Display conversion ----------------------------------------------------------------------

TEST(BuildDisplayTest, ConvertsCodesAndEndsEveryLine)
{
    RecordingHooks recorder;
    std::string raw(130, ' ');
    raw.replace(0, 4, " ABC");                // leading space of the whole text dropped
    raw.replace(26, 4, " DEF");               // a leading space of line 2 stays
    raw[52] = '\x01';                         // broken bar
    raw[53] = '\x02';                         // "*"
    raw[54] = '\x00';                         // dropped
    raw[55] = '\x1f';                         // dropped
    raw[56] = '\x80';                         // kept
    raw[57] = '\x81';                         // dropped
    raw[58] = '\xff';                         // dropped
    raw[59] = '!';                            // 33
    raw.replace(104, 23, "  RIGHT    \x03   TRAILING");  // then three spaces to trim
    const std::string companion(130, '\x00');
    const std::string text = BuildDisplay(raw, companion, recorder.hooks);
    EXPECT_EQ(text, std::string("ABC\r DEF\r\xa6*\x80!\r\r  RIGHT       TRAILING\r"));
    EXPECT_EQ(recorder.yields, 1);
    EXPECT_TRUE(recorder.messages.empty());
}

// The kept conversion writes what BuildDisplay writes, through unchanged and changed texts, a label
// overwritten by someone else in between, and a short companion, which is reported every time.
TEST(BuildDisplayTest, KeptConversionWritesWhatBuildDisplayWrites)
{
    DisplayConversion kept;
    std::string label;
    const std::string a = "  ABC" + std::string(125, ' ');
    std::string b = a;
    b[40] = '\x02';
    struct Step {
        std::string display;
        std::string companion;
        bool overwrite;
    };
    const std::vector<Step> steps{{a, std::string(130, ' '), false}, {a, std::string(130, ' '), false},
                                  {a, std::string(130, ' '), true},  {b, std::string(130, ' '), false},
                                  {b, std::string(3, ' '), false},   {b, std::string(3, ' '), false},
                                  {a, std::string(130, ' '), false}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.overwrite)
            label = "someone else";
        RecordingHooks keptHooks, freshHooks;
        std::string fresh = "x";
        BuildDisplay(step.display, step.companion, fresh, freshHooks.hooks);
        kept.build(step.display, step.companion, label, keptHooks.hooks);
        EXPECT_EQ(label, fresh) << "step " << i;
        EXPECT_EQ(keptHooks.yields, freshHooks.yields) << "step " << i;
        EXPECT_EQ(keptHooks.messages, freshHooks.messages) << "step " << i;
    }
}

TEST(BuildDisplayTest, AllSpacesGiveFiveEmptyLines)
{
    RecordingHooks recorder;
    EXPECT_EQ(BuildDisplay(std::string(130, ' '), std::string(130, ' '), recorder.hooks), "\r\r\r\r\r");
    EXPECT_EQ(BuildDisplay(std::string(130, '\0'), std::string(130, ' '), recorder.hooks), "\r\r\r\r\r");
}

TEST(BuildDisplayTest, ShortCompanionIsReportedAndThePartReturned)
{
    RecordingHooks recorder;
    std::string raw(130, ' ');
    raw.replace(0, 3, "ABC");
    raw.replace(26, 3, "DEF");
    const std::string text = BuildDisplay(raw, std::string(26, ' '), recorder.hooks);
    EXPECT_EQ(text, "ABC\r");
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].first, "Tarvex Mon Error");
    EXPECT_EQ(recorder.messages[0].second, "Subscript out of range\rGenerated by: BuildDisplay\rSource: Mondrel(9)");
}

TEST(PickDisplayLineTest, LinesFromOneTrimmed)
{
    RecordingHooks recorder;
    const std::string text = "ENG FIRE\r  HYD  \r\r\rFLCS\r";
    struct Case {
        int line;
        const char* picked;
    };
    for (const Case& c : {Case{1, "ENG FIRE"}, Case{2, "HYD"}, Case{3, ""}, Case{5, "FLCS"}, Case{6, ""},
                          Case{7, ""}, Case{0, ""}, Case{-1, ""}})
        EXPECT_EQ(PickDisplayLine(text, c.line, recorder.hooks), c.picked) << c.line;
    EXPECT_EQ(recorder.yields, 8);
    EXPECT_EQ(PickDisplayLine("", 1, recorder.hooks), "");
}

// ---- Labels ----------------------------------------------------------------------------------

TEST(DisplayLabels, DedAndPflFollowWhileTheScreenUpdates)
{
    StationState state;
    RecordingHooks recorder;
    state.record.DEDLines = display({" UHF  242.00  STPT  5", " VHF  1", "", "", ""});
    state.record.PFLLines = display({"", "  ENGINE", "", "", ""});
    ShowDedLines(state, recorder.hooks);
    ShowPflLines(state, recorder.hooks);
    EXPECT_EQ(state.window.labels[kLabelDed], "UHF  242.00  STPT  5\r VHF  1\r\r\r\r");
    EXPECT_EQ(state.window.labels[kLabelPfl], "\r  ENGINE\r\r\r\r");
    EXPECT_EQ(recorder.yields, 4);
    EXPECT_EQ(recorder.windowChanges, 2);

    state.flags.screenUpdate = false;
    state.record.DEDLines = display({"NEW", "", "", "", ""});
    ShowDedLines(state, recorder.hooks);
    ShowPflLines(state, recorder.hooks);
    EXPECT_EQ(state.window.labels[kLabelDed], "UHF  242.00  STPT  5\r VHF  1\r\r\r\r");
    EXPECT_EQ(recorder.yields, 6);
    EXPECT_EQ(recorder.windowChanges, 2);
}

}  // namespace
}  // namespace station
