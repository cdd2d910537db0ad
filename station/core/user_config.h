// Where an installed station finds Mondrel.cfg when the working directory has none: the user's
// configuration folder ($XDG_CONFIG_HOME/mondrel), filled from the packaged example on the first
// such start. A menu entry starts the station in the home folder, where no Mondrel.cfg lies.
#pragma once

#include "station/core/config_location.h"

#include <functional>
#include <string>
#include <string_view>

namespace station {

inline constexpr std::string_view kUserConfigFolder = "mondrel";
inline constexpr std::string_view kExampleCopiedTitle = "Configuration Created";
inline constexpr std::string_view kExampleFailedTitle = "Missing Config";

// $XDG_CONFIG_HOME/mondrel/Mondrel.cfg when XDG_CONFIG_HOME is an absolute path, else
// $HOME/.config/mondrel/Mondrel.cfg; empty when neither gives an absolute folder.
std::string userConfigFile(std::string_view xdgConfigHome, std::string_view home);

struct UserConfigPlaces {
    std::string file;     // userConfigFile(); empty: no user folder
    std::string example;  // the packaged example; empty: none installed
};

struct UserConfigChoice {
    enum class Kind {
        WorkingDirectory,  // Mondrel.cfg (or Brisko.cfg) is there, or no user file can serve
        UserFile,          // the user's file, which was there
        Created,           // the example was copied to the user's file, the user told
        Failed,            // the copy failed, the user told why
    };
    Kind kind = Kind::WorkingDirectory;
    std::string file;  // UserFile, Created: the file to read
};

// Copies `from` to `to`, making `to`'s folder; false with `problem` set when it did not happen.
using InstallFile = std::function<bool(const std::string& from, const std::string& to, std::string& problem)>;

// Decides which file the station reads when no --config is given. The working directory wins
// whenever it holds Mondrel.cfg or the older Brisko.cfg (the upgrade then runs there as always).
UserConfigChoice chooseConfigFile(const ConfigFileSystem& files, const UserConfigPlaces& places,
                                  const InstallFile& install, MessageSink& messages);

}  // namespace station
