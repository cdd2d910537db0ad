// Analog values and servos: the gauge table's raw and servo-scaled values (ComputeGaugeValues),
// the needles on the two four-motor servo boards (DriveGaugeServos) and the G-suit on the two
// single-motor boards (DriveGSuitServo). Pure over the station state and the device interface;
// every failing step is skipped and the pass goes on. Anything may happen inside a yield: a reply
// replacing the station record, a board arriving or leaving, even the shutdown.
#pragma once

#include "devices/device.h"
#include "output_hooks.h"
#include "rows_per_revision.h"
#include "station/core/calibration.h"
#include "station/core/station_state.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station {

// The servo boards and flags of the device management at the moment of asking. The passes ask
// again after every yield, so a board released or bound while events ran is never used stale.
struct ServoBoards {
    devices::Device* fourServo1 = nullptr;  // pViper4Servo_1
    devices::Device* fourServo2 = nullptr;  // pViper4Servo_2
    devices::Device* servo1 = nullptr;      // pViperServo_1
    devices::Device* servo2 = nullptr;      // pViperServo_2
    bool fourServoFlag = false;             // a four-motor board has attached during this run
    bool singleServoFlag = false;           // a single-motor board has attached during this run
};
using ServoBoardsSource = std::function<ServoBoards()>;

// ---- The computations, one value at a time ---------------------------------------------------

// "CPALT": the cabin altitude for the aircraft's ShipDown (negative upwards).
float cabinAltitude(float shipDown);
// "FTIT": the scheduled FTIT for engine speed `rpm` and the measured `ftit`; empty when the speed is
// not a number (no band of the schedule holds it).
std::optional<float> ftitSchedule(float rpm, float ftit);

// What one gauge row shows: its "Value" and "Adjusted" cells; an empty `adjusted` leaves column 4.
struct GaugeCells {
    std::string value;
    std::optional<std::string> adjusted;
};
// The cells of a row with `keyword` (any letter case) for the station record, or empty for a
// keyword the station does not know. "FTIT" also writes its scheduled value into the record.
std::optional<GaugeCells> gaugeCells(std::string_view keyword, fd::FlightData& record);

// Which motor follows which gauge row, read off the widened gauge table exactly as the servo pass
// reads it: a motor number in row k (k from 1) follows data row k - 1.
struct MotorAssignment {
    ServoBoardId board;     // FourServo1 or FourServo2
    std::string motor;      // the motor cell as written
    std::size_t gaugeRow;   // the data row followed, from 0
};
std::vector<MotorAssignment> motorAssignments(const GaugeTable& gauges);

// The keywords of the gauge table, as the station spells them.
std::vector<std::string_view> gaugeKeywords();
// Whether a gauge's adjusted value can leave a servo board's -23..233 in flight, so that a motor
// following it needs a calibration. False for keywords the station does not know.
bool gaugeLeavesServoRange(std::string_view keyword);

// The G-suit: the load factor as shown (rounded to 3 decimals) and the position sent for it.
struct GSuit {
    float g;
    float position;
};
GSuit gSuitPosition(float gs);

// ---- The passes ------------------------------------------------------------------------------

// Poll step 3: a yield, then columns 3 and 4 of every data row of the gauge table.
void ComputeGaugeValues(StationState& state, const OutputHooks& hooks);

// What the gauge value step keeps from poll to poll: each row's rule, found once until the gauge
// table's revision moves (or another table is there), and the record bits it last made its cells
// from. A row whose bits are the same as at the last poll keeps its cells as they are.
class GaugeRows {
public:
    // Forgets every row: the next poll finds the rules and makes every row's cells again.
    void forget() { m_rows.forget(); }

private:
    friend void ComputeGaugeValues(StationState& state, const OutputHooks& hooks, GaugeRows& rows);

    struct Row {
        int rule = -1;  // its place in the rules; -1: a keyword the station does not know
        bool made = false;
        std::array<std::uint32_t, 2> bits{};
        std::optional<float> scheduled;  // "FTIT": what it wrote into the record
    };
    RowsPerRevision<Row> m_rows;
};
// The step as the station runs it, `rows` kept by the caller from poll to poll. The cells must be
// written by this step alone while `rows` is kept (forget() after writing them otherwise).
void ComputeGaugeValues(StationState& state, const OutputHooks& hooks, GaugeRows& rows);
// Poll step 9: for every row k of the gauge table (the trailing empty row included) the motors named
// in its columns 5 and 6 follow column 4 of row k - 1; a yield; then the row's grid cells.
void DriveGaugeServos(StationState& state, const ServoBoardsSource& boards, const OutputHooks& hooks);

// What the servo step keeps from poll to poll: each row's motor and position cells as last read
// and what they converted to, so a cell whose bytes did not change is not converted again.
class GaugeServoCells {
private:
    friend void DriveGaugeServos(StationState& state, const ServoBoardsSource& boards, const OutputHooks& hooks,
                                 GaugeServoCells& kept);
    template <typename T>
    class Kept {
    public:
        const std::optional<T>& read(std::string_view cell, std::optional<T> (*parse)(std::string_view));

    private:
        std::string m_text;
        std::optional<T> m_value;
        bool m_read = false;
    };
    struct Row {
        Kept<float> above;
        Kept<std::int32_t> motor1;
        Kept<std::int32_t> motor2;
    };
    std::vector<Row> m_rows;
};
// The step as the station runs it, `kept` kept by the caller from poll to poll.
void DriveGaugeServos(StationState& state, const ServoBoardsSource& boards, const OutputHooks& hooks,
                      GaugeServoCells& kept);
// Poll step 11: motor 0 of both single-motor boards, the three read-outs (the window is told), a
// yield.
void DriveGSuitServo(StationState& state, const ServoBoardsSource& boards, const OutputHooks& hooks);

}  // namespace station
