// Test mode: one output at a time, chosen by its grid row, shown on its board whether or not the
// simulator runs. A lamp lights for a second, a text line shows its description for two seconds,
// a needle sweeps its calibrated range (the board's range when it has none) in three seconds;
// then the poll drives the output again. While a test runs the poll leaves that output alone
// (StationState::outputTest). Pure over the state and the device interface.
#pragma once

#include "station/core/station_state.h"
#include "station/outputs/device_management.h"
#include "station/outputs/gauges.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace station {

// "LED64-1:12": a grid's name and a row as the grid numbers it (from 1). The names are the
// sections' ("PLED64-1", "P01616-2", "PTLED-1", "PTLCD-2", "GAUGES"); "LED64-1" and "LED64-2"
// also name the LED-64 grids.
struct TestTarget {
    GridId grid;
    std::size_t row;  // data row, from 0
};
struct TestTargetParse {
    std::optional<TestTarget> target;
    std::string error;  // when empty-handed: one line saying what is wrong
};
TestTargetParse parseTestTarget(std::string_view text);
// "PLED64-1:12", the way parseTestTarget reads it back.
std::string testTargetName(const TestTarget& target);

inline constexpr double kLampTestSeconds = 1.0;
inline constexpr double kTextTestSeconds = 2.0;
inline constexpr double kNeedleTestSeconds = 3.0;

// Checks that the station has the row (its table has that data row); the error text says why
// not. Nothing is written.
std::string testTargetProblem(const StationState& state, const TestTarget& target);
// How long the test of this grid's rows runs.
double testSeconds(GridId grid);

// The boards a test may write: the slot of a lamp or text grid, and the servo boards.
struct TestBoards {
    std::function<devices::Device*(BoardSlot)> slot;
    ServoBoardsSource servos;
};

// One step of the running test, `elapsed` seconds after it began: the test's writes (a lamp lit,
// the description, the needles' sweep position). At or after its end the output is put back to
// rest (lamp dark, line empty) and the test is over: returns false and clears outputTest.
bool driveOutputTest(StationState& state, const TestBoards& boards, double elapsed);

}  // namespace station
