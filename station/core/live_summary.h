// A one-line view of the cockpit for a terminal, read from the mapping grids exactly as the
// window shows them: how many lamps are lit (and the first few), a text display's value, two
// needles and a pigeonhole, then the status panel and the message line. For headless runs that want to see the cockpit move.
#pragma once

#include "station_state.h"

#include <string>

namespace station {

// `seconds` is the time since start-up. The result is UTF-8, without a line end.
std::string liveSummary(const StationState& state, double seconds);

}  // namespace station
