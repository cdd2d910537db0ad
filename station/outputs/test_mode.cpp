#include "station/outputs/test_mode.h"

#include "common/whole_number.h"
#include "station/core/cell_number.h"
#include "station/outputs/lamps.h"
#include "station/outputs/text_displays.h"

#include <algorithm>
#include <array>

namespace station {

namespace {

struct Named {
    std::string_view name;
    GridId grid;
};

// The section names, and the short names of the LED-64 grids.
constexpr std::array<Named, 11> kTargets{{
    {"PLED64-1", GridId::Led64_1}, {"PLED64-2", GridId::Led64_2}, {"LED64-1", GridId::Led64_1},
    {"LED64-2", GridId::Led64_2},  {"P01616-1", GridId::Kit_1},   {"P01616-2", GridId::Kit_2},
    {"PTLED-1", GridId::TextLed_1}, {"PTLED-2", GridId::TextLed_2}, {"PTLCD-1", GridId::TextLcd_1},
    {"PTLCD-2", GridId::TextLcd_2}, {"GAUGES", GridId::Gauges},
}};

bool isLampGrid(GridId g) { return g == GridId::Led64_1 || g == GridId::Led64_2 || g == GridId::Kit_1 || g == GridId::Kit_2; }

const ConfigRow* rowOf(const StationState& state, const TestTarget& t)
{
    if (t.grid == GridId::Gauges) return nullptr;  // a gauge's motors are found in the widened table
    const auto pass = outputPass(t.grid);
    if (!pass) return nullptr;
    const std::optional<ConfigTable>& table = state.table(pass->table);
    if (!table || t.row + 1 >= table->size()) return nullptr;
    return &(*table)[t.row];
}

void sweep(StationState& state, const TestBoards& boards, std::size_t gaugeRow, double fraction)
{
    if (!state.gauges || !boards.servos) return;
    const ServoBoards b = boards.servos();
    for (const MotorAssignment& a : motorAssignments(*state.gauges)) {
        if (a.gaugeRow != gaugeRow) continue;
        devices::Device* board = a.board == ServoBoardId::FourServo1 ? b.fourServo1 : b.fourServo2;
        const std::optional<double> number = wholeCellNumber(a.motor);
        const std::optional<std::int32_t> motor = number ? toInteger32(*number) : std::nullopt;
        if (!board || !motor) continue;
        double lo = 0, hi = 0;
        if (const MotorCalibration* cal = state.calibrations.find(a.board, *motor)) {
            lo = cal->minPosition;
            hi = cal->maxPosition;
        } else if (const auto range = board->motorPositionRange(*motor)) {
            lo = range->min;
            hi = range->max;
        } else {
            continue;  // no range to sweep
        }
        board->setMotorPosition(*motor, static_cast<float>(lo + (hi - lo) * std::clamp(fraction, 0.0, 1.0)));
    }
}

}  // namespace

TestTargetParse parseTestTarget(std::string_view text)
{
    TestTargetParse r;
    const std::size_t colon = text.rfind(':');
    const std::string_view name = text.substr(0, colon);
    const auto named = std::find_if(kTargets.begin(), kTargets.end(), [&](const Named& n) { return n.name == name; });
    if (colon == std::string_view::npos || named == kTargets.end()) {
        r.error = "\"" + std::string(text) +
                  "\" is no output: write GRID:ROW, GRID one of PLED64-1, PLED64-2, P01616-1, P01616-2, PTLED-1, "
                  "PTLED-2, PTLCD-1, PTLCD-2, GAUGES and ROW the grid's row from 1 (LED64-1:12)";
        return r;
    }
    const auto row = common::parseWholeNumber<std::size_t>(text.substr(colon + 1));
    if (!row || *row < 1 || *row > 100000) {
        r.error = "\"" + std::string(text) + "\": the row must be a whole number from 1, as the grid numbers it";
        return r;
    }
    r.target = TestTarget{named->grid, *row - 1};
    return r;
}

std::string testTargetName(const TestTarget& target)
{
    for (const Named& n : kTargets)
        if (n.grid == target.grid) return std::string(n.name) + ":" + std::to_string(target.row + 1);
    return {};
}

std::string testTargetProblem(const StationState& state, const TestTarget& target)
{
    const std::string name = testTargetName(target);
    if (target.grid == GridId::Gauges) {
        if (!state.gauges || target.row + 1 >= state.gauges->size())
            return name + ": [GAUGES] has no row " + std::to_string(target.row + 1);
        const std::vector<MotorAssignment> motors = motorAssignments(*state.gauges);
        if (std::none_of(motors.begin(), motors.end(), [&](const MotorAssignment& a) { return a.gaugeRow == target.row; }))
            return name + ": no servo motor follows that gauge";
        return {};
    }
    if (!rowOf(state, target)) {
        const auto pass = outputPass(target.grid);
        return name + ": [" + std::string(pass ? tableInfo(pass->table).section : "") + "] has no row " +
               std::to_string(target.row + 1);
    }
    return {};
}

double testSeconds(GridId grid)
{
    if (grid == GridId::Gauges) return kNeedleTestSeconds;
    return isLampGrid(grid) ? kLampTestSeconds : kTextTestSeconds;
}

bool driveOutputTest(StationState& state, const TestBoards& boards, double elapsed)
{
    if (!state.outputTest) return false;
    const TestTarget target{state.outputTest->grid, state.outputTest->row};
    const bool running = elapsed < testSeconds(target.grid);
    if (target.grid == GridId::Gauges) {
        // Back to the bottom of the range at the end, where the next poll finds it.
        sweep(state, boards, target.row, running ? elapsed / kNeedleTestSeconds : 0.0);
    } else if (const ConfigRow* row = rowOf(state, target)) {
        const auto pass = outputPass(target.grid);
        devices::Device* board = boards.slot && pass ? boards.slot(pass->slot) : nullptr;
        // The board says how it is driven, as in the poll's passes.
        const devices::BoardKind kind = board ? devices::kindOf(*board) : devices::BoardKind::Other;
        if (kind == devices::BoardKind::Led || kind == devices::BoardKind::InterfaceKit) {
            if (const auto output = lampRule(*row).output) {
                if (kind == devices::BoardKind::Led)
                    board->setDiscreteLED(*output, running ? state.window.brightness : 0);
                else
                    board->setOutputState(*output, running);
            }
        } else if (kind == devices::BoardKind::TextLed || kind == devices::BoardKind::TextLcd) {
            const std::string_view text = running ? std::string_view((*row)[1]) : std::string_view();
            if (kind == devices::BoardKind::TextLed) {
                const std::optional<double> number = leadingCellNumber((*row)[kTextLineField]);
                if (const auto line = number ? toInteger16(*number) : std::nullopt)
                    board->setDisplayString(*line, text);
            } else {
                board->setDisplayString(static_cast<int>(target.row), text);
            }
        }
    }
    if (!running) state.outputTest.reset();
    return running;
}

}  // namespace station
