/*
 * Checks a station configuration that has already been read and turns what will not work as
 * written into warnings, each with a line, a text and sometimes a suggested spelling.
 * configWarnings builds one Checker, whose constructor reads the calibrations and whose run looks
 * at the section names first, then at the rows section by section, then at the calibration ranges.
 * The checks append to one shared list, which is sorted by line at the end. Nothing here changes
 * the configuration. warningMessage and warningText turn a warning into words for the reader.
 */
#include "station/outputs/config_warnings.h"

#include "devices/virtual_device.h"
#include "flightdata/numbers.h"
#include "station/core/board_bindings.h"
#include "station/core/calibration.h"
#include "station/core/cell_number.h"
#include "station/core/number_text.h"
#include "station/core/text_encoding.h"
#include "station/outputs/epic_output.h"
#include "station/outputs/gauges.h"
#include "station/outputs/lamps.h"
#include "station/outputs/text_displays.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>

namespace station {

namespace {

// ASCII letters only, as keywords are compared (sameIgnoringAsciiCase).
std::string upper(std::string_view text)
{
    // Bytes outside a to z pass unchanged, so the result is as long as the input; nearestKnown
    // derives its limit from that length.
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Ignores ASCII case, unlike the section names in sections() and run(), which must match exactly.
bool isKnown(std::string_view word, const std::vector<std::string_view>& known)
{
    return std::any_of(known.begin(), known.end(), [&](std::string_view k) { return sameIgnoringAsciiCase(k, word); });
}

// The file's own text in a warning, cut short: a warning stays one readable line.
constexpr std::size_t kShownChars = 60;
// A text of 60 chars is shown whole; one of 61 becomes its first 60 followed by three dots.
std::string shown(std::string_view text)
{
    return text.size() <= kShownChars ? std::string(text) : std::string(text.substr(0, kShownChars)) + "...";
}
std::string quoted(std::string_view text) { return "\"" + shown(text) + "\""; }

// Counts the single-character insertions, deletions and replacements that turn a into b, keeping
// one row of the distance table instead of all of it. For "CMD" against "CMDS" the row starts as 0
// 1 2 3 4 and ends as 3 2 1 0 1, so the distance is 1. Swapping two neighbouring letters costs 2.
// Case counts here, so nearestKnown passes both words in upper case.
std::size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    // The distance from an empty a to the first j characters of b is j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value at column j - 1, which the single row has already
        // overwritten by the time column j needs it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // The cheapest of three ways: drop a character of a, insert one of b, or pair the two,
            // which is free when they are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The whole cell as a whole number, blanks around it allowed.
std::optional<long long> wholeInteger(std::string_view cell)
{
    const std::optional<double> n = wholeCellNumber(cell);
    // NaN fails the floor comparison and infinity fails the bound. Up to 1e15 a double holds whole
    // numbers exactly, so the cast below neither overflows nor rounds.
    if (!n || *n != std::floor(*n) || std::fabs(*n) > 1e15)
        return std::nullopt;
    return static_cast<long long>(*n);
}

struct Board {
    ConfigTableId table;
    int outputs;
};

// Serves for one run: run() hands its list of warnings away. It refers to the configuration
// without copying it, so the configuration must outlive it.
class Checker {
public:
    explicit Checker(const StationConfig& config) : m_config(config), m_calibrations(readCalibrations(config)) {}

    std::vector<ConfigWarning> run()
    {
        // Works on the sections in file order rather than on the assembled tables, so a section
        // given twice has the rows of both copies checked.
        sections();
        for (const ConfigSection& s : m_config.sections) {
            const std::string_view name = s.name;
            // Names are compared exactly, as in sections(). A name outside this chain gets no row
            // checks here, but its blank lines are still looked at below.
            if (name == "PLED64-1" || name == "PLED64-2")
                lamps(s, devices::kLedCount);
            else if (name == "P01616-1" || name == "P01616-2")
                lamps(s, devices::kKitOutputs);
            else if (name == "PTLED-1" || name == "PTLED-2")
                textLeds(s);
            else if (name == "PTLCD-1" || name == "PTLCD-2")
                textLcds(s);
            else if (name == "GAUGES")
                gauges(s);
            else if (name == "EPICAnalogs")
                epic(s);
            else if (name == "P4SERVO-1")
                servos(s, ServoBoardId::FourServo1);
            else if (name == "P4SERVO-2")
                servos(s, ServoBoardId::FourServo2);
            if (!s.isValue)
                for (const std::size_t line : s.blankLines)
                    warn(line, "an empty line inside [" + s.name +
                                   "]: this station skips it, but a station that reads the format strictly "
                                   "takes it as a row and loses the rows after it");
        }
        calibrations();
        // The checks run by topic, not by line, so the list has to be sorted. A stable sort keeps
        // warnings on the same line in the order they were found.
        std::stable_sort(m_warnings.begin(), m_warnings.end(),
                         [](const ConfigWarning& a, const ConfigWarning& b) { return a.line < b.line; });
        // A member is not moved implicitly on return; without std::move the whole list would be
        // copied.
        return std::move(m_warnings);
    }

private:
    void warn(std::size_t line, std::string text, std::string hint = {})
    {
        m_warnings.push_back({line, std::move(text), std::move(hint)});
    }

    // Reports unknown section names and repeated ones. The known names come from the same tables
    // that define the sections, plus the two that are listed separately.
    void sections()
    {
        std::vector<std::string_view> known;
        for (const auto& t : kConfigTables)
            known.push_back(t.section);
        for (const auto& v : kConfigValues)
            known.push_back(v.section);
        known.push_back(kCalibrationSection);
        known.push_back(kBoardsSection);  // its own reader says what of it does not bind
        std::map<std::string, std::size_t> first;
        for (const ConfigSection& s : m_config.sections) {
            if (std::find(known.begin(), known.end(), s.name) == known.end()) {
                warn(s.headerLine, "[" + shown(s.name) + "] is no section the station knows: its rows are ignored",
                     nearestKnown(s.name, known));
                // An unknown name is never entered in the map, so repeating it gives the
                // unknown-section warning again rather than one about a second copy.
                continue;
            }
            if (s.name == kCalibrationSection)
                continue;  // its rows add up; the calibration reader says so
            // emplace leaves an existing entry alone, so a third copy also points back to the line
            // of the first one.
            const auto [it, isFirst] = first.emplace(s.name, s.headerLine);
            if (!isFirst)
                warn(s.headerLine, "[" + shown(s.name) + "] is given a second time (first on line " +
                                       std::to_string(it->second) + "): " +
                                       (s.isValue ? "both values are applied, this one last"
                                                  : "this one replaces the first"));
        }
    }

    // Takes its verdict from lampRule and explains it, instead of judging the row a second time.
    // The outputs argument is a count, so valid outputs run from 0 to outputs - 1. A bad output
    // does not end the row's checks: its word and mask are still examined.
    void lamps(const ConfigSection& s, int outputs)
    {
        static const std::vector<std::string_view> kDerived = {kOuterMarker,    kMiddleMarker,  kInnerMarker,
                                                               kSpeedBrakeLamp, kLeftGearLamp,  kRightGearLamp,
                                                               kNoseGearLamp};
        for (std::size_t i = 0; i < s.rows.size(); ++i) {
            const ConfigRow& row = s.rows[i];
            const std::size_t line = s.rowLines[i];
            const LampRule rule = lampRule(row);
            // Text that is no number is reported with the output it reads as, so the reader learns
            // which lamp is affected. The range is checked only for real numbers.
            if (!wholeCellNumber(row[kLampOutputField]))
                warn(line, "output " + quoted(row[kLampOutputField]) + " is not a number: it reads as " +
                               std::to_string(rule.output.value_or(0)));
            else if (!rule.output || *rule.output < 0 || *rule.output >= outputs)
                warn(line, "output " + shown(row[kLampOutputField]) + " is beyond the board's outputs 0 to " +
                               std::to_string(outputs - 1) + ": the board refuses it on every poll");
            const std::string_view word = row[kLampSelectorField];
            const std::optional<double> selector = wholeCellNumber(word);
            if (!selector) {
                warn(line, "word " + quoted(word) + " is not a number (0 to 4): the lamp stays dark");
                continue;
            }
            switch (rule.kind) {
            case LampRule::Kind::EndOfPass:
                // The count excludes this row: with 10 rows and i = 3, it names the 6 after it.
                warn(line, "word " + shown(word) +
                               " does not exist (1 LightBits, 2 LightBits2, 3 LightBits3, 4 HSIBits, 0 a lamp "
                               "chosen by its description): this row and the " +
                               std::to_string(s.rows.size() - i - 1) + " after it in [" + s.name +
                               "] never change");
                return;  // the pass ends here: the rows after it are never reached
            case LampRule::Kind::Dark:
                // A dark lamp has two causes. With word 0 the description picks the lamp, so the
                // description is at fault and gets a suggestion; with another word it is the mask.
                if (*selector == 0)
                    warn(line, "no lamp with a rule of its own is called " + quoted(row[kLampDescriptionField]) +
                                   " (word 0): the lamp stays dark",
                         nearestKnown(row[kLampDescriptionField], kDerived));
                else
                    warn(line, "mask " + quoted(row[kLampMaskField]) +
                                   " is no bit of a 32-bit word: the lamp stays dark");
                break;
            case LampRule::Kind::Bits:
                // A mask that can be read but is zero selects nothing, which is a different case
                // from the unreadable mask under Dark.
                if (rule.mask == 0)
                    warn(line, "mask " + quoted(row[kLampMaskField]) + " names no bit: the lamp never lights");
                break;
            case LampRule::Kind::Derived: break;
            }
        }
    }

    // The line number and the keyword are checked independently, so one row can give two warnings.
    void textLeds(const ConfigSection& s)
    {
        static const std::vector<std::string_view> kKnown(kTextLedKeywords.begin(), kTextLedKeywords.end());
        for (std::size_t i = 0; i < s.rows.size(); ++i) {
            const ConfigRow& row = s.rows[i];
            const std::size_t line = s.rowLines[i];
            const auto number = wholeInteger(row[kTextLineField]);
            if (!number || *number < 0 || *number >= devices::kTextLedLines)
                warn(line, "display line " + quoted(row[kTextLineField]) + " is not one of the TextLED's lines 0 to " +
                               std::to_string(devices::kTextLedLines - 1));
            if (!isKnown(row[kTextKeywordField], kKnown))
                warn(line, quoted(row[kTextKeywordField]) + " is no TextLED keyword: the line stays empty",
                     nearestKnown(row[kTextKeywordField], kKnown));
        }
    }

    void textLcds(const ConfigSection& s)
    {
        static const std::vector<std::string_view> kModes = {kLcdModePfd, kLcdModeCmds};
        for (std::size_t i = 0; i < s.rows.size(); ++i) {
            const ConfigRow& row = s.rows[i];
            const std::size_t line = s.rowLines[i];
            if (i == 0) {
                if (!isKnown(row[kTextKeywordField], kModes))
                    warn(line, quoted(row[kTextKeywordField]) + " is no TextLCD mode (PFD or CMDS): the display shows nothing",
                         nearestKnown(row[kTextKeywordField], kModes));
            }
            if (i >= static_cast<std::size_t>(devices::kLcdLines))
                warn(line, "row " + std::to_string(i + 1) + " of [" + s.name + "] is LCD line " + std::to_string(i) +
                               ", beyond the display's lines 0 to " + std::to_string(devices::kLcdLines - 1));
        }
    }

    // The keyword is in the third cell, compared without regard to case. An unknown one is not
    // fatal, since the row then shows its own text, and the warning says so.
    void gauges(const ConfigSection& s)
    {
        const std::vector<std::string_view> known = gaugeKeywords();
        for (std::size_t i = 0; i < s.rows.size(); ++i) {
            const ConfigRow& row = s.rows[i];
            if (!isKnown(row[2], known))
                warn(s.rowLines[i], quoted(row[2]) +
                                        " is no gauge keyword: the row shows the file's own text and reads no "
                                        "flight data",
                     nearestKnown(row[2], known));
        }
    }

    void epic(const ConfigSection& s)
    {
        const std::vector<std::string_view> known = epicKeywords();
        for (std::size_t i = 0; i < s.rows.size(); ++i) {
            const ConfigRow& row = s.rows[i];
            const std::size_t line = s.rowLines[i];
            // With an unknown keyword nothing is sent, so the pigeonhole matters only once the
            // keyword is good; hence one warning at most per row.
            if (!isKnown(row[2], known))
                warn(line, quoted(row[2]) + " is no EPIC keyword: nothing is sent for this row",
                     nearestKnown(row[2], known));
            else if (!wholeCellNumber(row[0]))
                warn(line, "pigeonhole " + quoted(row[0]) + " is not a number: the send goes to the last pigeonhole set");
        }
    }

    // Follows each servo row to the gauge row it names. The checks run from row position to motor,
    // target, duplicates and range, and a row that cannot drive anything leaves early, so the
    // later steps can rely on a target that exists.
    void servos(const ConfigSection& s, ServoBoardId board)
    {
        const std::optional<ConfigTable>& table = m_config.table(ConfigTableId::GAUGES);
        // The gauge rows the station has: the last [GAUGES] read, without its empty last row.
        const std::size_t gaugeRows = table ? table->size() - 1 : 0;
        // A table whose cells are all empty counts as having no gauges: two blank rows plus the
        // empty last one give gaugeRows 2 but rows 0.
        const bool emptyGauges = table && std::all_of(table->begin(), table->end(), [](const ConfigRow& r) {
            return std::all_of(r.begin(), r.end(), [](const std::string& c) { return c.empty(); });
        });
        const std::size_t rows = emptyGauges ? 0 : gaugeRows;
        // Made anew for each call, so two boards may follow the same gauge without a warning.
        std::map<long long, std::size_t> followedAt;  // gauge row -> line of the servo row
        for (std::size_t i = 0; i < s.rows.size(); ++i) {
            const ConfigRow& row = s.rows[i];
            const std::size_t line = s.rowLines[i];
            if (i >= kServoRowsFolded) {
                warn(line, "only the first four rows of [" + s.name + "] count (a board has four motors): this row drives nothing");
                continue;
            }
            const auto motor = wholeInteger(row[0]);
            // Unlike a bad target, a bad motor does not end the row: its target is still checked
            // and still recorded as followed.
            if (!motor || *motor < 0 || *motor >= static_cast<long long>(kServoRowsFolded))
                warn(line, "motor " + quoted(row[0]) + " is not one of the board's motors 0 to 3: the board refuses it on every poll");
            const std::optional<std::int32_t> target = fd::textToLong(row[3]);
            if (!target || *target <= 0) {
                warn(line, "the gauge row " + quoted(row[3]) + " names no gauge (they count from 1): the motor drives nothing");
                continue;
            }
            if (static_cast<std::size_t>(*target) > rows) {
                warn(line, "gauge row " + std::to_string(*target) + " does not exist: [GAUGES] has " +
                               std::to_string(rows) + " row" + (rows == 1 ? "" : "s") + ", so the motor drives nothing");
                continue;
            }
            // Reached only with a target that exists. The first row to name a gauge stays in the
            // map, so later duplicates all cite that line.
            if (const auto [it, isFirst] = followedAt.emplace(*target, line); !isFirst)
                warn(line, "gauge row " + std::to_string(*target) + " is already followed on this board (line " +
                               std::to_string(it->second) +
                               "): a gauge drives one motor per board, and only this row's motor moves");
            // Targets count from 1 and the table from 0: target 3 is (*table)[2].
            const ConfigRow& gauge = (*table)[static_cast<std::size_t>(*target) - 1];
            // The motor is tested before it is dereferenced and narrowed to int. A motor with a
            // calibration is left out, because calibrating is the very remedy the warning offers.
            if (motor && *motor >= 0 && *motor < static_cast<long long>(kServoRowsFolded) &&
                gaugeLeavesServoRange(gauge[2]) &&
                !m_calibrations.calibrations.find(board, static_cast<int>(*motor)))
                warn(line, "motor " + std::to_string(*motor) + " follows " + quoted(gauge[2]) + " (" + shown(gauge[1]) +
                               "), whose value leaves the board's " + singleText(devices::kServoMinPosition) + ".." +
                               singleText(devices::kServoMaxPosition) + ": calibrate it in [CALIBRATION]");
        }
    }

    // Passes on the problems found while reading the calibrations, then compares the ranges that
    // were accepted with what the board can take.
    void calibrations()
    {
        for (const CalibrationProblem& p : m_calibrations.problems)
            warn(p.line, p.text + (p.unusable ? "; the motor is sent its adjusted value as it is" : ""));
        // Goes back to the rows because the warning needs their line and the range as it was
        // typed, while the limits come from the calibration already read.
        for (const ConfigSection& s : m_config.sections) {
            if (s.name != kCalibrationSection)
                continue;
            for (std::size_t i = 0; i < s.rows.size(); ++i) {
                const auto board = servoBoardFromName(s.rows[i][0]);
                const auto motor = wholeInteger(s.rows[i][1]);
                if (!board || !motor)
                    continue;
                const MotorCalibration* cal = m_calibrations.calibrations.find(*board, static_cast<int>(*motor));
                // One end outside the board's limits is enough. A range that reaches a limit
                // exactly is accepted.
                if (cal && (cal->minPosition < devices::kServoMinPosition || cal->maxPosition > devices::kServoMaxPosition))
                    warn(s.rowLines[i], "the motor's range " + quoted(s.rows[i][2]) + " goes beyond the board's " +
                                            singleText(devices::kServoMinPosition) + ".." +
                                            singleText(devices::kServoMaxPosition) +
                                            ": positions outside it are refused");
            }
        }
    }

    const StationConfig& m_config;
    // Read once in the constructor and used twice: servos() asks whether a motor is calibrated,
    // and calibrations() reports problems and ranges.
    CalibrationRead m_calibrations;
    std::vector<ConfigWarning> m_warnings;
};

}  // namespace

// Returns the closest known word in its own spelling, or an empty string when none is close
// enough. On a tie the earlier word in the list wins, as only a smaller distance replaces the
// best.
std::string nearestKnown(std::string_view word, const std::vector<std::string_view>& known)
{
    const std::string w = upper(word);
    // An empty word would otherwise be matched with a known word of a single letter.
    if (w.empty())
        return {};
    std::string best;
    // Allows one edit per four letters, at least 1 and at most 3; the added 1 makes the limit
    // itself pass the strict comparison below. Eight letters start at 3 and accept up to 2 edits.
    // "GAUGE" is one edit from "GAUGES" and is matched, while "GUAGES" is two away, over its limit
    // of 1.
    std::size_t bestDistance = std::max<std::size_t>(1, std::min<std::size_t>(3, w.size() / 4)) + 1;
    for (const std::string_view k : known) {
        const std::size_t d = editDistance(w, upper(k));
        if (d < bestDistance) {
            bestDistance = d;
            best = std::string(k);
        }
    }
    return best;
}

// The message without its line number, for a caller that shows the line in its own way. An empty
// hint adds nothing.
std::string warningMessage(const ConfigWarning& warning)
{
    std::string text = warning.text;
    if (!warning.hint.empty())
        text += " (did you mean " + warning.hint + "?)";
    return text;
}

std::string warningText(const ConfigWarning& warning)
{
    return "line " + std::to_string(warning.line) + ": " + warningMessage(warning);
}

// The Checker lives only for this call, so its reference to config cannot outlast the argument. An
// empty result means that no check had anything to report.
std::vector<ConfigWarning> configWarnings(const StationConfig& config) { return Checker(config).run(); }

}  // namespace station
