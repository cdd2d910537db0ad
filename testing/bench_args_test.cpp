#include "testing/bench_args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace suitetest {
namespace {

TEST(BenchArgs, CountsInTheirPlacesAndTheHelpAnywhere)
{
    constexpr const char* kUsage = "usage\n";
    const struct Case {
        std::vector<std::string> args;
        std::optional<int> exitCode;
        std::vector<int> counts;  // without an exit code
        const char* out;
        const char* err;
    } cases[] = {
        {{}, std::nullopt, {300, 30}, "", ""},
        {{"5"}, std::nullopt, {5, 30}, "", ""},
        {{"1", "6"}, std::nullopt, {1, 6}, "", ""},
        {{"--help"}, 0, {}, kUsage, ""},
        {{"12", "-h"}, 0, {}, kUsage, ""},
        {{"x", "--help"}, 0, {}, kUsage, ""},  // a help after a bad count still wins
        {{"5", "6", "7"}, 2, {}, "", kUsage},   // one count too many
        {{"0"}, 2, {}, "", kUsage},             // under its least value
        {{"x"}, 2, {}, "", kUsage},
        {{""}, 2, {}, "", kUsage},
        {{"--help=x"}, 2, {}, "", kUsage},  // no option takes a value: a count that is no number
        {{"--count"}, 2, {}, "", kUsage},
    };
    for (const Case& c : cases) {
        std::vector<std::string> line{"bench"};
        line.insert(line.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& a : line) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const BenchArgs got = benchArgs(static_cast<int>(argv.size()), argv.data(), kUsage, {{300, 1}, {30, 1}});
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string shown = line.size() > 1 ? line[1] : "(none)";
        EXPECT_EQ(got.exitCode, c.exitCode) << shown;
        if (!c.exitCode) {
            EXPECT_EQ(got.counts, c.counts) << shown;
        }
        EXPECT_EQ(out, c.out) << shown;
        EXPECT_EQ(err, c.err) << shown;
    }
}

}  // namespace
}  // namespace suitetest
