// The configuration's real files: the working directory behind ConfigFileSystem, the check that
// a named file can be read, and the copy that fills the user's folder. The decisions over them
// (the upgrade, which file to read) stay in station/core, which makes no OS call.
#pragma once

#include "station/core/config_location.h"

#include <optional>
#include <string>
#include <string_view>

namespace station {

// Why a configuration file cannot be read, in the one wording both the check and the station
// use: "no such file", "is a folder", "is not a regular file" (a FIFO or a device, which would
// never end or never come) or "cannot be read: <reason>"; empty when it is a regular file that
// opens.
std::string unreadableReason(std::string_view name);

// The real working directory.
class WorkingDirectoryFileSystem final : public ConfigFileSystem {
public:
    bool exists(std::string_view name) const override;
    bool copyFile(std::string_view from, std::string_view to) override;
    std::optional<std::string> readAll(std::string_view name) const override;
};

// The real copy for chooseConfigFile(): into a temporary file beside the target, then renamed
// over it, so a failed or interrupted copy never leaves a half-written configuration to be read on
// the next start.
bool installFile(const std::string& from, const std::string& to, std::string& problem);

}  // namespace station
