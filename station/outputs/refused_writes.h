// Refused board writes, said once: the first refusal of one output goes to the station's notice
// (stderr and the status bar), and that output is said again only after it has taken a write and
// then refuses anew, so a table row with a bad output number is one line, not one per poll.
#pragma once

#include "station/core/station_state.h"
#include "station/outputs/output_hooks.h"

#include "devices/device.h"
#include "devices/virtual_device.h"  // Operation

#include <optional>
#include <string>
#include <string_view>

namespace station {

// Records how one write to output `index` of `board` went (`ok`) and says a refusal that is new.
// `detail` follows "refused " in the line (the value, and why where that is known). A board that
// is away says nothing: its detach is already in the list.
// Returns `ok`.
template <class Detail>
bool noteWrite(bool ok, const devices::Device& board, devices::Operation op, int index, StationState& state,
               const OutputHooks& hooks, Detail&& detail);

// "LED-64 101 LED 70", "servo 502 motor 2", "TextLCD 401 line 2": how a line names the output.
std::string outputName(const devices::Device& board, devices::Operation op, int index);

// ": the board has LEDs 0..63" when `index` lies outside a board of `count` outputs, else "".
std::string rangeHint(std::optional<int> count, int index, std::string_view what);

// Whether a refusal of `op` on output `index` says something the device list does not: the board
// is there (its count for that kind of write), or, for a display, which reports no count, the
// line lies outside the lines every display of its class has (a refused line inside them is a
// display that is away).
bool refusalWorthSaying(const devices::Device& board, devices::Operation op, int index);

// The lines every display of the board's class has: 2 on a TextLCD, 4 on a TextLED.
int displayLines(const devices::Device& board);

template <class Detail>
bool noteWrite(bool ok, const devices::Device& board, devices::Operation op, int index, StationState& state,
               const OutputHooks& hooks, Detail&& detail)
{
    // Some 180 writes a poll work while nothing is failing: those ask the board for nothing.
    const auto key = [&] { return RefusalMemory::key(board.serialNumber(), static_cast<int>(op), index); };
    if (ok) {
        if (state.refusals.anyFailing())
            state.refusals.worked(key());
        return true;
    }
    if (refusalWorthSaying(board, op, index) && state.refusals.refused(key()))
        hooks.sayRefused(outputName(board, op, index) + " refused " + detail());
    return false;
}

}  // namespace station
