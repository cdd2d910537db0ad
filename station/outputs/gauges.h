// Analog values and servos: the gauge table's raw and servo-scaled values (ComputeGaugeValues),
// the needles on the two four-motor servo boards (DriveGaugeServos) and the G-suit on the two
// single-motor boards (DriveGSuitServo). Pure over the station state and the device interface;
// every failing step is skipped and the pass goes on. Anything may happen inside a yield: a reply
// replacing the station record, a board arriving or leaving, even the shutdown.
#pragma once

#include "devices/device.h"
#include "output_hooks.h"
#include "station/core/calibration.h"
#include "station/core/station_state.h"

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
// Poll step 9: for every row k of the gauge table (the trailing empty row included) the motors named
// in its columns 5 and 6 follow column 4 of row k - 1; a yield; then the row's grid cells.
void DriveGaugeServos(StationState& state, const ServoBoardsSource& boards, const OutputHooks& hooks);
// Poll step 11: motor 0 of both single-motor boards, the three read-outs (the window is told), a
// yield.
void DriveGSuitServo(StationState& state, const ServoBoardsSource& boards, const OutputHooks& hooks);

}  // namespace station
