/*
 * Reads [CALIBRATION] rows into a table by board and motor, and turns a gauge's adjusted value
 * into a needle position by interpolating between breakpoints. readCalibrations checks the board
 * and motor of a row, leaves the range and breakpoints to readRow, and stores what passes, so
 * position can rely on ordered points. reloadCalibrations runs the same reading over a saved file,
 * but takes the new table only as a whole: one unusable row keeps the old one.
 */
#include "station/core/calibration.h"

#include "station/core/cell_number.h"

#include <algorithm>
#include <cmath>

namespace station {

namespace {

constexpr std::string_view kSeparators = " \t,;";

std::string numberText(double v)
{
    std::string s = std::to_string(v);
    // Shortest plain form: 12.500000 -> 12.5, 40.000000 -> 40.
    if (s.find('.') != std::string::npos) {
        // Only done when there is a decimal point; without that test the zeros of a whole number
        // such as 100 would go too.
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

std::optional<double> finiteNumber(std::string_view text)
{
    const std::optional<double> n = wholeCellNumber(text);
    // An infinite breakpoint would turn the interpolation in position into a value that is not a
    // number, so it is refused like plain text.
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return n;
}

// The file's own text, cut short so that a message stays one readable line.
std::string quotedText(std::string_view text)
{
    constexpr std::size_t kShown = 60;
    return "\"" + std::string(text.substr(0, kShown)) + (text.size() > kShown ? "...\"" : "\"");
}

// One row: the calibration, or the reason it cannot be used. Problems that leave it usable are
// added to `problems`.
std::optional<MotorCalibration> readRow(const ConfigRow& row, std::size_t line, std::string& why,
                                        std::vector<CalibrationProblem>& problems)
{
    MotorCalibration cal;
    const std::string_view range = row[2];
    // The first ".." splits the range: in "-20..220" it is found at 3, leaving "-20" before it and
    // "220" from 5 on. A range without it fails through the two empty values.
    const std::size_t dots = range.find("..");
    const auto lo = dots == std::string_view::npos ? std::nullopt : finiteNumber(range.substr(0, dots));
    const auto hi = dots == std::string_view::npos ? std::nullopt : finiteNumber(range.substr(dots + 2));
    if (!lo || !hi) {
        why = "the motor's range " + quotedText(range) + " is not \"min..max\" (for example -23..233)";
        return std::nullopt;
    }
    // Equal ends are refused as well, so 20..20 is an empty range. A stored row therefore has its
    // minimum strictly below its maximum, which the clamp in position needs.
    if (!(*lo < *hi)) {
        why = "the motor's range " + quotedText(range) + " is empty: its minimum must be below its maximum";
        return std::nullopt;
    }
    cal.minPosition = *lo;
    cal.maxPosition = *hi;

    std::string_view rest = row[3];
    while (true) {
        const std::size_t start = rest.find_first_not_of(kSeparators);
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // The last token has no separator after it; min turns the "not found" result into the
        // rest's length. With "0:-20 300:60" the first pass takes "0:-20" and the second takes
        // "300:60" to the end.
        const std::size_t end = std::min(rest.find_first_of(kSeparators), rest.size());
        const std::string_view token = rest.substr(0, end);
        rest.remove_prefix(end);
        const std::size_t colon = token.find(':');
        const auto a = colon == std::string_view::npos ? std::nullopt : finiteNumber(token.substr(0, colon));
        const auto p = colon == std::string_view::npos ? std::nullopt : finiteNumber(token.substr(colon + 1));
        if (!a || !p) {
            why = "the breakpoint " + quotedText(token) + " is not \"adjusted:position\" (for example 250:118)";
            return std::nullopt;
        }
        // Strictly increasing, so a repeated adjusted value is refused too. This keeps the divisor
        // in position above zero.
        if (!cal.points.empty() && !(*a > cal.points.back().adjusted)) {
            why = "the breakpoints are not increasing: " + numberText(*a) + " follows " +
                  numberText(cal.points.back().adjusted);
            return std::nullopt;
        }
        cal.points.push_back({*a, *p});
    }
    // An empty breakpoint field ends up here as well, since the loop then stops without adding a
    // point.
    if (cal.points.size() < 2) {
        why = "a calibration needs at least two breakpoints \"adjusted:position\"";
        return std::nullopt;
    }
    // Runs only once nothing can refuse the row any more, so these remarks are never added for a
    // row that is dropped. The point is kept as written; position does the limiting.
    for (const CalibrationPoint& pt : cal.points)
        if (pt.position < cal.minPosition || pt.position > cal.maxPosition)
            problems.push_back({line,
                                "the breakpoint " + numberText(pt.adjusted) + ":" + numberText(pt.position) +
                                    " sends the needle outside the motor's range " + numberText(cal.minPosition) +
                                    ".." + numberText(cal.maxPosition) + "; it stops at the range's end",
                                false});
    return cal;
}

}  // namespace

// The enum values are the indexes into kServoBoardNames, so the two must stay in the same order.
std::string_view servoBoardName(ServoBoardId board) { return kServoBoardNames[static_cast<std::size_t>(board)]; }

std::optional<ServoBoardId> servoBoardFromName(std::string_view name)
{
    for (std::size_t i = 0; i < kServoBoardCount; ++i)
        if (kServoBoardNames[i] == name) return static_cast<ServoBoardId>(i);
    return std::nullopt;
}

std::optional<double> MotorCalibration::position(double adjusted) const
{
    // A default-built calibration has no points, and front() on an empty list is undefined.
    if (std::isnan(adjusted) || points.empty()) return std::nullopt;
    double p;
    if (adjusted <= points.front().adjusted) {
        p = points.front().position;
    } else if (adjusted >= points.back().adjusted) {
        p = points.back().position;
    } else {
        // The tests above put the value strictly between the first and last points, so the search
        // stops inside the list. With 0:-20 300:60 600:150 and the value 450, i stops at 2 and the
        // result is 60 + 150 * 90 / 300 = 105.
        std::size_t i = 1;
        while (points[i].adjusted < adjusted) ++i;
        const CalibrationPoint& a = points[i - 1];
        const CalibrationPoint& b = points[i];
        p = a.position + (adjusted - a.adjusted) * (b.position - a.position) / (b.adjusted - a.adjusted);
    }
    return std::clamp(p, minPosition, maxPosition);
}

const MotorCalibration* Calibrations::find(ServoBoardId board, int motor) const
{
    // Null means no calibration, whether the motor number is out of range or its entry is empty. A
    // non-null result points into this table and must not outlive it.
    if (motor < 0 || motor >= kCalibratedMotors) return nullptr;
    const auto& slot = m_motors[static_cast<std::size_t>(board)][static_cast<std::size_t>(motor)];
    return slot ? &*slot : nullptr;
}

void Calibrations::set(ServoBoardId board, int motor, MotorCalibration calibration)
{
    if (motor < 0 || motor >= kCalibratedMotors) return;
    m_motors[static_cast<std::size_t>(board)][static_cast<std::size_t>(motor)] = std::move(calibration);
}

std::size_t Calibrations::count() const
{
    std::size_t n = 0;
    for (const auto& board : m_motors)
        for (const auto& motor : board) n += motor.has_value();
    return n;
}

CalibrationRead readCalibrations(const StationConfig& config)
{
    CalibrationRead read;
    // Line of the last usable row for each motor. 0 stands for none yet, which works because file
    // lines count from 1.
    std::array<std::array<std::size_t, kCalibratedMotors>, kServoBoardCount> seenAt{};
    for (const ConfigSection& section : config.sections) {
        if (section.name != kCalibrationSection) continue;
        if (read.present)
            read.problems.push_back({section.headerLine,
                                     "[CALIBRATION] is given a second time; its rows add to the first", false});
        read.present = true;
        for (std::size_t i = 0; i < section.rows.size(); ++i) {
            const ConfigRow& row = section.rows[i];
            const std::size_t line = section.rowLines[i];
            auto unusable = [&](std::string text) { read.problems.push_back({line, std::move(text), true}); };

            const auto board = servoBoardFromName(row[0]);
            if (!board) {
                unusable("calibration for " + quotedText(row[0]) +
                         ": the board must be P4SERVO-1, P4SERVO-2, SERVO-1 or SERVO-2");
                continue;
            }
            const auto number = wholeCellNumber(row[1]);
            // The table has room for kCalibratedMotors on each board, but a row may name only the
            // motors its board has: 0 to 3, or just 0.
            const int motors = *board == ServoBoardId::FourServo1 || *board == ServoBoardId::FourServo2 ? 4 : 1;
            // 1.5 fails the floor comparison and 4 the upper limit. These checks must come before
            // the cast to int below, which is undefined for values that int cannot hold.
            if (!number || *number != std::floor(*number) || *number < 0 || *number >= motors) {
                unusable("calibration for " + std::string(row[0]) + ": motor " + quotedText(row[1]) +
                         (motors == 4 ? " is not a motor of a four-servo board (0 to 3)"
                                      : " is not the single-motor board's motor 0"));
                continue;
            }
            const int motor = static_cast<int>(*number);
            std::string why;
            auto cal = readRow(row, line, why, read.problems);
            if (!cal) {
                unusable("calibration of " + std::string(row[0]) + " motor " + std::to_string(motor) + ": " + why);
                continue;
            }
            // Reached by usable rows only: a faulty second row for a motor leaves the first one in
            // force and is not remembered as an earlier line.
            std::size_t& earlier = seenAt[static_cast<std::size_t>(*board)][static_cast<std::size_t>(motor)];
            if (earlier)
                read.problems.push_back({line,
                                         std::string(row[0]) + " motor " + std::to_string(motor) +
                                             " is calibrated again (first on line " + std::to_string(earlier) +
                                             "); this row replaces that one",
                                         false});
            earlier = line;
            read.calibrations.set(*board, motor, std::move(*cal));
        }
    }
    return read;
}

CalibrationRows calibrationRows(const StationConfig& config)
{
    CalibrationRows rows;
    for (const ConfigSection& section : config.sections)
        if (section.name == kCalibrationSection)
            rows.insert(rows.end(), section.rows.begin(), section.rows.end());
    return rows;
}

CalibrationReload reloadCalibrations(std::string_view bytes, const std::optional<CalibrationRows>& previous)
{
    CalibrationReload reload;
    const ConfigParseResult parsed = parseConfigFile(bytes);
    const std::string kept = "[CALIBRATION] not changed: ";
    // Returning before rows is set leaves it empty. Passed in as previous next time, that matches
    // nothing, so the next readable file is examined in full.
    if (parsed.error) {
        reload.outcome = CalibrationReload::Outcome::Kept;
        reload.message = kept + "line " + std::to_string(parsed.error->line) + ": format error: " +
                         std::string(parsed.error->reason);
        return reload;
    }
    // Set before the checks below, so a refused section still hands back its rows. Compared with
    // those, the same faulty rows saved again count as unchanged and the message is not repeated.
    reload.rows = calibrationRows(parsed.config);
    // Comes before the required sections are checked: an edit that leaves these rows alone is
    // silent even when another section has gone missing.
    if (previous && *previous == *reload.rows)
        return reload;
    if (const auto missing = parsed.config.missingRequiredSections(); !missing.empty()) {
        reload.outcome = CalibrationReload::Outcome::Kept;
        reload.message = kept + "the file lacks the required section [" + std::string(missing.front()) + "]";
        return reload;
    }
    // Stricter than readCalibrations alone, which skips an unusable row and keeps the others. Here
    // the first such row stops the reload; remarks on usable rows do not.
    CalibrationRead read = readCalibrations(parsed.config);
    for (const CalibrationProblem& p : read.problems)
        if (p.unusable) {
            reload.outcome = CalibrationReload::Outcome::Kept;
            reload.message = kept + "line " + std::to_string(p.line) + ": " + p.text;
            return reload;
        }
    reload.outcome = CalibrationReload::Outcome::Replaced;
    // Removing all the rows is a valid edit: the new table is empty and the message says 0 motors.
    const std::size_t n = read.calibrations.count();
    reload.message = "[CALIBRATION] read again: " + std::to_string(n) + (n == 1 ? " motor" : " motors") + " calibrated";
    reload.calibrations = std::move(read.calibrations);
    return reload;
}

}  // namespace station
