#include "epic_output.h"

#include "test_hooks_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace station {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records every call as "Name(argument)"; answers OpenEpic and CloseEpic as told, every other
// export with its argument (as the setters do) or 0; exports in `missing` cannot be called.
class RecordingNestwire : public NestwireBinding {
public:
    std::vector<std::string> calls;
    std::map<std::string, std::int32_t, std::less<>> results{{"OpenEpic", 1}, {"CloseEpic", 1}};
    std::set<std::string, std::less<>> missing;
    bool libraryMissing = false;

    std::optional<std::int32_t> invoke(std::string_view name, std::optional<std::int32_t> argument) override
    {
        if (libraryMissing || missing.count(name))
            return std::nullopt;
        calls.push_back(std::string(name) + "(" + (argument ? std::to_string(*argument) : "") + ")");
        if (auto r = results.find(name); r != results.end())
            return r->second;
        return argument.value_or(0);
    }
};

// A station with these EPIC rows (pigeonhole, description, keyword, value) and an EPIC grid with a
// row for each, as the grid builder leaves it; the card is open.
StationState stationWithEpic(ConfigTable rows)
{
    StationState state;
    state.grid(GridId::Epic) = Grid(static_cast<int>(rows.size()) + 1, 4);
    state.table(ConfigTableId::EPICAnalogs) = std::move(rows);
    state.flags.epicOpen = true;
    return state;
}

const ConfigRow& epicRow(const StationState& state, std::size_t i)
{
    return (*state.table(ConfigTableId::EPICAnalogs))[i];
}

// ---- The keyword table ---------------------------------------------------------------------------

struct KeywordCase {
    std::string keyword;
    std::function<void(fd::FlightData&)> set;
    std::string text;
    std::vector<std::string> calls;  // with pigeonhole 7
};

class EpicKeywords : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(EpicKeywords, ValueTextAndLibraryCallsInOrder)
{
    const KeywordCase& c = GetParam();
    StationState state = stationWithEpic({{"7", "row", c.keyword, "old"}});
    c.set(state.record);
    RecordingNestwire nw;
    UpdateEpicGauges(state, nw, {});
    EXPECT_EQ(epicRow(state, 0)[3], c.text);
    EXPECT_EQ(nw.calls, c.calls);
    EXPECT_EQ(state.grid(GridId::Epic).textOr(1, 3), c.text);
}

using R = fd::FlightData;
const std::vector<KeywordCase> kKeywordCases{
    KeywordCase{"LIGHTBITS", [](R& r) { r.LightBits = 0x100; }, "Sending", {"LBPHCallRet(7)", "SendLBPH(256)"}},
    KeywordCase{"LIGHTBITS", [](R& r) { r.LightBits = 0; }, "InActive", {"LBPHCallRet(7)", "SendLBPH(0)"}},
    KeywordCase{"LIGHTBITS2", [](R& r) { r.LightBits2 = -1; }, "Sending", {"LB2PHCallRet(7)", "SendLB2PH(-1)"}},
    KeywordCase{"LIGHTBITS3", [](R& r) { r.LightBits3 = 5; }, "Sending", {"LB3PHCallRet(7)", "SendLB3PH(5)"}},
    KeywordCase{"RPM", [](R& r) { r.RPM = 84.5f; }, "84", {"RPMPHCallRet(7)", "RPMCallRet(84)", "SendRPMPH()"}},
    KeywordCase{"rpm", [](R& r) { r.RPM = 85.5f; }, "86", {"RPMPHCallRet(7)", "RPMCallRet(86)", "SendRPMPH()"}},
    KeywordCase{"RPM2", [](R& r) { r.RPM2 = 70; }, "70", {"RPM2PHCallRet(7)", "RPM2CallRet(70)", "SendRPM2PH()"}},
    KeywordCase{"OILPRESSURE", [](R& r) { r.OilPressure = 41.6f; }, "42", {"OILCallRet(42)", "OILPHCallRet(7)", "SendOILPH()"}},
    KeywordCase{"OILPRESSURE2", [](R& r) { r.OilPressure2 = 2.5f; }, "2", {"OIL2CallRet(2)", "OIL2PHCallRet(7)", "SendOIL2PH()"}},
    KeywordCase{"CHAFFCOUNT", [](R& r) { r.ChaffCount = 29.5f; }, "29.5", {"CHAFFCallRet(30)", "CHAFFPHCallRet(7)", "SendCHAFFPH()"}},
    KeywordCase{"FLARECOUNT", [](R& r) { r.FlareCount = 12; }, "12", {"FLARECallRet(12)", "FLAREPHCallRet(7)", "SendFLAREPH()"}},
    KeywordCase{"PITCH", [](R& r) { r.Pitch = 0.1f; }, "-5.7296", {"PITCHCallRet(6)", "PITCHPHCallRet(7)", "SendPITCHPH()"}},
    KeywordCase{"ROLL", [](R& r) { r.Roll = -0.5f; }, "28.6479", {"ROLLCallRet(-29)", "ROLLPHCallRet(7)", "SendROLLPH()"}},
    KeywordCase{"TOTAL", [](R& r) { r.InternalFuel = 3000.4f; r.ExternalFuel = 2000.3f; }, "5001",
                {"TOTALCallRet(5001)", "TOTALPHCallRet(7)", "SendTOTALPH()", "SendFUELRESPH()"}},
    KeywordCase{"INTERNALFUEL", [](R& r) { r.InternalFuel = 5850; }, "5850",
                {"INTERNALCallRet(5850)", "INTERNALPHCallRet(7)", "SendINTERNALPH()", "SendINTWINGPH()"}},
    KeywordCase{"EXTERNALFUEL", [](R& r) { r.ExternalFuel = 2000.5f; }, "2000",
                {"EXTERNALCallRet(2000)", "EXTERNALPHCallRet(7)", "SendEXTERNALPH()"}},
    KeywordCase{"INTWINGFUEL", [](R&) {}, "1100", {"INTWINGPHCallRet(7)"}},
    KeywordCase{"INTRESFUEL", [](R&) {}, "900", {"INTRESPHCallRet(7)"}},
    KeywordCase{"MACH", [](R& r) { r.Mach = 0.85f; }, "0.8", {"MACHCallRet(1)", "MACHPHCallRet(7)", "SendMACHPH()"}},
    KeywordCase{"KIAS", [](R& r) { r.KIAS = 350.4f; }, "350", {"KIASCallRet(350)", "KIASPHCallRet(7)", "SendKIASPH()"}},
    KeywordCase{"GS", [](R& r) { r.GS = 1.005f; }, "1", {"GSCallRet(1)", "GSPHCallRet(7)", "SendGSPH()"}},
    KeywordCase{"NOZZLE", [](R& r) { r.NozzlePos = 33.3f; }, "33", {"NOZZLECallRet(33)", "NOZZLEPHCallRet(7)", "SendNOZZLEPH()"}},
    KeywordCase{"NOZZZLE2", [](R& r) { r.NozzlePos2 = 44; }, "44", {"NOZZLE2CallRet(44)", "NOZZLE2PHCallRet(7)", "SendNOZZLE2PH()"}},
    KeywordCase{"FTIT", [](R& r) { r.FTIT = 650.4f; }, "650", {"FTITCallRet(650)", "FTITPHCallRet(7)", "SendFTITPH()"}},
    KeywordCase{"FTIT2", [](R& r) { r.FTIT2 = 700; }, "700", {"FTIT2CallRet(700)", "FTIT2PHCallRet(7)", "SendFTIT2PH()"}},
    KeywordCase{"SPEEDBRAKE", [](R& r) { r.SpeedBrake = 0.375f; }, "0.38", {"SPEEDBRAKECallRet(0)", "SPEEDBRAKEPHCallRet(7)", "SendSPEEDBRAKEPH()"}},
    KeywordCase{"EPUFUEL", [](R& r) { r.EPUFuel = 99.6f; }, "100", {"EPUFUELCallRet(100)", "EPUFUELPHCallRet(7)", "SendEPUFUELPH()"}},
    KeywordCase{"FUELFLOW", [](R& r) { r.FuelFlow = 9000.5f; }, "9000", {"FUELFLOWCallRet(9000)", "FUELFLOWPHCallRet(7)", "SendFUELFLOWPH()"}},
    KeywordCase{"UFC", [](R& r) { r.UFCTChan = 106; }, "106", {"UFCCallRet(106)", "UFCPHCallRet(7)", "SendUFCPH()"}},
    KeywordCase{"AUX", [](R& r) { r.AUXTChan = -3; }, "-3", {"AUXCallRet(-3)", "AUXPHCallRet(7)", "SendAUXPH()"}}};
INSTANTIATE_TEST_SUITE_P(Table, EpicKeywords, ::testing::ValuesIn(kKeywordCases),
                         [](const auto& info) { return info.param.keyword + "_" + std::to_string(info.index); });

TEST(EpicKeywords, EveryKeywordOfTheTableIsCovered)
{
    std::set<std::string> tested;
    for (const KeywordCase& c : kKeywordCases) {
        std::string upper = c.keyword;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        tested.insert(upper);
    }
    const auto keywords = epicKeywords();
    EXPECT_EQ(keywords.size(), 28u);
    EXPECT_EQ(tested, std::set<std::string>(keywords.begin(), keywords.end()));
}

// ---- Rows ----------------------------------------------------------------------------------------

TEST(EpicCycle, UnknownKeywordsSendNothingAndShowTheirOwnText)
{
    StationState state = stationWithEpic({{"7", "second nozzle", "NOZZLE2", "as written"}, {"8", "", "", ""}});
    state.record.NozzlePos2 = 44;
    RecordingNestwire nw;
    UpdateEpicGauges(state, nw, {});
    EXPECT_THAT(nw.calls, IsEmpty()) << "two Z is not the second nozzle's keyword";
    EXPECT_EQ(state.grid(GridId::Epic).textOr(1, 3), "as written");
}

TEST(EpicCycle, EveryRowToTheLastIsShownTrailingEmptyRowsIncluded)
{
    StationState state = stationWithEpic({{"7", "", "KIAS", ""}, {}, {}});
    state.record.KIAS = 100;
    Grid& grid = state.grid(GridId::Epic);
    grid.setText(2, 3, "stale");
    grid.setText(3, 3, "stale");
    RecordingNestwire nw;
    testing::RecordingHooks rec;
    rec.onYield = [&] { EXPECT_EQ(grid.textOr(3, 3), "") << "the yield comes after the last row"; };
    UpdateEpicGauges(state, nw, rec.hooks);
    EXPECT_EQ(rec.yields, 1);
    EXPECT_EQ(grid.textOr(1, 3), "100");
    EXPECT_EQ(grid.textOr(2, 3), "");
}

TEST(EpicCycle, AGridWithoutTheRowSkipsTheWriteOnly)
{
    StationState state = stationWithEpic({{"7", "", "KIAS", ""}, {"8", "", "RPM", ""}});
    state.grid(GridId::Epic) = Grid(2, 4);  // room for the first row only
    state.record.RPM = 90;
    RecordingNestwire nw;
    UpdateEpicGauges(state, nw, {});
    EXPECT_EQ(epicRow(state, 1)[3], "90");
    EXPECT_EQ(nw.calls.size(), 6u);
}

TEST(EpicCycle, ClosedCardUpdatesTextsWithoutCalls)
{
    StationState state = stationWithEpic({{"7", "", "KIAS", ""}});
    state.flags.epicOpen = false;
    state.record.KIAS = 350.4f;
    RecordingNestwire nw;
    UpdateEpicGauges(state, nw, {});
    EXPECT_THAT(nw.calls, IsEmpty());
    EXPECT_EQ(epicRow(state, 0)[3], "350");
}

TEST(EpicCycle, WithoutScreenUpdateTheGridKeepsItsTexts)
{
    StationState state = stationWithEpic({{"7", "", "KIAS", ""}});
    state.flags.screenUpdate = false;
    state.grid(GridId::Epic).setText(1, 3, "last");
    state.record.KIAS = 120;
    RecordingNestwire nw;
    UpdateEpicGauges(state, nw, {});
    EXPECT_EQ(state.grid(GridId::Epic).textOr(1, 3), "last");
    EXPECT_EQ(epicRow(state, 0)[3], "120");
}

TEST(EpicCycle, PigeonholesThatAreNoNumberSkipTheSetterOnly)
{
    StationState state = stationWithEpic({{"PH", "", "KIAS", ""}, {"12.5", "", "RPM", ""}, {"13.5", "", "GS", ""}});
    state.record.KIAS = 100;
    state.record.RPM = 80;
    state.record.GS = 1;
    RecordingNestwire nw;
    UpdateEpicGauges(state, nw, {});
    EXPECT_THAT(nw.calls, ElementsAre("KIASCallRet(100)", "SendKIASPH()", "RPMPHCallRet(12)", "RPMCallRet(80)",
                                      "SendRPMPH()", "GSCallRet(1)", "GSPHCallRet(14)", "SendGSPH()"));
}

TEST(EpicCycle, ValuesThatDoNotFit32BitsSkipTheValueSetterOnly)
{
    StationState state = stationWithEpic({{"7", "", "KIAS", ""}, {"8", "", "TOTAL", "before"}});
    state.record.KIAS = 3e9f;
    state.record.InternalFuel = 3e38f;
    state.record.ExternalFuel = 3e38f;  // the Single sum overflows
    RecordingNestwire nw;
    UpdateEpicGauges(state, nw, {});
    EXPECT_THAT(nw.calls, ElementsAre("KIASPHCallRet(7)", "SendKIASPH()", "TOTALPHCallRet(8)", "SendTOTALPH()",
                                      "SendFUELRESPH()"));
    EXPECT_EQ(epicRow(state, 0)[3], "3000000000");
    EXPECT_EQ(epicRow(state, 1)[3], "before") << "the overflowed sum's text statement is skipped";
}

TEST(EpicCycle, AMissingTableSendsNothingAndStillYields)
{
    StationState state;
    state.flags.epicOpen = true;
    RecordingNestwire nw;
    testing::RecordingHooks rec;
    UpdateEpicGauges(state, nw, rec.hooks);
    EXPECT_THAT(nw.calls, IsEmpty());
    EXPECT_EQ(rec.yields, 1);
}

TEST(EpicCycle, TheFtitRowReadsTheRecordAsTheGaugePassLeftIt)
{
    StationState state = stationWithEpic({{"7", "", "FTIT", ""}});
    state.record.FTIT = 757.91f;  // the schedule's value written back by the gauge pass
    RecordingNestwire nw;
    UpdateEpicGauges(state, nw, {});
    EXPECT_EQ(epicRow(state, 0)[3], "758");
}

// ---- Open and close ------------------------------------------------------------------------------

// Keeps the messages shown and the device rows listed while opening the card.
struct Opened : testing::RecordingHooks {
    std::vector<std::string> deviceRows;
    std::vector<std::string> shown() const
    {
        std::vector<std::string> out;
        for (const auto& [title, text] : messages)
            out.push_back(title + ": " + text);
        return out;
    }
    AddDeviceRowFn addRow()
    {
        return [this](std::int16_t number, std::string_view name, std::string_view version, std::string_view serial) {
            deviceRows.push_back(std::to_string(number) + "," + std::string(name) + "," + std::string(version) + ","
                                 + std::string(serial));
        };
    }
};

TEST(EpicCard, OpenWithACardSetsTheFlagAndListsIt)
{
    StationState state;
    RecordingNestwire nw;
    Opened o;
    OpenEpicCard(state, nw, o.hooks, o.addRow());
    EXPECT_TRUE(state.flags.epicOpen);
    EXPECT_THAT(o.shown(), IsEmpty());
    EXPECT_THAT(o.deviceRows, ElementsAre("1,EPIC USB,,"));
    EXPECT_THAT(nw.calls, ElementsAre("OpenEpic()"));
}

TEST(EpicCard, OpenWithoutACardSaysSoAndStillListsIt)
{
    StationState state;
    state.flags.epicOpen = true;
    RecordingNestwire nw;
    nw.results["OpenEpic"] = 0;
    Opened o;
    OpenEpicCard(state, nw, o.hooks, o.addRow());
    EXPECT_FALSE(state.flags.epicOpen);
    EXPECT_THAT(o.shown(), ElementsAre("Mondrel: Epic Not Detected"));
    EXPECT_THAT(o.deviceRows, ElementsAre("1,EPIC USB,,"));
}

TEST(EpicCard, TheDeviceListShowsTheCardGreenOnlyWhenItOpened)
{
    StationState state;
    DeviceManagement list(state, {}, {});
    list.setUpDeviceGrid();
    const AddDeviceRowFn addRow = [&](std::int16_t number, std::string_view name, std::string_view version,
                                      std::string_view serial) { list.addDeviceRow(number, name, version, serial); };
    RecordingNestwire nw;
    Opened o;
    const Grid& grid = state.grid(GridId::Devices);
    struct Step {
        std::int32_t openResult;
        Colour colour;
    };
    for (const Step step : {Step{0, kColourRed}, Step{1, kColourGreen}, Step{0, kColourRed}}) {
        nw.results["OpenEpic"] = step.openResult;
        OpenEpicCard(state, nw, o.hooks, addRow);
        ASSERT_EQ(grid.rows(), 2) << "one row for the card, however often it is opened";
        EXPECT_EQ(grid.textOr(1, kDeviceListNameCol), "EPIC USB");
        EXPECT_EQ(grid.colour(1, kDeviceListNameCol), step.colour) << "open gave " << step.openResult;
    }
}

TEST(EpicCard, ALibraryThatCannotBeCalledIsNoCard)
{
    for (const bool wholeLibrary : {true, false}) {
        StationState state;
        RecordingNestwire nw;
        nw.libraryMissing = wholeLibrary;
        nw.missing = {"OpenEpic", "CloseEpic"};
        Opened o;
        OpenEpicCard(state, nw, o.hooks, o.addRow());
        EXPECT_FALSE(state.flags.epicOpen);
        EXPECT_THAT(o.shown(), ElementsAre("Mondrel: Epic Not Detected"));
        EXPECT_THAT(o.deviceRows, ElementsAre("1,EPIC USB,,"));
        state.flags.epicOpen = true;
        CloseEpicCard(state, nw);
        EXPECT_FALSE(state.flags.epicOpen);
    }
}

TEST(EpicCard, CloseFollowsTheLibrarysAnswer)
{
    StationState state;
    state.flags.epicOpen = true;
    RecordingNestwire nw;
    CloseEpicCard(state, nw);
    EXPECT_FALSE(state.flags.epicOpen);
    nw.results["CloseEpic"] = 0;
    CloseEpicCard(state, nw);
    EXPECT_TRUE(state.flags.epicOpen) << "a card still open after the close";
    nw.results["CloseEpic"] = 2;
    CloseEpicCard(state, nw);
    EXPECT_FALSE(state.flags.epicOpen);
}

TEST(EpicCard, TheExportListNamesEveryCallOnce)
{
    const auto& names = nestwireExports();
    EXPECT_EQ(names.size(), 81u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    EXPECT_EQ(names[0], "OpenEpic");
    EXPECT_EQ(names[1], "CloseEpic");
}

// Records the export number each call came with as well as its name.
class NumberedNestwire : public RecordingNestwire {
public:
    std::vector<std::size_t> ids;
    std::optional<std::int32_t> invokeExport(std::size_t id, std::string_view name,
                                             std::optional<std::int32_t> argument) override
    {
        ids.push_back(id);
        return invoke(name, argument);
    }
};

// Every call of the cycle carries the number of its own name in the export list, so a binding
// that resolved the list once calls the right function.
TEST(EpicRowsKept, EachCallCarriesItsPlaceInTheExportList)
{
    ConfigTable rows;
    for (std::string_view keyword : epicKeywords())
        rows.push_back({"3", "row", std::string(keyword), ""});
    StationState state = stationWithEpic(rows);
    NumberedNestwire nw;
    EpicRows kept;
    UpdateEpicGauges(state, nw, {}, kept);
    const std::vector<std::string>& names = nestwireExports();
    ASSERT_EQ(nw.ids.size(), nw.calls.size());
    ASSERT_FALSE(nw.calls.empty());
    for (std::size_t c = 0; c < nw.ids.size(); ++c) {
        ASSERT_LT(nw.ids[c], names.size());
        EXPECT_EQ(nw.calls[c].substr(0, nw.calls[c].find('(')), names[nw.ids[c]]) << "call " << c;
    }
}

// Rows kept from cycle to cycle give what reading the table afresh gives, through every kind of
// edit of the table between cycles, and a value cell overwritten by someone else is written again
// although the value did not change.
TEST(EpicRowsKept, KeptRowsFollowEditsOfTheTable)
{
    StationState state = stationWithEpic({{"7", "a", "RPM", ""}, {"8", "b", "KIAS", ""}});
    state.record.RPM = 84.5f;
    state.record.KIAS = 350.4f;
    state.record.Mach = 0.85f;
    using Edit = std::function<void(StationState&)>;
    const std::vector<std::pair<std::string, Edit>> edits{
        {"nothing", [](StationState&) {}},
        {"keyword", [](StationState& s) { (*s.table(ConfigTableId::EPICAnalogs))[0][2] = "mach"; }},
        {"pigeonhole", [](StationState& s) { (*s.table(ConfigTableId::EPICAnalogs))[1][0] = "12"; }},
        {"not a number", [](StationState& s) { (*s.table(ConfigTableId::EPICAnalogs))[1][0] = "x"; }},
        {"unknown keyword", [](StationState& s) { (*s.table(ConfigTableId::EPICAnalogs))[1][2] = "NOZZLE2"; }},
        {"value cell", [](StationState& s) { (*s.table(ConfigTableId::EPICAnalogs))[0][3] = "stale"; }},
        {"value cell, kept revision",
         [](StationState& s) { (*s.valueColumns(ConfigTableId::EPICAnalogs))[0][3] = "stale"; }},
        {"grown", [](StationState& s) { s.table(ConfigTableId::EPICAnalogs)->push_back({"9", "c", "FTIT", ""}); }},
        {"replaced", [](StationState& s) { s.table(ConfigTableId::EPICAnalogs) = ConfigTable{{"5", "d", "GS", ""}}; }},
        {"shrunk to nothing", [](StationState& s) { s.table(ConfigTableId::EPICAnalogs) = ConfigTable{}; }},
        {"removed", [](StationState& s) { s.table(ConfigTableId::EPICAnalogs).reset(); }},
        {"back", [](StationState& s) { s.table(ConfigTableId::EPICAnalogs) = ConfigTable{{"6", "e", "ROLL", ""}}; }},
    };
    EpicRows kept;
    RecordingNestwire first;
    UpdateEpicGauges(state, first, {}, kept);
    for (const auto& [what, edit] : edits) {
        edit(state);
        StationState fresh = state;
        RecordingNestwire keptCalls, freshCalls;
        UpdateEpicGauges(state, keptCalls, {}, kept);
        UpdateEpicGauges(fresh, freshCalls, {});
        EXPECT_EQ(keptCalls.calls, freshCalls.calls) << what;
        EXPECT_EQ(state.table(ConfigTableId::EPICAnalogs), fresh.table(ConfigTableId::EPICAnalogs)) << what;
        for (int r = 1; r <= 3; ++r)
            EXPECT_EQ(state.grid(GridId::Epic).textOr(r, 3), fresh.grid(GridId::Epic).textOr(r, 3)) << what;
        // A new value between cycles reaches the kept rows too.
        state.record.RPM += 1;
        state.record.Mach += 0.1f;
    }
}

}  // namespace
}  // namespace station
