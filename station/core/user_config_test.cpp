/*
 * Tests the path rules and the choice of file without touching the disk. A set of names stands in
 * for the file system, and a counting installer adds the target to that set, so chooseConfigFile()
 * sees its own copy when it looks again. Each choice test checks the outcome together with the
 * number of copies tried or the messages shown, because a silent start matters as much as the
 * right file.
 */
#include "station/core/user_config.h"

#include "testing/list_sink.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace station {
namespace {

TEST(UserConfigFile, FollowsTheXdgRules)
{
    struct Case {
        const char* xdg;
        const char* home;
        const char* file;
    };
    // The rows cover a trailing slash on either folder, the root as home, and the fall from
    // XDG_CONFIG_HOME to HOME when the first is empty or relative. With neither absolute the
    // result is empty, which chooseConfigFile() takes as no user folder.
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/mondrel/Mondrel.cfg"},
        {"/cfg/", "/home/u", "/cfg/mondrel/Mondrel.cfg"},
        {"", "/home/u", "/home/u/.config/mondrel/Mondrel.cfg"},
        {"relative/cfg", "/home/u/", "/home/u/.config/mondrel/Mondrel.cfg"},  // a relative one is ignored
        {"", "/", "/.config/mondrel/Mondrel.cfg"},
        {"", "", ""},
        {"relative", "also-relative", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(userConfigFile(c.xdg, c.home), c.file) << "XDG_CONFIG_HOME=" << c.xdg << " HOME=" << c.home;
}

class Files : public ConfigFileSystem {
public:
    // The transparent comparator lets find() take a string_view without building a string first.
    std::set<std::string, std::less<>> present;
    bool exists(std::string_view name) const override { return present.find(name) != present.end(); }
    bool copyFile(std::string_view, std::string_view) override { return false; }
    std::optional<std::string> readAll(std::string_view) const override { return std::nullopt; }
};

// Installer double. The function it returns holds a pointer to this object, so the object must
// outlive it, and `files` must be set before the first call.
struct Installs {
    Files* files = nullptr;
    bool works = true;
    int calls = 0;
    InstallFile function()
    {
        return [this](const std::string& from, const std::string& to, std::string& problem) {
            ++calls;
            // The example must have been found before a copy is asked for.
            EXPECT_TRUE(files->exists(from));
            if (!works) {
                problem = "Permission denied";
                return false;
            }
            // Without this the check after the copy would find no file, and the choice would be
            // Failed in spite of the true returned.
            files->present.insert(to);
            return true;
        };
    }
};

const UserConfigPlaces kPlaces{"/home/u/.config/mondrel/Mondrel.cfg", "/usr/share/mondrel/Mondrel.cfg"};
using Kind = UserConfigChoice::Kind;

TEST(ChooseConfigFile, TheWorkingDirectoryWinsWhenItHasEitherFile)
{
    for (const char* local : {"Mondrel.cfg", "Brisko.cfg"}) {
        Files files;
        // The user's file and the example are present as well, so the result shows precedence and
        // not a lack of alternatives.
        files.present = {local, kPlaces.file, kPlaces.example};
        Installs install{&files};
        suitetest::ListSink sink;
        EXPECT_EQ(chooseConfigFile(files, kPlaces, install.function(), sink).kind, Kind::WorkingDirectory) << local;
        EXPECT_EQ(install.calls, 0);
        EXPECT_TRUE(sink.shown.empty());
    }
}

TEST(ChooseConfigFile, TheUserFileIsUsedAsItIsWithoutAWord)
{
    Files files;
    files.present = {kPlaces.file, kPlaces.example};
    Installs install{&files};
    suitetest::ListSink sink;
    const UserConfigChoice choice = chooseConfigFile(files, kPlaces, install.function(), sink);
    EXPECT_EQ(choice.kind, Kind::UserFile);
    EXPECT_EQ(choice.file, kPlaces.file);
    EXPECT_EQ(install.calls, 0);
    EXPECT_TRUE(sink.shown.empty());
}

TEST(ChooseConfigFile, TheFirstStartCopiesTheExampleAndSaysWhere)
{
    Files files;
    files.present = {kPlaces.example};
    Installs install{&files};
    suitetest::ListSink sink;
    const UserConfigChoice choice = chooseConfigFile(files, kPlaces, install.function(), sink);
    EXPECT_EQ(choice.kind, Kind::Created);
    EXPECT_EQ(choice.file, kPlaces.file);
    EXPECT_EQ(install.calls, 1);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].first, kExampleCopiedTitle);
    EXPECT_NE(sink.shown[0].second.find(kPlaces.file), std::string::npos) << sink.shown[0].second;

    // The next start finds the copy and says nothing.
    suitetest::ListSink again;
    // Same file set as before: the copy made by the first call now counts as the user's file, so
    // the installer's count stays at 1.
    EXPECT_EQ(chooseConfigFile(files, kPlaces, install.function(), again).kind, Kind::UserFile);
    EXPECT_EQ(install.calls, 1);
    EXPECT_TRUE(again.shown.empty());
}

TEST(ChooseConfigFile, NoUserFolderOrNoExampleLeavesTheWorkingDirectory)
{
    const UserConfigPlaces cases[] = {
        {"", kPlaces.example},                          // neither XDG_CONFIG_HOME nor HOME
        {kPlaces.file, ""},                             // not installed: no example known
        {kPlaces.file, "/usr/share/mondrel/missing.cfg"},  // the example named but not there
    };
    for (const UserConfigPlaces& places : cases) {
        Files files;
        // The example exists in each round, so the first case fails for want of a user folder
        // alone, and the last because it names another path.
        files.present = {kPlaces.example};
        Installs install{&files};
        suitetest::ListSink sink;
        EXPECT_EQ(chooseConfigFile(files, places, install.function(), sink).kind, Kind::WorkingDirectory)
            << places.file << " " << places.example;
        EXPECT_EQ(install.calls, 0);
        EXPECT_TRUE(sink.shown.empty());
    }
}

TEST(ChooseConfigFile, AFailedCopyIsReportedWithItsReason)
{
    Files files;
    files.present = {kPlaces.example};
    Installs install{&files};
    install.works = false;
    suitetest::ListSink sink;
    EXPECT_EQ(chooseConfigFile(files, kPlaces, install.function(), sink).kind, Kind::Failed);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].first, kExampleFailedTitle);
    // The installer's reason must reach the user along with the target path, not just the fact
    // that the copy failed.
    EXPECT_NE(sink.shown[0].second.find("Permission denied"), std::string::npos) << sink.shown[0].second;
    EXPECT_NE(sink.shown[0].second.find(kPlaces.file), std::string::npos);
}

}  // namespace
}  // namespace station
