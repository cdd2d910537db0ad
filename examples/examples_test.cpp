#include "station/core/config_file.h"
#include "station/model/config_files.h"

#include "testing/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace station {
namespace {

std::filesystem::path examplesDir()
{
    return suitetest::sourcePath("examples");
}

std::string load(const std::filesystem::path& file)
{
    const auto bytes = WorkingDirectoryFileSystem().readAll(file.string());
    EXPECT_TRUE(bytes) << file;
    return bytes.value_or("");
}

TEST(Examples, EveryConfigurationLoads)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(examplesDir())) {
        if (entry.path().extension() != ".cfg") continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        const ConfigParseResult r = parseConfigFile(load(entry.path()));
        EXPECT_FALSE(r.error) << "line " << r.error->line << ": " << r.error->reason;
        EXPECT_EQ(r.config.missingRequiredSections(), std::vector<std::string_view>{});
    }
    EXPECT_GE(files, 1);
}

std::set<std::string> keywords(const std::optional<ConfigTable>& table)
{
    std::set<std::string> out;
    if (table)
        for (const auto& row : *table)
            if (!row[2].empty()) out.insert(row[2]);
    return out;
}

// The shipped example is the reference cockpit: every table filled, every keyword used once.
TEST(Examples, ReferenceCockpitUsesEverySectionAndKeyword)
{
    const ConfigParseResult r = parseConfigFile(load(examplesDir() / "Mondrel.cfg"));
    ASSERT_FALSE(r.error);
    const StationConfig& c = r.config;
    for (const ConfigTableId id : {ConfigTableId::PLED64_1, ConfigTableId::PLED64_2, ConfigTableId::P01616_1,
                                   ConfigTableId::PTLED_1, ConfigTableId::PTLED_2, ConfigTableId::PTLCD_1,
                                   ConfigTableId::PTLCD_2, ConfigTableId::GAUGES, ConfigTableId::EPICAnalogs,
                                   ConfigTableId::P4SERVO_1, ConfigTableId::P4SERVO_2}) {
        ASSERT_TRUE(c.table(id)) << tableInfo(id).section;
        EXPECT_GE(c.table(id)->size(), 2u) << tableInfo(id).section;
    }
    EXPECT_EQ(c.values.size(), kConfigValues.size());

    EXPECT_EQ(keywords(c.table(ConfigTableId::GAUGES)),
              (std::set<std::string>{"KIAS", "ALT", "RALT", "CPALT", "ATTITUDE", "VVI", "AOA", "RPM",
                                     "FTIT", "NOZPOS", "OILPRES", "SPEEDBRAKE", "EPUFuel", "FUELFLOW",
                                     "FUELINT", "FUELEXT", "FUELTOT"}));
    EXPECT_EQ(keywords(c.table(ConfigTableId::EPICAnalogs)),
              (std::set<std::string>{"LIGHTBITS", "LIGHTBITS2", "LIGHTBITS3", "RPM", "RPM2", "OILPRESSURE",
                                     "OILPRESSURE2", "CHAFFCOUNT", "FLARECOUNT", "PITCH", "ROLL", "TOTAL",
                                     "INTERNALFUEL", "EXTERNALFUEL", "INTWINGFUEL", "INTRESFUEL", "MACH",
                                     "KIAS", "GS", "NOZZLE", "NOZZZLE2", "FTIT", "FTIT2", "SPEEDBRAKE",
                                     "EPUFUEL", "FUELFLOW", "UFC", "AUX"}));
    auto ledKeywords = keywords(c.table(ConfigTableId::PTLED_1));
    ledKeywords.merge(keywords(c.table(ConfigTableId::PTLED_2)));
    EXPECT_EQ(ledKeywords, (std::set<std::string>{"FUELFLOW", "TOTALIZER", "AUXTCHAN", "UFCTCHAN", "CMDS1",
                                                  "CMDS2"}));
    EXPECT_EQ((*c.table(ConfigTableId::PTLCD_1))[0][2], "PFD");
    EXPECT_EQ((*c.table(ConfigTableId::PTLCD_2))[0][2], "CMDS");

    // Both servo boards drive all four motors, each following a real gauge row.
    const GaugeTable wide = widenGaugeTable(*c.table(ConfigTableId::GAUGES), c.table(ConfigTableId::P4SERVO_1),
                                            c.table(ConfigTableId::P4SERVO_2));
    for (const std::size_t column : {kGaugeP4S1Column, kGaugeP4S2Column}) {
        std::set<std::string> motors;
        for (std::size_t row = 1; row < wide.size(); ++row)
            if (!wide[row][column].empty()) motors.insert(wide[row][column]);
        EXPECT_EQ(motors, (std::set<std::string>{"0", "1", "2", "3"})) << column;
    }
}

// TOTAL and INTERNALFUEL also send to the pigeonholes that the INTRESFUEL and INTWINGFUEL rows
// set, and those registers start at 0: every configuration that uses a derived send sets its
// pigeonhole in an earlier row, so no cycle sends to pigeonhole 0 by accident.
TEST(Examples, DerivedFuelSendsFindTheirPigeonholeAlreadySet)
{
    const std::pair<std::string_view, std::string_view> derived[] = {{"TOTAL", "INTRESFUEL"},
                                                                     {"INTERNALFUEL", "INTWINGFUEL"}};
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(examplesDir())) {
        if (entry.path().extension() != ".cfg") continue;
        SCOPED_TRACE(entry.path().string());
        const ConfigParseResult parsed = parseConfigFile(load(entry.path()));
        const auto& epic = parsed.config.table(ConfigTableId::EPICAnalogs);
        if (!epic) continue;
        auto firstRow = [&](std::string_view keyword) {
            for (std::size_t r = 0; r < epic->size(); ++r) {
                std::string upper = (*epic)[r][2];
                for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                if (upper == keyword) return r;
            }
            return epic->size();
        };
        for (const auto& [sender, setter] : derived) {
            if (firstRow(sender) == epic->size()) continue;
            EXPECT_LT(firstRow(setter), firstRow(sender))
                << sender << " row comes before the " << setter << " row";
            ++checked;
        }
    }
    EXPECT_GE(checked, 2);
}

}  // namespace
}  // namespace station
