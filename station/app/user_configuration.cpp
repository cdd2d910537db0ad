/*
 * Works out which configuration file the user's own folder supplies, from the environment and the
 * program's folder, and hands it back as an optional path.
 */
#include "station/app/user_configuration.h"

#include "station/core/user_config.h"
#include "station/model/config_files.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdlib>

namespace station {

std::optional<std::string> userConfiguration(common::MessageSink& messages)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    UserConfigPlaces places;
    // getenv returns null for an unset variable, hence the empty text in its place.
    places.file = userConfigFile(xdg ? xdg : "", home ? home : "");
    places.example =
        QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(MONDREL_EXAMPLE_FROM_BIN)))
            .toStdString();
    const WorkingDirectoryFileSystem files;
    const UserConfigChoice choice = chooseConfigFile(files, places, installFile, messages);
    if (choice.file.empty()) return std::nullopt;
    return choice.file;
}

}  // namespace station
