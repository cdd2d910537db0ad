#include "platform/running_instance.h"

#include <cerrno>
#include <fstream>
#include <signal.h>
#include <sys/types.h>

namespace platform {

bool lockHolderRunning(const std::string& path)
{
    std::ifstream file(path);
    long long pid = 0;
    if (!(file >> pid) || pid <= 1) return false;
    // Alive, or alive and another user's (which cannot be ours, but is there).
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace platform
