#include "gauges.h"
#include "refused_writes.h"

#include "station/core/cell_number.h"
#include "station/core/number_text.h"
#include "station/core/text_encoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace station {

namespace {

// The factors of the table. Each product with one of them is formed in double precision from the
// Single field, as the gauges were calibrated; everything else is Single arithmetic.
constexpr double kRadiansToDegrees = 57.29577951;  // "ATTITUDE"
constexpr double kVviScale = 0.28571429;           // "VVI"
constexpr double kAoaScale = 1.71428571;           // "AOA"
constexpr double kCabinSlope = 0.432;              // "CPALT" above 23000 ft
constexpr double kFtitSlope = 6.82;                // "FTIT" above 93 % RPM

constexpr float kRaltCeiling = 100000;
constexpr double kAttitudeLimit = 25;
constexpr double kVviLimit = 2000;
constexpr double kAoaLimit = 60;

double clamp(double value, double limit) { return std::clamp(value, -limit, limit); }

GaugeCells rounded(float value, int places)
{
    return {singleText(value), std::string(roundedText(value, places).view())};
}

// -(field x factor, rounded to 2 decimals), limited to +/- limit.
GaugeCells scaled(float value, double factor, double limit)
{
    const double adjusted = -roundDecimalsHalfEven(static_cast<double>(value) * factor, 2);
    return {singleText(value), doubleText(clamp(adjusted, limit))};
}

using SingleField = float fd::FlightData::*;

struct GaugeRule {
    std::string_view keyword;
    GaugeCells (*cells)(fd::FlightData& record);
    // The record fields the cells are made from (the second may be none): the same bits, the same
    // cells.
    std::array<SingleField, 2> reads;
};

using R = fd::FlightData;

const std::array<GaugeRule, 17> kGaugeRules{{
    {"KIAS", [](fd::FlightData& r) {
         const double adjusted = roundDecimalsHalfEven(r.KIAS, 0);
         return GaugeCells{singleText(r.KIAS), doubleText(adjusted < 0 ? 0 : adjusted)};
     }, {&R::KIAS}},
    {"ALT", [](fd::FlightData& r) {
         // Halves go to the even neighbour whatever the sign, so rounding the negated value is the same.
         return GaugeCells{singleText(r.ShipDown), std::string(roundedText(-r.ShipDown, 0).view())};
     }, {&R::ShipDown}},
    {"RALT", [](fd::FlightData& r) {
         const float a = -r.ShipDown;
         double adjusted = a < 0 ? 0 : roundDecimalsHalfEven(a, 0);
         if (adjusted > kRaltCeiling)
             adjusted = kRaltCeiling;
         return GaugeCells{singleText(r.ShipDown), doubleText(adjusted)};
     }, {&R::ShipDown}},
    {"CPALT", [](fd::FlightData& r) {
         const std::string cabin = singleText(cabinAltitude(r.ShipDown));
         return GaugeCells{cabin, cabin};
     }, {&R::ShipDown}},
    {"ATTITUDE", [](fd::FlightData& r) { return scaled(r.Pitch, kRadiansToDegrees, kAttitudeLimit); }, {&R::Pitch}},
    {"VVI", [](fd::FlightData& r) { return scaled(r.ShipDownRate, kVviScale, kVviLimit); }, {&R::ShipDownRate}},
    {"AOA", [](fd::FlightData& r) { return scaled(r.Alpha, kAoaScale, kAoaLimit); }, {&R::Alpha}},
    {"RPM", [](fd::FlightData& r) { return rounded(r.RPM, 0); }, {&R::RPM}},
    {"FTIT", [](fd::FlightData& r) {
         GaugeCells cells{singleText(r.FTIT), std::nullopt};
         if (const auto scheduled = ftitSchedule(r.RPM, r.FTIT)) {
             cells.adjusted = singleText(*scheduled);
             // Later readers of this poll (a second FTIT row, the EPIC cycle) see the schedule.
             r.FTIT = *scheduled;
         }
         return cells;
     }, {&R::RPM, &R::FTIT}},
    {"NOZPOS", [](fd::FlightData& r) { return rounded(r.NozzlePos, 0); }, {&R::NozzlePos}},
    {"OILPRES", [](fd::FlightData& r) { return rounded(r.OilPressure, 0); }, {&R::OilPressure}},
    {"SPEEDBRAKE", [](fd::FlightData& r) { return rounded(r.SpeedBrake, 2); }, {&R::SpeedBrake}},
    {"EPUFuel", [](fd::FlightData& r) { return rounded(r.EPUFuel, 0); }, {&R::EPUFuel}},
    {"FUELFLOW", [](fd::FlightData& r) { return rounded(r.FuelFlow, 0); }, {&R::FuelFlow}},
    {"FUELINT", [](fd::FlightData& r) { return rounded(r.InternalFuel, 0); }, {&R::InternalFuel}},
    {"FUELEXT", [](fd::FlightData& r) { return rounded(r.ExternalFuel, 0); }, {&R::ExternalFuel}},
    {"FUELTOT", [](fd::FlightData& r) {
         const float total = r.InternalFuel + r.ExternalFuel;
         return rounded(total, 0);
     }, {&R::InternalFuel, &R::ExternalFuel}},
}};

// A cell read as a Single: the whole cell one number that a Single holds.
std::optional<float> cellSingle(std::string_view cell)
{
    const std::optional<double> number = wholeCellNumber(cell);
    if (!number || std::fabs(*number) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(*number);
}

// Sends `position` to `motor` of `board`; a refusal is said once, with the board's range, until
// that motor takes a position again.
void sendPosition(devices::Device& board, int motor, float position, StationState& state, const OutputHooks& hooks)
{
    noteWrite(board.setMotorPosition(motor, position), board, devices::Operation::MotorPosition, motor, state, hooks,
              [&] {
                  std::string text = singleText(position);
                  if (const auto range = board.motorPositionRange(motor);
                      range && !(position >= range->min && position <= range->max))
                      text += ": outside " + singleText(range->min) + ".." + singleText(range->max) +
                              "; calibrate it in [CALIBRATION]";
                  return text;
              });
}

// The position a motor is sent for `adjusted`: its calibration's when it has one, else the value.
std::optional<float> motorPosition(const Calibrations& calibrations, ServoBoardId id, int motor, double adjusted)
{
    if (const MotorCalibration* cal = calibrations.find(id, motor)) {
        const std::optional<double> p = cal->position(adjusted);
        if (!p)
            return std::nullopt;
        return static_cast<float>(*p);
    }
    if (!(std::fabs(adjusted) <= std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(adjusted);
}

// The motor a cell names: none for a blank cell or one that is no whole number in range.
std::optional<std::int32_t> cellMotor(std::string_view cell)
{
    if (cell.find_first_not_of(' ') == std::string_view::npos)
        return std::nullopt;
    const std::optional<double> number = wholeCellNumber(cell);
    return number ? toInteger32(*number) : std::nullopt;
}

// Moves `motor` on `board` to the position for `adjusted`; a cell that named no motor or did not
// convert, and anything the board refuses, is skipped.
void moveMotor(devices::Device* board, ServoBoardId id, std::optional<std::int32_t> motor,
               std::optional<float> adjusted, StationState& state, const OutputHooks& hooks)
{
    if (!board || !motor || !adjusted)
        return;
    if (const auto position = motorPosition(state.calibrations, id, *motor, *adjusted))
        sendPosition(*board, *motor, *position, state, hooks);
}

}  // namespace

float cabinAltitude(float shipDown)
{
    const float a = -shipDown;
    if (a < 8000)
        return a;
    if (a <= 23000)
        return 8000;
    if (a <= 60000)
        return static_cast<float>(static_cast<double>(a - 23000) * kCabinSlope + 8000);
    if (a > 60000)
        return 24000;
    return a;  // not a number: no band holds it
}

std::optional<float> ftitSchedule(float rpm, float ftit)
{
    if (rpm < 60)
        return 240.0f;
    if (rpm >= 60 && rpm <= 70)
        return rpm * 36 - 1920;
    if (rpm > 70 && rpm <= 93)
        return static_cast<float>(roundDecimalsHalfEven(ftit, 0));
    if (rpm > 93)
        return static_cast<float>(static_cast<double>(rpm) * kFtitSlope + 75.91);
    return std::nullopt;
}

namespace {
// The rule a gauge row's keyword names (compared without case), -1 for none.
int gaugeRuleIndex(std::string_view keyword)
{
    for (std::size_t r = 0; r < kGaugeRules.size(); ++r)
        if (sameIgnoringAsciiCase(keyword, kGaugeRules[r].keyword))
            return static_cast<int>(r);
    return -1;
}
}  // namespace

std::optional<GaugeCells> gaugeCells(std::string_view keyword, fd::FlightData& record)
{
    const int r = gaugeRuleIndex(keyword);
    if (r < 0)
        return std::nullopt;
    return kGaugeRules[static_cast<std::size_t>(r)].cells(record);
}

namespace {
bool namesMotor(std::string_view cell) { return cell.find_first_not_of(' ') != std::string_view::npos; }
}  // namespace

std::vector<MotorAssignment> motorAssignments(const GaugeTable& gauges)
{
    std::vector<MotorAssignment> out;
    for (std::size_t k = 1; k < gauges.size(); ++k) {
        if (namesMotor(gauges[k][kGaugeP4S1Column]))
            out.push_back({ServoBoardId::FourServo1, gauges[k][kGaugeP4S1Column], k - 1});
        if (namesMotor(gauges[k][kGaugeP4S2Column]))
            out.push_back({ServoBoardId::FourServo2, gauges[k][kGaugeP4S2Column], k - 1});
    }
    return out;
}

std::vector<std::string_view> gaugeKeywords()
{
    std::vector<std::string_view> keywords;
    for (const GaugeRule& rule : kGaugeRules)
        keywords.push_back(rule.keyword);
    return keywords;
}

bool gaugeLeavesServoRange(std::string_view keyword)
{
    // What each reaches: speeds and altitudes in knots and feet, attitude to +/-25, VVI to
    // +/-2000, AOA to +/-60, FTIT from 240 up, fuel in pounds; RPM, nozzle, oil pressure, speed
    // brake and EPU fuel stay within 0 to about 110.
    static constexpr std::array<std::string_view, 12> kWide = {"KIAS", "ALT", "RALT", "CPALT", "ATTITUDE", "VVI",
                                                               "AOA", "FTIT", "FUELFLOW", "FUELINT", "FUELEXT",
                                                               "FUELTOT"};
    for (const std::string_view k : kWide)
        if (sameIgnoringAsciiCase(keyword, k))
            return true;
    return false;
}

GSuit gSuitPosition(float gs)
{
    const float g = static_cast<float>(roundDecimalsHalfEven(gs, 3));
    return {g, g > 3 ? 10 * g : 0.0f};
}

namespace {

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

void writeCells(GaugeRow& row, GaugeCells& cells)
{
    row[3] = std::move(cells.value);
    if (cells.adjusted)
        row[kGaugeAdjustedColumn] = std::move(*cells.adjusted);
}

}  // namespace

void ComputeGaugeValues(StationState& state, const OutputHooks& hooks)
{
    GaugeRows rows;
    ComputeGaugeValues(state, hooks, rows);
}

void ComputeGaugeValues(StationState& state, const OutputHooks& hooks, GaugeRows& rows)
{
    hooks.letEventsRun();
    if (!state.gauges)
        return;
    GaugeTable& gauges = *state.gauges;
    // Each data row's rule, found by its keyword once per table revision.
    std::vector<GaugeRows::Row>& keptRows =
        rows.m_rows.compiled(&gauges, state.revision(ConfigTableId::GAUGES), dataRowsOf(&gauges), [](const GaugeRow& cells) {
            GaugeRows::Row row;
            row.rule = gaugeRuleIndex(cells[2]);
            return row;
        });
    fd::FlightData& record = state.record;
    // The last row is the empty one after the data rows.
    for (std::size_t i = 0; i < keptRows.size(); ++i) {
        GaugeRow& row = gauges[i];
        GaugeRows::Row& kept = keptRows[i];
        if (kept.rule < 0) {
            row[kGaugeAdjustedColumn] = row[3];
            continue;
        }
        const GaugeRule& rule = kGaugeRules[static_cast<std::size_t>(kept.rule)];
        const std::array<std::uint32_t, 2> bits{bitsOf(record.*rule.reads[0]),
                                                rule.reads[1] ? bitsOf(record.*rule.reads[1]) : 0u};
        if (kept.made && bits == kept.bits) {
            // The cells already hold what these bits make; only the record's schedule is written again.
            if (kept.scheduled)
                record.FTIT = *kept.scheduled;
            continue;
        }
        GaugeCells cells = rule.cells(record);
        // Only "FTIT" writes the record, and only when it has an adjusted value.
        kept.scheduled.reset();
        if (rule.reads[1] == &R::FTIT && cells.adjusted)
            kept.scheduled = record.FTIT;
        writeCells(row, cells);
        kept.made = true;
        kept.bits = bits;
    }
}

void DriveGaugeServos(StationState& state, const ServoBoardsSource& boards, const OutputHooks& hooks)
{
    GaugeServoCells cells;
    DriveGaugeServos(state, boards, hooks, cells);
}

template <typename T>
const std::optional<T>& GaugeServoCells::Kept<T>::read(std::string_view cell, std::optional<T> (*parse)(std::string_view))
{
    if (!m_read || m_text != cell) {
        m_text.assign(cell);
        m_value = parse(cell);
        m_read = true;
    }
    return m_value;
}

void DriveGaugeServos(StationState& state, const ServoBoardsSource& boards, const OutputHooks& hooks,
                      GaugeServoCells& kept)
{
    // Indexes, not references: the table is looked at afresh after every yield.
    for (std::size_t k = 0; state.gauges && k < state.gauges->size(); ++k) {
        const ServoBoards b = boards ? boards() : ServoBoards{};
        if (b.fourServoFlag && k >= 1 && !state.underTest(GridId::Gauges, k - 1)) {
            if (kept.m_rows.size() < state.gauges->size())
                kept.m_rows.resize(state.gauges->size());
            GaugeServoCells::Row& cells = kept.m_rows[k];
            const GaugeTable& gauges = *state.gauges;
            // Read before any write: a refusal said inside may run events that replace the table.
            // A cell read as at the last poll is not converted again.
            const std::optional<float> above = cells.above.read(gauges[k - 1][kGaugeAdjustedColumn], cellSingle);
            const std::optional<std::int32_t> motor1 = cells.motor1.read(gauges[k][kGaugeP4S1Column], cellMotor);
            const std::optional<std::int32_t> motor2 = cells.motor2.read(gauges[k][kGaugeP4S2Column], cellMotor);
            moveMotor(b.fourServo1, ServoBoardId::FourServo1, motor1, above, state, hooks);
            moveMotor(b.fourServo2, ServoBoardId::FourServo2, motor2, above, state, hooks);
        }
        hooks.letEventsRun();
        if (!state.gauges || k + 1 >= state.gauges->size() || !state.flags.screenUpdate)
            continue;
        const GaugeRow& row = (*state.gauges)[k];
        Grid& grid = state.grid(GridId::Gauges);
        const int gridRow = static_cast<int>(k) + 1;
        grid.setText(gridRow, 3, row[3]);
        grid.setText(gridRow, kGaugeAdjustedColumn, row[kGaugeAdjustedColumn]);
    }
}

void DriveGSuitServo(StationState& state, const ServoBoardsSource& boards, const OutputHooks& hooks)
{
    const GSuit suit = gSuitPosition(state.record.GS);
    const ServoBoards b = boards ? boards() : ServoBoards{};
    // Each suit servo may have a calibration of its own; the read-outs show what each was sent.
    const auto s1 = motorPosition(state.calibrations, ServoBoardId::Servo1, 0, suit.position);
    const auto s2 = motorPosition(state.calibrations, ServoBoardId::Servo2, 0, suit.position);
    if (b.singleServoFlag) {
        if (b.servo1 && s1)
            sendPosition(*b.servo1, 0, *s1, state, hooks);
        if (b.servo2 && s2)
            sendPosition(*b.servo2, 0, *s2, state, hooks);
    }
    if (state.flags.screenUpdate) {
        state.window.labels[kLabelGForce] = singleText(suit.g);
        state.window.labels[kLabelServo1] = singleText(s1.value_or(suit.position));
        state.window.labels[kLabelServo2] = singleText(s2.value_or(suit.position));
        hooks.notifyWindow();
    }
    hooks.letEventsRun();
}

}  // namespace station
