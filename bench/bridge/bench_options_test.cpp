#include "bench/bridge/bench_options.h"

#include <gtest/gtest.h>

namespace {

using bridgebench::parseOptions;

TEST(BridgeBenchOptions, ReadsEveryOption)
{
    const auto o = parseOptions({"--interval", "5", "--samples=20", "--seconds", "2.5"});
    EXPECT_FALSE(o.exitCode);
    EXPECT_EQ(o.interval, 5);
    EXPECT_EQ(o.samples, 20);
    EXPECT_DOUBLE_EQ(o.seconds, 2.5);
    const auto d = parseOptions({});
    EXPECT_FALSE(d.exitCode);
    EXPECT_EQ(d.interval, 10);
    EXPECT_EQ(d.samples, 200);
    EXPECT_DOUBLE_EQ(d.seconds, 10);
}

TEST(BridgeBenchOptions, HelpEndsTheRunWithStatusZero)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--samples", "3", "--help"}}) {
        const auto o = parseOptions(args);
        ASSERT_TRUE(o.exitCode) << args.back();
        EXPECT_EQ(*o.exitCode, 0);
        EXPECT_TRUE(o.error.empty());
    }
}

// A lone or odd argument once slipped past the reading and a full run started on the defaults.
TEST(BridgeBenchOptions, BadArgumentsEndTheRunWithStatusTwo)
{
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--samples"}, "--samples needs a value"},
        {{"--interval", "5", "--seconds"}, "--seconds needs a value"},
        {{"--interval", "5", "extra"}, "unknown option \"extra\""},
        {{"--interval", "0"}, "--interval: \"0\" is not a whole number of ms from 1 to 500"},
        {{"--interval", "501"}, "--interval: \"501\" is not a whole number of ms from 1 to 500"},
        {{"--interval", "abc"}, "--interval: \"abc\" is not a whole number of ms from 1 to 500"},
        {{"--samples", "0"}, "--samples: \"0\" is not a whole number from 1"},
        {{"--samples", "2x"}, "--samples: \"2x\" is not a whole number from 1"},
        {{"--seconds", "0"}, "--seconds: \"0\" is not a number above 0"},
        {{"--seconds", "nan"}, "--seconds: \"nan\" is not a number above 0"},
    };
    for (const auto& c : cases) {
        const auto o = parseOptions(c.args);
        ASSERT_TRUE(o.exitCode) << c.error;
        EXPECT_EQ(*o.exitCode, 2) << c.error;
        EXPECT_EQ(o.error, c.error);
    }
}

}  // namespace
