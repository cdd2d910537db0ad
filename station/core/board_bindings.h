// [BOARDS] in Mondrel.cfg: board slots bound to serial numbers, so each real board drives its own
// panel whatever order the boards attach in. One row per binding:
//     SLOT,SERIAL
// SLOT one of the twelve slot keywords of board_slots.h (LED64-1 ... SERVO4-2), SERIAL the board's serial number
// (0 to 2147483647); fields after the serial are free text. The section is optional; stations that
// do not know it read its rows as an unknown table and discard them.
#pragma once

#include "station/core/board_slots.h"
#include "station/core/config_file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station {

inline constexpr std::string_view kBoardsSection = "BOARDS";

struct BoardBinding {
    std::size_t slot = 0;  // index into kBoardSlots
    std::int32_t serial = 0;
    std::size_t line = 0;
};

struct BoardBindings {
    bool present = false;                // the file has the section
    std::vector<BoardBinding> bindings;  // the rows that bind, in file order
    std::vector<std::string> problems;   // one line per row that does not, naming its line
    std::size_t serialsBoundTwice = 0;   // of those, the rows whose serial an earlier row bound
    bool ok() const { return problems.empty(); }
    // The serial bound to each slot, for the station.
    std::array<std::optional<std::int32_t>, kBoardSlotCount> bySlot() const;
};

// A row that names no slot, has no serial, binds a slot a second time or a serial a second time
// is a problem and binds nothing (the first binding stands). A second [BOARDS] replaces the first,
// as a table's second occurrence does.
BoardBindings readBoardBindings(const StationConfig& config);

}  // namespace station
