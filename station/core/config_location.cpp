#include "station/core/config_location.h"

namespace station {

ConfigLocation locateConfigFile(ConfigFileSystem& files, MessageSink& messages)
{
    if (files.exists(kConfigFileName)) return ConfigLocation::Present;
    if (files.exists(kOldConfigFileName)) {
        // Without a successful copy the upgrade message would be a lie.
        if (!files.copyFile(kOldConfigFileName, kConfigFileName) || !files.exists(kConfigFileName))
            return ConfigLocation::CopyFailed;
        messages.showMessage(kUpgradeTitle, kUpgradeText);
        return ConfigLocation::Upgraded;
    }
    messages.showMessage(kMissingTitle, kMissingText);
    return ConfigLocation::Missing;
}

}  // namespace station
