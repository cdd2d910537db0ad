// mondrel's run: the signals and the one-copy lock first, the boards, the application object, the
// station model with every piece installed, the window when there is a display, start-up and then
// the one event loop. Every way out goes through the shutdown routine, which ends the process.
#pragma once

#include "station/app/options.h"

#include <string_view>

namespace station {

// Returns only when the run ends before the station is built (a bad --devices, the signal pair
// that cannot be made): the exit status.
int runStation(MondrelOptions options, std::string_view version, int& argc, char** argv);

}  // namespace station
