// Whether another program of the suite runs for this user: its single-instance lock file names a
// process that is still there. Used only to be polite (placing a window beside the other
// program's), never to decide who may run.
#pragma once

#include <string>

namespace platform {

// True when the lock file at `path` exists and its holder's process is alive. The suite's lock
// files are Qt lock files, whose first line is the holder's process id.
bool lockHolderRunning(const std::string& path);

}  // namespace platform
