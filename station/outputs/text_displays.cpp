#include "text_displays.h"
#include "refused_writes.h"

#include "common/error_text.h"
#include "common/escape.h"
#include "station/core/cell_number.h"
#include "station/core/number_text.h"

#include "flightdata/numbers.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace station {

namespace {

// ": the display has lines 0..1", said with a refused line.
std::string lineHint(const devices::Device& display)
{
    return ": the display has lines 0.." + std::to_string(displayLines(display) - 1);
}

}  // namespace

namespace {

// A number with the patterns "#####0", "###0" (minDigits 1) and "00" (minDigits 2): the nearest
// whole number, halves to even, no separators, never "-0". Empty for values that are no number.
std::optional<std::string> wholePattern(double value, int minDigits)
{
    if (!std::isfinite(value))
        return std::nullopt;
    double whole = fd::roundHalfEven(value);
    if (whole == 0)
        whole = 0;  // no "-0"
    std::string digits;
    if (std::fabs(whole) < 9.0e18) {
        digits = integerText(static_cast<std::int64_t>(whole));
    } else {
        char buf[400];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, whole, std::chars_format::fixed, 0);
        if (ec != std::errc{})
            return std::nullopt;
        digits.assign(buf, end);
    }
    const bool negative = digits.front() == '-';
    const std::size_t count = digits.size() - (negative ? 1 : 0);
    if (count < static_cast<std::size_t>(minDigits))
        digits.insert(negative ? 1 : 0, static_cast<std::size_t>(minDigits) - count, '0');
    return digits;
}

// Five spaces in front, the last `width` characters kept: right-aligned, cut on the left.
std::optional<std::string> rightAligned(std::optional<std::string> text, std::size_t width)
{
    if (!text)
        return std::nullopt;
    std::string padded = "     " + *text;
    if (padded.size() > width)
        padded.erase(0, padded.size() - width);
    return padded;
}

constexpr std::size_t kFuelWidth = 6;     // "#####0"
constexpr std::size_t kChannelWidth = 4;  // "###0"

constexpr std::int32_t kCmdsGoBit = 0x40;
constexpr std::int32_t kChaffLowBit = 0x400;
constexpr std::int32_t kFlareLowBit = 0x800;

std::optional<std::string> countPattern(float count) { return wholePattern(count > 0 ? count : 0.0f, 2); }

std::size_t dataRowCount(const ConfigTable& table) { return table.empty() ? 0 : table.size() - 1; }

std::int16_t lineNumber(std::string_view cell)
{
    const std::optional<double> number = leadingCellNumber(cell);
    return number ? toInteger16(*number).value_or(0) : 0;
}

}  // namespace

TextLedKeyword textLedKeyword(std::string_view cell)
{
    for (std::size_t i = 0; i < kTextLedKeywords.size(); ++i)
        if (common::sameIgnoringAsciiCase(cell, kTextLedKeywords[i]))
            return static_cast<TextLedKeyword>(i);
    return TextLedKeyword::None;
}

std::optional<std::string> textLedValue(TextLedKeyword keyword, const fd::FlightData& record)
{
    switch (keyword) {
    case TextLedKeyword::FuelFlow: return rightAligned(wholePattern(record.FuelFlow, 1), kFuelWidth);
    case TextLedKeyword::Totalizer: {
        const float total = record.InternalFuel + record.ExternalFuel;  // summed as Singles
        return rightAligned(wholePattern(total, 1), kFuelWidth);
    }
    case TextLedKeyword::AuxTChan: return rightAligned(integerText(record.AUXTChan), kChannelWidth);
    case TextLedKeyword::UfcTChan: return rightAligned(integerText(record.UFCTChan), kChannelWidth);
    case TextLedKeyword::Cmds1: return std::string((record.LightBits2 & kCmdsGoBit) ? "GO  DSPRDY" : "NO GO");
    case TextLedKeyword::Cmds2: {
        std::string text = (record.LightBits2 & (kChaffLowBit | kFlareLowBit)) ? "  LO " : "     ";
        text += singleText(record.ChaffCount);
        text += ' ';
        text += singleText(record.FlareCount);
        return text;
    }
    case TextLedKeyword::None: break;
    }
    // Not one of the six: nothing to show, rather than a neighbour's text.
    return std::string();
}

std::optional<std::string> textLedValue(std::string_view keyword, const fd::FlightData& record)
{
    return textLedValue(textLedKeyword(keyword), record);
}

std::vector<TextLedKeywords::Row>& TextLedKeywords::compiled(const std::optional<ConfigTable>& table,
                                                             std::uint64_t revision)
{
    const ConfigTable* t = table ? &*table : nullptr;
    return m_rows.compiled(t, revision, dataRowsOf(t),
                           [](const ConfigRow& row) { return Row{textLedKeyword(row[kTextKeywordField])}; });
}

namespace {

template <typename T>
std::uint32_t bitsOf(T value)
{
    return std::bit_cast<std::uint32_t>(value);
}

// The record fields a keyword's text is made from, as bits.
std::array<std::uint32_t, 3> textLedInputs(TextLedKeyword keyword, const fd::FlightData& record)
{
    switch (keyword) {
    case TextLedKeyword::FuelFlow: return {bitsOf(record.FuelFlow), 0, 0};
    case TextLedKeyword::Totalizer: return {bitsOf(record.InternalFuel), bitsOf(record.ExternalFuel), 0};
    case TextLedKeyword::AuxTChan: return {bitsOf(record.AUXTChan), 0, 0};
    case TextLedKeyword::UfcTChan: return {bitsOf(record.UFCTChan), 0, 0};
    case TextLedKeyword::Cmds1:
    case TextLedKeyword::Cmds2:
        return {bitsOf(record.LightBits2), bitsOf(record.ChaffCount), bitsOf(record.FlareCount)};
    case TextLedKeyword::None: break;
    }
    return {};
}

}  // namespace

void BuildTextLedValues(std::optional<ConfigTable>& table, const fd::FlightData& record)
{
    TextLedKeywords keywords;
    BuildTextLedValues(table, 0, record, keywords);
}

void BuildTextLedValues(std::optional<ConfigTable>& table, std::uint64_t revision, const fd::FlightData& record,
                        TextLedKeywords& keywords)
{
    if (!table)
        return;
    std::vector<TextLedKeywords::Row>& kept = keywords.compiled(table, revision);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        TextLedKeywords::Row& k = kept[i];
        const std::array<std::uint32_t, 3> inputs = textLedInputs(k.keyword, record);
        if (k.made && inputs == k.inputs)
            continue;
        ConfigRow& row = (*table)[i];
        if (std::optional<std::string> text = textLedValue(k.keyword, record))
            row[kTextValueField] = std::move(*text);
        k.made = true;
        k.inputs = inputs;
    }
}

namespace {

// The "CMDS" lines written into `out` in place, so a cell that has held one keeps its buffer; false
// (and `out` as it was) when a number cannot be formatted.
bool writeCmdsChaffLine(const fd::FlightData& record, std::string& out)
{
    const std::optional<std::string> count = countPattern(record.ChaffCount);
    if (!count)
        return false;
    out.assign("            CHAFF:");
    out += *count;
    return true;
}

bool writeCmdsFlareLine(const fd::FlightData& record, std::string& out)
{
    const std::optional<std::string> count = countPattern(record.FlareCount);
    if (!count)
        return false;
    const float brake = record.SpeedBrake;
    if (!(brake > 0)) {
        out.assign("            FLARE:");
        out += *count;
        return true;
    }
    const float percent = brake * 100.0f;  // Single arithmetic, as the value is a Single
    const std::optional<std::string> shown = wholePattern(percent, 1);
    if (!shown)
        return false;
    out.assign("SB ");
    out += *shown;
    out += '%';
    out += brake < 1 ? "      " : "     ";
    out += "FLARE:";
    out += *count;
    return true;
}

}  // namespace

std::optional<std::string> cmdsChaffLine(const fd::FlightData& record)
{
    std::string line;
    if (!writeCmdsChaffLine(record, line))
        return std::nullopt;
    return line;
}

std::optional<std::string> cmdsFlareLine(const fd::FlightData& record)
{
    std::string line;
    if (!writeCmdsFlareLine(record, line))
        return std::nullopt;
    return line;
}

namespace {

// `convert` gives the converted fault list, as BuildDisplay does (events run in it).
template <typename Convert>
void textLcdValues(std::optional<ConfigTable>& table, const fd::FlightData& record, const OutputHooks& hooks,
                   Convert&& convert)
{
    if (!table || table->empty())
        return;
    const std::string_view mode = (*table)[0][kTextKeywordField];
    if (common::sameIgnoringAsciiCase(mode, kLcdModePfd)) {
        // The table is looked at again after every yield: a click or a reply may change it there.
        for (std::size_t i = 0; table && i < dataRowCount(*table); ++i) {
            // Converted again for each row: a reply may land in the yields in between.
            const std::string& converted = convert(record.PFLLines.view(), record.PFLInvert.view());
            if (!table || i >= dataRowCount(*table))
                break;
            const std::string_view line = PickDisplayLine(converted, lineNumber((*table)[i][kTextLineField]), hooks);
            if (!table || i >= dataRowCount(*table))
                break;
            (*table)[i][kTextValueField].assign(line);
        }
    } else if (common::sameIgnoringAsciiCase(mode, kLcdModeCmds)) {
        writeCmdsChaffLine(record, (*table)[0][kTextValueField]);
        if (table->size() > 1)
            writeCmdsFlareLine(record, (*table)[1][kTextValueField]);
    }
}

}  // namespace

void BuildTextLcdValues(std::optional<ConfigTable>& table, const fd::FlightData& record,
                        const OutputHooks& hooks)
{
    std::string converted;
    textLcdValues(table, record, hooks, [&](std::string_view display, std::string_view companion) -> const std::string& {
        BuildDisplay(display, companion, converted, hooks);
        return converted;
    });
}

void BuildTextLcdValues(std::optional<ConfigTable>& table, const fd::FlightData& record,
                        const OutputHooks& hooks, DisplayConversion& pfl)
{
    textLcdValues(table, record, hooks, [&](std::string_view display, std::string_view companion) -> const std::string& {
        return pfl.build(display, companion, hooks);
    });
}

namespace {

// One row's text on its display line, the refusal noted; false ends the pass.
bool writeDisplayLine(devices::Device& display, int line, const std::string& text, StationState& state,
                      const OutputHooks& hooks)
{
    return noteWrite(display.setDisplayString(line, text), display, devices::Operation::DisplayString, line, state,
                     hooks, [&] { return common::quoted(text) + lineHint(display); });
}

// The same text in the row's grid cell while the screen is updated; false ends the pass.
bool showRowText(const StationState& state, Grid& cells, std::size_t row, const std::string& text)
{
    return !state.flags.screenUpdate || cells.setText(static_cast<int>(row) + 1, kTextValueColumn, text);
}

}  // namespace

void WriteTextLed(StationState& state, GridId grid, const std::optional<ConfigTable>& table,
                  devices::Device* display, const OutputHooks& hooks)
{
    if (table) {
        Grid& cells = state.grid(grid);
        const std::size_t rows = dataRowCount(*table);
        for (std::size_t i = 0; i < rows; ++i) {
            const ConfigRow& row = (*table)[i];
            if (display && !state.underTest(grid, i)) {
                const std::optional<double> number = leadingCellNumber(row[kTextLineField]);
                const std::optional<std::int16_t> line = number ? toInteger16(*number) : std::nullopt;
                if (!line || !writeDisplayLine(*display, *line, row[kTextValueField], state, hooks)) break;
            }
            if (!showRowText(state, cells, i, row[kTextValueField])) break;
        }
    }
    hooks.letEventsRun();
}

void WriteTextLcd(StationState& state, GridId grid, const std::optional<ConfigTable>& table,
                  devices::Device* display, const OutputHooks& hooks)
{
    if (table) {
        Grid& cells = state.grid(grid);
        // Every row, the empty last one included: on a two-line display with two data rows that
        // row addresses line 2, which the display refuses, after both real lines are written.
        for (std::size_t i = 0; i < table->size(); ++i) {
            const ConfigRow& row = (*table)[i];
            if (display && !state.underTest(grid, i) &&
                !writeDisplayLine(*display, static_cast<int>(i), row[kTextValueField], state, hooks))
                break;
            if (!showRowText(state, cells, i, row[kTextValueField])) break;
        }
    }
    hooks.letEventsRun();
}

namespace {

void showLabel(StationState& state, int label, const fd::Text130& text, const fd::Text130& companion,
               const OutputHooks& hooks, DisplayConversion* kept = nullptr)
{
    if (state.flags.screenUpdate) {
        std::string& caption = state.window.labels[static_cast<std::size_t>(label)];
        if (kept)
            kept->build(text.view(), companion.view(), caption, hooks);
        else
            BuildDisplay(text.view(), companion.view(), caption, hooks);
        hooks.notifyWindow();
    }
    hooks.letEventsRun();
}

constexpr unsigned char kBrokenBar = 166;
constexpr std::size_t kDisplayLine = fd::Text130::kLineLength;
constexpr std::size_t kDisplayLength = fd::Text130::kSize;

// The runtime's error for a position past the companion's end.
constexpr std::string_view kSubscriptError = "Subscript out of range";
constexpr int kSubscriptErrorNumber = 9;
constexpr std::string_view kErrorSource = "Mondrel";

}  // namespace

void ShowDedLines(StationState& state, const OutputHooks& hooks)
{
    showLabel(state, kLabelDed, state.record.DEDLines, state.record.Invert, hooks);
}

void ShowPflLines(StationState& state, const OutputHooks& hooks)
{
    // The fault list goes with the DED's companion here; the companion never changes the text.
    showLabel(state, kLabelPfl, state.record.PFLLines, state.record.Invert, hooks);
}

void ShowDedLines(StationState& state, const OutputHooks& hooks, DisplayConversion& ded)
{
    showLabel(state, kLabelDed, state.record.DEDLines, state.record.Invert, hooks, &ded);
}

void ShowPflLines(StationState& state, const OutputHooks& hooks, DisplayConversion& pfl)
{
    showLabel(state, kLabelPfl, state.record.PFLLines, state.record.Invert, hooks, &pfl);
}

namespace {

// The walk of BuildDisplay; false when it met the error, which it has reported.
bool convertDisplay(std::string_view display, std::string_view companion, std::string& out,
                    const OutputHooks& hooks)
{
    out.clear();
    for (std::size_t pos = 1; pos <= display.size(); ++pos) {
        const auto code = static_cast<unsigned char>(display[pos - 1]);
        if (code >= 33 && code <= 128) {
            if (pos > companion.size()) {
                hooks.showMessage(kBuildDisplayErrorTitle,
                                  common::routineSourceText(kSubscriptError, kBuildDisplayRoutine, kErrorSource,
                                                            kSubscriptErrorNumber));
                return false;  // what was converted so far
            }
            out += static_cast<char>(code);
        } else if (code == 1) {
            out += static_cast<char>(kBrokenBar);
        } else if (code == 2) {
            out += '*';
        } else if (code == ' ' && pos != 1) {
            out += ' ';
        }
        if (pos % kDisplayLine == 0 && pos <= kDisplayLength) {
            const std::size_t end = out.find_last_not_of(' ');
            out.erase(end == std::string::npos ? 0 : end + 1);
            out += '\r';
        }
    }
    return true;
}

}  // namespace

void BuildDisplay(std::string_view display, std::string_view companion, std::string& out,
                  const OutputHooks& hooks)
{
    if (convertDisplay(display, companion, out, hooks))
        hooks.letEventsRun();
}

void DisplayConversion::build(std::string_view display, std::string_view companion, std::string& out,
                              const OutputHooks& hooks)
{
    if (m_valid && display == m_display && companion.size() == m_companionSize) {
        if (out != m_result)
            out.assign(m_result);
        hooks.letEventsRun();
        return;
    }
    m_valid = false;
    if (!convertDisplay(display, companion, out, hooks))
        return;
    m_display.assign(display);
    m_companionSize = companion.size();
    m_result.assign(out);
    m_valid = true;
    hooks.letEventsRun();
}

std::string BuildDisplay(std::string_view display, std::string_view companion, const OutputHooks& hooks)
{
    std::string out;
    BuildDisplay(display, companion, out, hooks);
    return out;
}

std::string_view PickDisplayLine(std::string_view text, int line, const OutputHooks& hooks)
{
    std::string_view picked;
    if (line >= 1) {
        int current = 1;
        std::size_t start = 0;
        while (current < line && start <= text.size()) {
            const std::size_t cr = text.find('\r', start);
            start = cr == std::string_view::npos ? text.size() + 1 : cr + 1;
            ++current;
        }
        if (start <= text.size()) {
            const std::size_t cr = text.find('\r', start);
            picked = text.substr(start, cr == std::string_view::npos ? std::string_view::npos : cr - start);
            const std::size_t first = picked.find_first_not_of(' ');
            if (first == std::string_view::npos) {
                picked = {};
            } else {
                picked.remove_prefix(first);
                picked.remove_suffix(picked.size() - 1 - picked.find_last_not_of(' '));
            }
        }
    }
    hooks.letEventsRun();
    return picked;
}

}  // namespace station
