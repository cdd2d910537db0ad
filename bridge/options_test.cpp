#include "bridge/options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

using bridge::parseCommandLine;

TEST(BridgeOptions, Defaults)
{
    const auto p = parseCommandLine({});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.interval, 10);
    EXPECT_EQ(p.options.source, "FalconSharedMemoryArea");
    EXPECT_FALSE(p.options.model);
    EXPECT_EQ(p.options.target, "Z:\\dev\\shm\\FalconSharedMemoryArea");
    EXPECT_FALSE(p.options.help);
    EXPECT_FALSE(p.options.version);
}

TEST(BridgeOptions, EveryOptionInBothSpellings)
{
    for (const auto& args : std::initializer_list<std::vector<std::string>>{
             {"--interval", "500", "--source", "Local\\F4", "--model", "BMS2", "--target", "C:\\f4\\area"},
             {"--interval=500", "--source=Local\\F4", "--model=BMS2", "--target=C:\\f4\\area"}}) {
        const auto p = parseCommandLine(args);
        ASSERT_EQ(p.error, "") << args[0];
        EXPECT_EQ(p.options.interval, 500);
        EXPECT_EQ(p.options.source, "Local\\F4");
        EXPECT_EQ(p.options.model, fd::MemoryModel::BMS2);
        EXPECT_EQ(p.options.target, "C:\\f4\\area");
    }
    EXPECT_EQ(parseCommandLine({"--interval", "1"}).options.interval, 1);
    EXPECT_EQ(parseCommandLine({"--model", "AF"}).options.model, fd::MemoryModel::AF);
    EXPECT_TRUE(parseCommandLine({"--help"}).options.help);
    EXPECT_TRUE(parseCommandLine({"-h"}).options.help);
    EXPECT_TRUE(parseCommandLine({"--version"}).options.version);
}

TEST(BridgeOptions, TargetFollowsTheSourceAndLinuxPathsGoThroughZ)
{
    EXPECT_EQ(parseCommandLine({"--source", "Other"}).options.target, "Z:\\dev\\shm\\Other");
    EXPECT_EQ(parseCommandLine({"--source", "Global\\Other"}).options.target, "Z:\\dev\\shm\\Other");
    // A later --source does not move a target given before it.
    EXPECT_EQ(parseCommandLine({"--target", "D:\\x", "--source", "Other"}).options.target, "D:\\x");
    EXPECT_EQ(parseCommandLine({"--target", "/dev/shm/Mine"}).options.target, "Z:\\dev\\shm\\Mine");
    EXPECT_EQ(bridge::windowsPath("/"), "Z:\\");
    EXPECT_EQ(bridge::windowsPath("relative/name"), "relative/name");
    EXPECT_EQ(bridge::windowsPath("Z:\\dev\\shm\\A"), "Z:\\dev\\shm\\A");
}

TEST(BridgeOptions, SourceNames)
{
    for (const char* good : {"FalconSharedMemoryArea", "Local\\Falcon", "Global\\Falcon", "a b", "x/y"})
        EXPECT_TRUE(bridge::isValidSourceName(good)) << good;
    for (std::string_view bad : {std::string_view(""), std::string_view("Session\\x"), std::string_view("Local\\"),
                                 std::string_view("Local\\a\\b"), std::string_view("\\x"),
                                 std::string_view("a\0b", 3)})
        EXPECT_FALSE(bridge::isValidSourceName(bad)) << bad;
    EXPECT_TRUE(bridge::isValidSourceName(std::string(200, 'a')));
    EXPECT_FALSE(bridge::isValidSourceName(std::string(201, 'a')));
}

TEST(BridgeOptions, BadCommandLinesSayWhatIsWrongInOneLine)
{
    for (auto [args, error] : std::initializer_list<std::pair<std::vector<std::string>, const char*>>{
             {{"--interval", "0"}, "--interval: \"0\" is not a whole number of ms from 1 to 500"},
             {{"--interval", "501"}, "--interval: \"501\" is not a whole number of ms from 1 to 500"},
             {{"--interval", "10ms"}, "--interval: \"10ms\" is not a whole number of ms from 1 to 500"},
             {{"--interval", "-5"}, "--interval: \"-5\" is not a whole number of ms from 1 to 500"},
             {{"--interval="}, "--interval: \"\" is not a whole number of ms from 1 to 500"},
             {{"--interval"}, "--interval needs a value"},
             {{"--model", "of"}, "--model: \"of\" is not one of OF, BMS2, AF"},
             {{"--model", "BMS4"}, "--model: \"BMS4\" is not one of OF, BMS2, AF"},
             {{"--source", ""}, "--source: \"\" is not a valid mapping name"},
             {{"--source", "Session\\1\\X"}, "--source: \"Session\\1\\X\" is not a valid mapping name"},
             {{"--target", ""}, "--target needs a path"},
             {{"--target"}, "--target needs a value"},
             {{"--help=yes"}, "--help takes no value"},
             {{"--version=1"}, "--version takes no value"},
             {{"--listen"}, "unknown option \"--listen\" (see --help)"},
             {{"stray"}, "unknown option \"stray\" (see --help)"}}) {
        const std::string e = parseCommandLine(args).error;
        EXPECT_EQ(e, error);
        EXPECT_EQ(e.find('\n'), std::string::npos);
    }
}

TEST(BridgeOptions, HelpNamesEveryOption)
{
    const std::string help = bridge::usageText();
    for (const char* option : {"--interval MS", "--source NAME", "--model CODE", "--target PATH", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
