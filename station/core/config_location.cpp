#include "station/core/config_location.h"

#include "platform/output_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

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

namespace {
std::filesystem::path pathOf(std::string_view name) { return std::filesystem::path(std::string(name)); }
}  // namespace

bool WorkingDirectoryFileSystem::exists(std::string_view name) const
{
    std::error_code ec;
    return std::filesystem::is_regular_file(pathOf(name), ec);
}

bool WorkingDirectoryFileSystem::copyFile(std::string_view from, std::string_view to)
{
    // The copy appears whole or not at all: a half-written Mondrel.cfg would be found present on
    // the next start and never be upgraded again.
    const std::optional<std::string> bytes = readAll(from);
    std::string error;
    return bytes && platform::writeWholeFile(std::string(to), *bytes, error);
}

std::optional<std::string> WorkingDirectoryFileSystem::readAll(std::string_view name) const
{
    std::error_code ec;
    if (std::filesystem::is_directory(pathOf(name), ec)) return std::nullopt;
    std::ifstream in(pathOf(name), std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace station
