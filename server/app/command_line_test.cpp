#include "server/app/command_line.h"

#include <gtest/gtest.h>

namespace {

using server::parseCommandLine;

TEST(CommandLine, GoodValuesPresetTheRun)
{
    const auto r = parseCommandLine({"--listen", "--port", "1001abc", "--model=BMS2", "--interval", "1",
                                     "--area", "Private_1", "--bind", "127.0.0.1", "--headless"});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.options.listen);
    EXPECT_EQ(r.options.portText, "1001abc");
    EXPECT_EQ(r.options.model, fd::MemoryModel::BMS2);
    EXPECT_EQ(r.options.interval, 1);
    EXPECT_EQ(r.options.area, "Private_1");
    EXPECT_EQ(r.options.bind, "127.0.0.1");
    EXPECT_TRUE(r.options.headless);

    const auto d = parseCommandLine({});
    EXPECT_EQ(d.error, "");
    EXPECT_FALSE(d.options.listen);
    EXPECT_EQ(d.options.portText, "1001");
    EXPECT_EQ(d.options.model, fd::MemoryModel::OF);
    EXPECT_EQ(d.options.interval, 250);
    EXPECT_EQ(d.options.area, "FalconSharedMemoryArea");
    EXPECT_EQ(d.options.bind, "");
}

TEST(CommandLine, BadValuesGiveOneClearLine)
{
    struct Case { std::vector<std::string> args; const char* error; };
    for (const Case& c : {
             Case{{"--interval", "0"}, "--interval: \"0\" is not a whole number of ms from 1 to 500"},
             Case{{"--interval", "501"}, "--interval: \"501\" is not a whole number of ms from 1 to 500"},
             Case{{"--interval", "25ms"}, "--interval: \"25ms\" is not a whole number of ms from 1 to 500"},
             Case{{"--model", "bms2"}, "--model: \"bms2\" is not one of OF, BMS2, AF"},
             Case{{"--port", "70000"}, "--port: \"70000\" does not give a port from 0 to 65535"},
             Case{{"--port", "abc"}, "--port: \"abc\" does not give a port from 0 to 65535"},
             Case{{"--port", ""}, "--port: \"\" does not give a port from 0 to 65535"},
             Case{{"--port", " 80"}, "--port: \" 80\" does not give a port from 0 to 65535"},
             Case{{"--area", "a/b"}, "--area: \"a/b\" is not a valid area name"},
             Case{{"--port"}, "--port needs a value"},
             Case{{"--listen=yes"}, "--listen takes no value"},
             Case{{"--frob"}, "unknown option \"--frob\" (see --help)"},
         }) {
        const auto r = parseCommandLine(c.args);
        EXPECT_EQ(r.error, c.error) << c.args[0];
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
}

}  // namespace
