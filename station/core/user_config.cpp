/*
 * Settles which configuration file the station reads. userConfigFile() works on strings alone,
 * while chooseConfigFile() reaches the disk and the user through the file system, installer and
 * sink passed in. The choice runs from the working directory to the user's file to a copy of the
 * example, and the first that serves ends it. Messages are shown just when a copy was tried.
 */
#include "station/core/user_config.h"

namespace station {

namespace {

bool absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string joined(std::string folder, std::string_view tail)
{
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The root keeps its one slash through the loop and gets no second: "/" with ".config" gives
    // "/.config", and "/cfg/" with "mondrel" gives "/cfg/mondrel".
    if (folder != "/") folder += '/';
    return folder.append(tail);
}

}  // namespace

std::string userConfigFile(std::string_view xdgConfigHome, std::string_view home)
{
    std::string base;
    if (absolute(xdgConfigHome))
        base = std::string(xdgConfigHome);
    else if (absolute(home))
        base = joined(std::string(home), ".config");
    else
        return {};
    return joined(joined(base, kUserConfigFolder), kConfigFileName);
}

UserConfigChoice chooseConfigFile(const ConfigFileSystem& files, const UserConfigPlaces& places,
                                  const InstallFile& install, MessageSink& messages)
{
    using Kind = UserConfigChoice::Kind;
    // An empty user path ends here too, as there is nowhere to copy to.
    if (files.exists(kConfigFileName) || files.exists(kOldConfigFileName) || places.file.empty())
        return {Kind::WorkingDirectory, {}};
    if (files.exists(places.file)) return {Kind::UserFile, places.file};
    // Nothing to copy (a station run from its build folder): the missing-file message follows.
    if (places.example.empty() || !files.exists(places.example)) return {Kind::WorkingDirectory, {}};
    std::string problem;
    // The installer's word is checked against the file system, so Created is returned only when
    // the file can be found.
    if (!install(places.example, places.file, problem) || !files.exists(places.file)) {
        messages.showMessage(kExampleFailedTitle, "The example configuration " + places.example +
                                                      " could not be copied to " + places.file + ": " +
                                                      (problem.empty() ? "the file is not there" : problem));
        return {Kind::Failed, {}};
    }
    messages.showMessage(kExampleCopiedTitle,
                         "There is no Mondrel.cfg in the folder Mondrel was started in, so it uses " + places.file +
                             ".  The example configuration has been copied there: edit it to match your cockpit.");
    return {Kind::Created, places.file};
}

}  // namespace station
