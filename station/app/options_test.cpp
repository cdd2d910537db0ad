#include "station/app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace station {
namespace {

TEST(MondrelOptions, GoodCommandLinesPresetTheRun)
{
    const ParsedOptions p = parseOptions({"--headless", "--config", "my.cfg", "--devices=PhidgetLED@101",
                                          "--device-events", "1:detach:101", "--device-log", "d.log", "--panel",
                                          "--poll", "250", "--duration", "0.5", "--open-epic", "--grid-dump", "g.json",
                                          "--switches", "--summary"});
    ASSERT_EQ(p.error, "");
    const MondrelOptions& o = p.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.config, "my.cfg");
    EXPECT_EQ(o.devices, "PhidgetLED@101");
    EXPECT_EQ(o.deviceEvents, "1:detach:101");
    EXPECT_EQ(o.deviceLog, "d.log");
    EXPECT_TRUE(o.panel);
    EXPECT_EQ(o.poll, 250);
    EXPECT_EQ(o.duration, 0.5);
    EXPECT_TRUE(o.openEpic);
    EXPECT_EQ(o.gridDump, "g.json");
    EXPECT_TRUE(o.switches);
    EXPECT_TRUE(o.summary);
    EXPECT_FALSE(o.checkConfig);

    const ParsedOptions none = parseOptions({});
    EXPECT_EQ(none.error, "");
    EXPECT_FALSE(none.options.config);
    EXPECT_FALSE(none.options.poll);
    EXPECT_FALSE(none.options.duration);

    const ParsedOptions check = parseOptions({"--json", "--check-config", "a.cfg"});
    EXPECT_EQ(check.error, "");
    EXPECT_TRUE(check.options.checkConfig);
    EXPECT_EQ(check.options.checkFile, "a.cfg");
    const ParsedOptions checkDefault = parseOptions({"--check-config", "--json"});
    EXPECT_EQ(checkDefault.error, "");
    EXPECT_FALSE(checkDefault.options.checkFile);
    EXPECT_TRUE(parseOptions({"-h"}).options.help);
    EXPECT_EQ(parseOptions({"--poll", "1"}).options.poll, 1);
    EXPECT_EQ(none.options.reconnect, 0) << "no reconnect unless asked";
    EXPECT_EQ(parseOptions({"--reconnect", "5"}).options.reconnect, 5);
    EXPECT_EQ(parseOptions({"--reconnect=86400"}).options.reconnect, 86400);
}

TEST(MondrelOptions, BadCommandLinesGiveOneLine)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--poll", "0"}, "--poll: \"0\""},
        {{"--poll", "251"}, "--poll: \"251\""},
        {{"--poll", "10ms"}, "--poll: \"10ms\""},
        {{"--poll"}, "--poll needs a value (MS)"},
        {{"--reconnect", "0"}, "--reconnect: \"0\""},
        {{"--reconnect", "86401"}, "--reconnect: \"86401\""},
        {{"--reconnect", "1.5"}, "--reconnect: \"1.5\""},
        {{"--reconnect"}, "--reconnect needs a value (SECONDS)"},
        {{"--duration", "0"}, "--duration: \"0\""},
        {{"--duration", "-1"}, "--duration: \"-1\""},
        {{"--duration", "nan"}, "--duration: \"nan\""},
        {{"--duration", "1e9"}, "--duration: \"1e9\""},
        {{"--config", ""}, "--config needs a non-empty value"},
        {{"--grid-dump"}, "--grid-dump needs a value (FILE)"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"--check-config", "a.cfg", "b.cfg"}, "unexpected argument \"b.cfg\""},
        {{"--json"}, "--json needs --check-config"},
    };
    for (const auto& [args, start] : cases) {
        const ParsedOptions p = parseOptions(args);
        EXPECT_EQ(p.error.rfind(start, 0), 0u) << args.front() << " -> " << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

TEST(MondrelOptions, HelpShowsEveryOptionOfTheTable)
{
    const std::string usage = usageText();
    for (const OptionSpec& spec : optionTable()) {
        std::string head(spec.name);
        if (!spec.valueName.empty()) head += " " + std::string(spec.valueName);
        EXPECT_NE(usage.find("  " + head), std::string::npos) << head;
        // The last word of each help text made it in too (wrapping lost nothing).
        const std::string_view help = spec.help;
        EXPECT_NE(usage.find(help.substr(help.rfind(' ') + 1)), std::string::npos) << head;
    }
    for (std::size_t at = 0, next; (next = usage.find('\n', at)) != std::string::npos; at = next + 1)
        EXPECT_LE(next - at, 100u) << usage.substr(at, next - at);
}

}  // namespace
}  // namespace station
