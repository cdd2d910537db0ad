#include "station/core/config_location.h"

#include "testing/list_sink.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace station {
namespace {

class FakeFiles : public ConfigFileSystem {
public:
    std::map<std::string, std::string, std::less<>> files;
    bool copyWorks = true;
    int copies = 0;

    bool exists(std::string_view name) const override { return files.find(name) != files.end(); }
    bool copyFile(std::string_view from, std::string_view to) override
    {
        ++copies;
        const auto it = files.find(from);
        if (!copyWorks || it == files.end()) return false;
        files[std::string(to)] = it->second;
        return true;
    }
    std::optional<std::string> readAll(std::string_view name) const override
    {
        const auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
};

using RecordingSink = suitetest::ListSink;

using Shown = std::vector<std::pair<std::string, std::string>>;

TEST(LocateConfigFile, PresentFileIsUsedAsItIs)
{
    FakeFiles fs;
    fs.files = {{"Mondrel.cfg", "new"}, {"Brisko.cfg", "old"}};
    RecordingSink sink;
    EXPECT_EQ(locateConfigFile(fs, sink), ConfigLocation::Present);
    EXPECT_EQ(fs.files.at("Mondrel.cfg"), "new");
    EXPECT_EQ(fs.copies, 0);
    EXPECT_TRUE(sink.shown.empty());
}

TEST(LocateConfigFile, OldFileIsCopiedOnceWithTheUpgradeMessage)
{
    FakeFiles fs;
    fs.files = {{"Brisko.cfg", "old"}};
    RecordingSink sink;
    EXPECT_EQ(locateConfigFile(fs, sink), ConfigLocation::Upgraded);
    EXPECT_EQ(fs.files.at("Mondrel.cfg"), "old");
    EXPECT_EQ(fs.files.at("Brisko.cfg"), "old");  // left in place
    EXPECT_EQ(sink.shown,
              (Shown{{"Upgrade Complete",
                      "Brisko.cfg File Has Been Copied to Mondrel.cfg for Use with Mondrel.  All "
                      "Future Configuration Must Be Done In Mondrel.cfg"}}));
    // The next start finds the copy.
    EXPECT_EQ(locateConfigFile(fs, sink), ConfigLocation::Present);
    EXPECT_EQ(sink.shown.size(), 1u);
}

TEST(LocateConfigFile, NeitherFileOrAFailedCopy)
{
    FakeFiles fs;
    RecordingSink sink;
    EXPECT_EQ(locateConfigFile(fs, sink), ConfigLocation::Missing);
    EXPECT_EQ(sink.shown,
              (Shown{{"Missing Config", "Mondrel.cfg File Is Missing - Program will Terminate"}}));

    FakeFiles readOnly;
    readOnly.files = {{"Brisko.cfg", "old"}};
    readOnly.copyWorks = false;
    RecordingSink quiet;
    EXPECT_EQ(locateConfigFile(readOnly, quiet), ConfigLocation::CopyFailed);
    EXPECT_TRUE(quiet.shown.empty());
}

}  // namespace
}  // namespace station
