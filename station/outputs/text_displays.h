// The station's text outputs: the TextLED lines (fuel flow, totalizer, TACAN channels,
// countermeasures), the TextLCD lines (fault-list lines or the countermeasures read-out) and the
// DED and fault-list labels of the window. Each poll first builds every text into field 3 of its
// table row (the value passes), then sends field 3 to the displays and the grids (the write passes).
#pragma once

#include "output_hooks.h"
#include "rows_per_revision.h"
#include "station/core/config_file.h"
#include "station/core/station_state.h"

#include "devices/device.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station {

// Display-table columns.
inline constexpr std::size_t kTextLineField = 0;
inline constexpr std::size_t kTextKeywordField = 2;
inline constexpr std::size_t kTextValueField = 3;
// The text grids' value column.
inline constexpr int kTextValueColumn = 3;

// TextLCD modes, in field 2 of row 0 (compared in upper case).
// The six TextLED keywords, as textLedValue knows them (compared in upper case).
inline constexpr std::array<std::string_view, 6> kTextLedKeywords = {"FUELFLOW", "TOTALIZER", "AUXTCHAN",
                                                                     "UFCTCHAN", "CMDS1", "CMDS2"};
inline constexpr std::string_view kLcdModePfd = "PFD";
inline constexpr std::string_view kLcdModeCmds = "CMDS";

// The display conversion's message box.
inline constexpr std::string_view kBuildDisplayErrorTitle = "Tarvex Mon Error";
inline constexpr std::string_view kBuildDisplayRoutine = "BuildDisplay";

// The TextLED text of one keyword (compared in upper case) against the record; the empty text for
// a keyword none of the six; empty (the cell stays as it is) when a number cannot be formatted.
std::optional<std::string> textLedValue(std::string_view keyword, const fd::FlightData& record);

// A TextLED row's keyword as read from its cell once: one of kTextLedKeywords, in that order,
// or None for any other text.
enum class TextLedKeyword : std::uint8_t { FuelFlow, Totalizer, AuxTChan, UfcTChan, Cmds1, Cmds2, None };
TextLedKeyword textLedKeyword(std::string_view cell);
std::optional<std::string> textLedValue(TextLedKeyword keyword, const fd::FlightData& record);

// A TextLED table's keywords kept from poll to poll: read once and kept until the table's
// `revision` moves (or another table is passed), with the record bits each row's text was last
// made from. Holds no reference into the table.
class TextLedKeywords {
public:
    struct Row {
        TextLedKeyword keyword = TextLedKeyword::None;
        bool made = false;
        std::array<std::uint32_t, 3> inputs{};
    };
    std::vector<Row>& compiled(const std::optional<ConfigTable>& table, std::uint64_t revision);

private:
    RowsPerRevision<Row> m_rows;
};

// Value pass of one TextLED table: field 3 of each data row := its keyword's text.
void BuildTextLedValues(std::optional<ConfigTable>& table, const fd::FlightData& record);
// The pass as the station runs it: `table` is written in its value column only, so its revision
// stays, and the keywords are read once per revision into `keywords`. A row whose record fields
// are bit for bit those of the last pass keeps its text: that column is written by this pass alone.
void BuildTextLedValues(std::optional<ConfigTable>& table, std::uint64_t revision, const fd::FlightData& record,
                        TextLedKeywords& keywords);

// Value pass of one TextLCD table: "PFD" picks fault-list lines by field 0, "CMDS" fills rows 0
// and 1 with the countermeasures read-out; any other mode leaves the table as it is.
void BuildTextLcdValues(std::optional<ConfigTable>& table, const fd::FlightData& record,
                        const OutputHooks& hooks);

// The two "CMDS" lines.
std::optional<std::string> cmdsChaffLine(const fd::FlightData& record);
std::optional<std::string> cmdsFlareLine(const fd::FlightData& record);

// Write passes: field 3 to the display (TextLED lines by field 0, TextLCD lines by row index, the
// TextLCD pass including the table's empty last row) and, while the screen-update flag is set, to
// the grid's value column. The first refused device or grid write ends the pass. Events run once.
void WriteTextLed(StationState& state, GridId grid, const std::optional<ConfigTable>& table,
                  devices::Device* display, const OutputHooks& hooks);
void WriteTextLcd(StationState& state, GridId grid, const std::optional<ConfigTable>& table,
                  devices::Device* display, const OutputHooks& hooks);

// The poll's write passes, in order.
inline constexpr std::array<OutputPass, 2> kTextLedPasses = outputPasses(GridId::TextLed_1, GridId::TextLed_2);
inline constexpr std::array<OutputPass, 2> kTextLcdPasses = outputPasses(GridId::TextLcd_1, GridId::TextLcd_2);

// The DED and fault-list labels (lblBrisko(0), lblBrisko(2)), while the screen-update flag is set;
// events run once either way.
void ShowDedLines(StationState& state, const OutputHooks& hooks);
void ShowPflLines(StationState& state, const OutputHooks& hooks);

// The display text of a 130-character simulator text: printable codes 33 to 128 kept, code 1 as
// code 166, code 2 as "*", spaces kept except at the first position, everything else dropped;
// after each 26 positions the trailing spaces go and a CR ends the line. The companion text is
// read beside each printable character; one shorter than the display text is reported in a
// "Tarvex Mon Error" box and the text converted so far is returned. Events run once at the end.
void BuildDisplay(std::string_view display, std::string_view companion, std::string& out,
                  const OutputHooks& hooks);
std::string BuildDisplay(std::string_view display, std::string_view companion, const OutputHooks& hooks);

// BuildDisplay kept from call to call with the bytes it converted: while the display text and the
// companion's length are what they were, the walk is skipped and the kept text is written (only
// where the output differs). Events still run once, as BuildDisplay lets them.
class DisplayConversion {
public:
    void build(std::string_view display, std::string_view companion, std::string& out, const OutputHooks& hooks);
    // Into a text of its own, valid until the next call.
    const std::string& build(std::string_view display, std::string_view companion, const OutputHooks& hooks)
    {
        build(display, companion, m_out, hooks);
        return m_out;
    }

private:
    bool m_valid = false;  // a conversion that met an error is not kept: it reports again
    std::string m_display;
    std::size_t m_companionSize = 0;
    std::string m_result;
    std::string m_out;
};

// The passes as the station runs them, each with its conversions kept from poll to poll.
void BuildTextLcdValues(std::optional<ConfigTable>& table, const fd::FlightData& record,
                        const OutputHooks& hooks, DisplayConversion& pfl);
void ShowDedLines(StationState& state, const OutputHooks& hooks, DisplayConversion& ded);
void ShowPflLines(StationState& state, const OutputHooks& hooks, DisplayConversion& pfl);

// Line `line` (from 1) of a CR-ended display text, leading and trailing spaces removed; the empty
// text when there is no such line. Events run once before it returns; the result views `text`.
std::string_view PickDisplayLine(std::string_view text, int line, const OutputHooks& hooks);

}  // namespace station
