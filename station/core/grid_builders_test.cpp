#include "station/core/grid_builders.h"

#include "station/core/config_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace station {
namespace {

std::vector<std::string> rowTexts(const Grid& grid, int row)
{
    std::vector<std::string> out;
    for (int c = 0; c < grid.cols(); ++c) out.emplace_back(grid.textOr(row, c));
    return out;
}

std::vector<int> widths(const Grid& grid)
{
    std::vector<int> out;
    for (int c = 0; c < grid.cols(); ++c) out.push_back(*grid.colWidth(c));
    return out;
}

// The state after loading `file`, as start-up has it when it builds the grids.
StationState loaded(std::string_view file)
{
    const ConfigParseResult parsed = parseConfigFile(file);
    EXPECT_FALSE(parsed.error) << (parsed.error ? parsed.error->reason : "");
    StationState state;
    state.tables = parsed.config.tables;
    return state;
}

constexpr std::string_view kRequired =
    "[PTLED-1]\r\n0,Fuel Flow,FUELFLOW,\r\n1,Totalizer,TOTALIZER,\r\n"
    "[PTLED-2]\r\n"
    "[PTLCD-1]\r\n1,PFL Line 1,PFD,\r\n"
    "[PTLCD-2]\r\n0,Countermeasures,CMDS,\r\n"
    "[EPICAnalogs]\r\n10,Lamp word 1,LIGHTBITS,\r\n13,Engine RPM,RPM,\r\n14,Oil,OILPRESSURE,\r\n";

TEST(GridBuilders, SmallFileGivesRowsHeadersAndWidths)
{
    StationState state = loaded(std::string(kRequired) +
                                "[PLED64-1]\r\n0,Master Caution,1,1\r\n1,TF Fail,2,1\r\n2,Engine Fire,32,1\r\n"
                                "[P01616-2]\r\n7,Weight On Wheels,16,1\r\n");
    int yields = 0;
    ASSERT_FALSE(buildStationGrids(state, [&] { ++yields; }));

    const Grid& led = state.grid(GridId::Led64_1);
    EXPECT_EQ(led.rows(), 4);  // header + three data rows; the trailing empty table row is not shown
    EXPECT_EQ(rowTexts(led, 0), (std::vector<std::string>{"Port", "Description", ""}));
    EXPECT_EQ(rowTexts(led, 3), (std::vector<std::string>{"2", "Engine Fire", ""}));
    EXPECT_EQ(widths(led), (std::vector<int>{400, 3200, 300}));
    EXPECT_EQ(led.colAlignment(2), Alignment::Centre);
    EXPECT_EQ(rowTexts(state.grid(GridId::Kit_2), 1), (std::vector<std::string>{"7", "Weight On Wheels", ""}));

    // Sections that are absent leave their grids at the design size, with the headers.
    for (const GridId id : {GridId::Led64_2, GridId::Kit_1}) {
        const Grid& g = state.grid(id);
        EXPECT_EQ(g.rows(), kGrids[static_cast<std::size_t>(id)].rows);
        EXPECT_EQ(rowTexts(g, 0), (std::vector<std::string>{"Port", "Description", ""}));
    }

    const Grid& textLed = state.grid(GridId::TextLed_1);
    EXPECT_EQ(textLed.rows(), 3);
    EXPECT_EQ(rowTexts(textLed, 0), (std::vector<std::string>{"Port", "Description", "Variable", "Value"}));
    EXPECT_EQ(rowTexts(textLed, 2), (std::vector<std::string>{"1", "Totalizer", "TOTALIZER", ""}));
    EXPECT_EQ(widths(textLed), (std::vector<int>{400, 1800, 1400, 1200}));
    EXPECT_EQ(textLed.colAlignment(3), Alignment::Right);
    // An empty section: three empty table rows, so a header and two empty grid rows.
    EXPECT_EQ(state.grid(GridId::TextLed_2).rows(), 3);

    const Grid& lcd = state.grid(GridId::TextLcd_1);
    EXPECT_EQ(lcd.rows(), 2);
    EXPECT_EQ(rowTexts(lcd, 0), (std::vector<std::string>{"Ln", "Label", "Var", "Value"}));
    EXPECT_EQ(rowTexts(lcd, 1), (std::vector<std::string>{"1", "PFL Line 1", "PFD", ""}));
    EXPECT_EQ(widths(lcd), (std::vector<int>{300, 1800, 900, 2000}));
    EXPECT_EQ(lcd.colAlignment(3), Alignment::Right);

    const Grid& epic = state.grid(GridId::Epic);
    EXPECT_EQ(epic.rows(), 4);
    EXPECT_EQ(rowTexts(epic, 0), (std::vector<std::string>{"PH#", "Description", "Var.", "Value"}));
    EXPECT_EQ(rowTexts(epic, 2), (std::vector<std::string>{"13", "Engine RPM", "RPM", ""}));
    EXPECT_EQ(widths(epic), (std::vector<int>{400, 2000, 1400, 1600}));
    EXPECT_EQ(epic.colAlignment(0), Alignment::Centre);

    for (const GridId id : {GridId::MfdLeft, GridId::MfdRight}) {
        const Grid& mfd = state.grid(id);
        EXPECT_EQ(mfd.rows(), 21);
        EXPECT_EQ(mfd.cols(), 2);
        EXPECT_EQ(rowTexts(mfd, 0), (std::vector<std::string>{"Button", "Label"}));
        EXPECT_EQ(rowTexts(mfd, 1), (std::vector<std::string>{"1", ""}));
        EXPECT_EQ(rowTexts(mfd, 20), (std::vector<std::string>{"20", ""}));
        EXPECT_EQ(widths(mfd), (std::vector<int>{600, 2600}));
    }

    // One yield per FillMappingGrid (9), one per EPIC row (3), and the sequence's own three.
    EXPECT_EQ(yields, 9 + 3 + 3);
    // The device list is the device management's: untouched here.
    EXPECT_EQ(state.grid(GridId::Devices).rows(), kGrids[static_cast<std::size_t>(GridId::Devices)].rows);
}

TEST(GridBuilders, GaugeGridShowsMotorsOnTheRowsOfTheGaugesTheyFollow)
{
    StationState state = loaded(std::string(kRequired) +
                                "[GAUGES]\r\n0,Airspeed,KIAS,0\r\n1,Altimeter,ALT,0\r\n2,AOA,AOA,0\r\n"
                                "[P4SERVO-1]\r\n0,Airspeed needle,,1\r\n1,Altimeter needle,,2\r\n2,x,,9\r\n"
                                "3,Spare,,\r\n"
                                "[P4SERVO-2]\r\n5,AOA needle,,3\r\n");
    ASSERT_FALSE(buildStationGrids(state, {}));
    const Grid& g = state.grid(GridId::Gauges);
    EXPECT_EQ(g.rows(), 4);
    EXPECT_EQ(g.cols(), 7);
    EXPECT_EQ(widths(g), (std::vector<int>{500, 3000, 1500, 1200, 1200, 500, 500}));
    EXPECT_EQ(rowTexts(g, 1), (std::vector<std::string>{"0", "Airspeed", "KIAS", "", "", "0", ""}));
    EXPECT_EQ(rowTexts(g, 2), (std::vector<std::string>{"1", "Altimeter", "ALT", "", "", "1", ""}));
    EXPECT_EQ(rowTexts(g, 3), (std::vector<std::string>{"2", "AOA", "AOA", "", "", "", "5"}));
    // The spare motor's empty field 3 names the header row; P4SERVO-2's trailing empty row does too.
    EXPECT_EQ(rowTexts(g, 0), (std::vector<std::string>{"Port", "Description", "Variable", "Value", "Adjusted",
                                                         "3", ""}));

    // maGAUGES widened: the motor number one row below the grid row (table index = field 3).
    ASSERT_TRUE(state.gauges);
    ASSERT_EQ(state.gauges->size(), 4u);
    EXPECT_EQ((*state.gauges)[1][kGaugeP4S1Column], "0");
    EXPECT_EQ((*state.gauges)[2][kGaugeP4S1Column], "1");
    EXPECT_EQ((*state.gauges)[3][kGaugeP4S2Column], "5");
    EXPECT_EQ((*state.gauges)[0][kGaugeP4S1Column], "3");
}

TEST(GridBuilders, NoGaugesSectionKeepsTheDesignRowsWithSevenHeaders)
{
    StationState state = loaded(std::string(kRequired) + "[P4SERVO-1]\r\n0,Airspeed needle,,1\r\n");
    ASSERT_FALSE(buildStationGrids(state, {}));
    const Grid& g = state.grid(GridId::Gauges);
    EXPECT_EQ(g.rows(), 2);
    EXPECT_EQ(rowTexts(g, 0), (std::vector<std::string>{"Port", "Description", "Variable", "Value", "Adjusted",
                                                         "P4S1", "P4S2"}));
    EXPECT_EQ(rowTexts(g, 1), (std::vector<std::string>(7, "")));
    EXPECT_FALSE(state.gauges);
}

TEST(GridBuilders, EachRequiredSectionMissingFailsTheBuild)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"PTLED-1", "AddTextLedColumns"}, {"PTLED-2", "AddTextLedColumns"}, {"PTLCD-1", "AddTextLcdColumns"},
        {"PTLCD-2", "AddTextLcdColumns"}, {"EPICAnalogs", "FillEpicGrid"},
    };
    for (const auto& [section, routine] : cases) {
        StationState state = loaded(kRequired);
        const ConfigTableInfo* info = nullptr;
        for (const ConfigTableInfo& t : kConfigTables)
            if (t.section == section) info = &t;
        ASSERT_TRUE(info);
        state.table(info->id).reset();
        state.window.labels[kLabelGForce] = "1.0";
        const BuildResult failure = buildStationGrids(state, {});
        ASSERT_TRUE(failure) << section;
        EXPECT_EQ(failure->source, routine);
        EXPECT_EQ(failure->number, kErrSubscript);
        EXPECT_NE(failure->description.find("[" + section + "]"), std::string::npos) << failure->description;
        // The builders after the failing one did not run.
        EXPECT_EQ(state.grid(GridId::MfdLeft).rows(), 65) << section;
        EXPECT_EQ(state.window.labels[kLabelGForce], "1.0");
    }
}

TEST(GridBuilders, OnlyTheGForceReadoutsAreCleared)
{
    StationState state = loaded(kRequired);
    for (const int label : {kLabelGForce, kLabelServo1, kLabelServo2, kLabelDed})
        state.window.labels[static_cast<std::size_t>(label)] = "x";
    ASSERT_FALSE(buildStationGrids(state, {}));
    EXPECT_EQ(state.window.labels[kLabelGForce], "");
    EXPECT_EQ(state.window.labels[kLabelServo1], "");
    EXPECT_EQ(state.window.labels[kLabelServo2], "");
    EXPECT_EQ(state.window.labels[kLabelDed], "x");
}

TEST(GridBuilders, EpicGridYieldsAfterEachRowAndSurvivesChangesInTheYield)
{
    StationState state = loaded(kRequired);
    std::vector<std::string> seen;
    ASSERT_FALSE(FillEpicGrid(state, GridId::Epic, ConfigTableId::EPICAnalogs, [&] {
        seen.emplace_back(state.grid(GridId::Epic).textOr(static_cast<int>(seen.size()) + 1, 1));
        // Whatever runs in a yield may touch the state; the build goes on with its own copy.
        state.table(ConfigTableId::EPICAnalogs).reset();
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"Lamp word 1", "Engine RPM", "Oil"}));
    EXPECT_EQ(state.grid(GridId::Epic).textOr(3, 2), "OILPRESSURE");
}

TEST(GridBuilders, TenLampRowsGiveElevenGridRows)
{
    std::string file(kRequired);
    file += "[PLED64-1]\r\n";
    for (int i = 0; i < 10; ++i) file += std::to_string(i) + ",Lamp " + std::to_string(i) + ",1,1\r\n";
    StationState state = loaded(file);
    FillMappingGrid(state, GridId::Led64_1, ConfigTableId::PLED64_1, {});
    const Grid& g = state.grid(GridId::Led64_1);
    EXPECT_EQ(g.rows(), 11);
    for (int r = 1; r <= 10; ++r)
        EXPECT_EQ(rowTexts(g, r), (std::vector<std::string>{std::to_string(r - 1), "Lamp " + std::to_string(r - 1), ""}));
}

TEST(StartupText, TitleDuplicateAndErrorLayout)
{
    EXPECT_EQ(windowTitle(), "Mondrel Version 0.80");
    EXPECT_EQ(windowTitle("X", 1, 2, 3), "X Version 1.23");
    EXPECT_EQ(duplicateText(), "A Previous Instance of Mondrel Is Running.  Please Press Ok");
    EXPECT_EQ(startupErrorText({"Cannot create the device manager", "PhidgetManager", 429}),
              "Cannot create the device manager\rGenerated by: Form_Load\rSource: PhidgetManager(429)");
}

}  // namespace
}  // namespace station
