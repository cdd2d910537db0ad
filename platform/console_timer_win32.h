// The Windows console program's clock (built only into Windows programs): a fixed-rate tick that
// runs until Ctrl-C or the console closes.
#pragma once

#include <functional>

namespace platform {

// Calls `tick` at 0, intervalMs, 2 x intervalMs, ... on a fixed schedule (a slow call does not
// shift the later ones; missed slots are skipped); `tick` returns in how many intervals it wants
// the next call (at least 1). Returns once Ctrl-C, Ctrl-Break or a console close arrives, after
// the call that is running then; with a close, the process ends only after this has returned
// and the caller has had 2 seconds to finish.
void runTicksUntilInterrupted(int intervalMs, const std::function<int()>& tick);

// The process has finished its work after an interrupt: a pending console close may end it.
void interruptedWorkDone();

// For a loop of the caller's own: installs the same handler for Ctrl-C, Ctrl-Break and a console
// close, which the loop asks consoleInterrupted() about between its waits; a close waits for
// interruptedWorkDone() as above.
void watchConsoleInterrupts();
bool consoleInterrupted();

}  // namespace platform
