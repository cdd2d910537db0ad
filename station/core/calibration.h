// [CALIBRATION]: per servo motor, how a gauge's adjusted value becomes a needle position. A motor
// has a list of breakpoints "adjusted value -> position", followed piecewise linearly and held at
// the first and last, and its own lowest and highest position, which no position passes. Motors
// without a row get the adjusted value itself, as always.
//
// A row reads
//     P4SERVO-1,2,-20..220,0:-20 300:60 600:150 1000:220
// field 0 the board ("P4SERVO-1", "P4SERVO-2" for the gauge boards, "SERVO-1", "SERVO-2" for the
// G-suit's single-motor boards), field 1 the motor number, field 2 the motor's range "min..max",
// field 3 the breakpoints "adjusted:position", increasing in the adjusted value, separated by
// blanks or commas. Stations that do not know the section skip it.
//
// Pure: resolved once from the parsed file into a table looked up by (board, motor) at every poll.
#pragma once

#include "station/core/config_file.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station {

inline constexpr std::string_view kCalibrationSection = "CALIBRATION";

// The four servo slots that a calibration names.
enum class ServoBoardId { FourServo1 = 0, FourServo2 = 1, Servo1 = 2, Servo2 = 3 };
inline constexpr std::size_t kServoBoardCount = 4;
inline constexpr std::array<std::string_view, kServoBoardCount> kServoBoardNames = {"P4SERVO-1", "P4SERVO-2",
                                                                                    "SERVO-1", "SERVO-2"};
// Motors a calibration may name on one board.
inline constexpr int kCalibratedMotors = 8;

std::string_view servoBoardName(ServoBoardId board);
std::optional<ServoBoardId> servoBoardFromName(std::string_view name);

struct CalibrationPoint {
    double adjusted;
    double position;
};

struct MotorCalibration {
    double minPosition = 0;
    double maxPosition = 0;
    std::vector<CalibrationPoint> points;  // at least two, adjusted strictly increasing

    // The position for `adjusted`: between two breakpoints on the line through them, beyond the
    // ends held at the end's position, and never outside minPosition..maxPosition. Empty for a
    // value that is not a number.
    std::optional<double> position(double adjusted) const;
};

// A problem with one row, for the checker and for a reload that keeps the old table.
struct CalibrationProblem {
    std::size_t line;
    std::string text;
    bool unusable;  // the row is not used (its motor stays uncalibrated); else it is used as read
};

class Calibrations {
public:
    const MotorCalibration* find(ServoBoardId board, int motor) const;
    void set(ServoBoardId board, int motor, MotorCalibration calibration);
    std::size_t count() const;

private:
    std::array<std::array<std::optional<MotorCalibration>, kCalibratedMotors>, kServoBoardCount> m_motors;
};

struct CalibrationRead {
    Calibrations calibrations;
    std::vector<CalibrationProblem> problems;  // in file order
    bool present = false;                      // the file has a [CALIBRATION] section
};

// The [CALIBRATION] sections of the file; a second section adds to the first, a second row for a
// motor replaces the first (both said as problems).
CalibrationRead readCalibrations(const StationConfig& config);

// ---- Reading it again ----------------------------------------------------------------------

// The file's [CALIBRATION] rows as last read, to tell an edit of the section from any other.
using CalibrationRows = std::vector<ConfigRow>;

struct CalibrationReload {
    enum class Outcome {
        Unchanged,  // the section reads as before: nothing to do or say
        Replaced,   // `calibrations` is the new table
        Kept,       // the file fails the check: the old table stays, `message` says why
    };
    Outcome outcome = Outcome::Unchanged;
    Calibrations calibrations;
    std::optional<CalibrationRows> rows;  // what to compare the next read with; empty after a format error
    std::string message;                  // one line for the user (Replaced and Kept)
};

// The file as saved again, against the rows of the last read (empty: compare with nothing).
CalibrationReload reloadCalibrations(std::string_view bytes, const std::optional<CalibrationRows>& previous);
// The [CALIBRATION] rows of a parsed file, in file order.
CalibrationRows calibrationRows(const StationConfig& config);

}  // namespace station
