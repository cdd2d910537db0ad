// Finding Mondrel.cfg in the working directory, with the one-time upgrade from the older name.
#pragma once

#include "station/core/message_sink.h"

#include <optional>
#include <string>
#include <string_view>

namespace station {

inline constexpr std::string_view kConfigFileName = "Mondrel.cfg";
inline constexpr std::string_view kOldConfigFileName = "Brisko.cfg";

inline constexpr std::string_view kUpgradeTitle = "Upgrade Complete";
inline constexpr std::string_view kUpgradeText =
    "Brisko.cfg File Has Been Copied to Mondrel.cfg for Use with Mondrel.  All Future "
    "Configuration Must Be Done In Mondrel.cfg";
inline constexpr std::string_view kMissingTitle = "Missing Config";
inline constexpr std::string_view kMissingText =
    "Mondrel.cfg File Is Missing - Program will Terminate";

// The few file operations the configuration needs. Names are relative to the working directory.
class ConfigFileSystem {
public:
    virtual ~ConfigFileSystem() = default;
    virtual bool exists(std::string_view name) const = 0;
    // Copies, overwriting the target; false when the copy did not happen, and then the target is
    // as it was: never half a copy.
    virtual bool copyFile(std::string_view from, std::string_view to) = 0;
    // The whole file as bytes; nullopt when it cannot be read.
    virtual std::optional<std::string> readAll(std::string_view name) const = 0;
};

enum class ConfigLocation {
    Present,     // Mondrel.cfg was there
    Upgraded,    // Brisko.cfg was copied to Mondrel.cfg ("Upgrade Complete" shown)
    Missing,     // neither file: "Missing Config" shown, the process must end
    CopyFailed,  // Brisko.cfg exists but could not be copied; nothing shown, start-up fails
};

// Makes sure Mondrel.cfg exists, performing the upgrade, and tells the user through `messages`.
// The old file is left in place.
ConfigLocation locateConfigFile(ConfigFileSystem& files, MessageSink& messages);

}  // namespace station
