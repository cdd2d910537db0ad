#include "common/option_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Reads `args` as a program with the switch --on and the option --port would, and writes down what
// it saw: "on", "port=V", "other:ARG".
std::string readAll(const std::vector<std::string>& args, std::string& error)
{
    common::OptionReader read(args);
    std::string seen;
    while (read.next()) {
        bool on = false;
        if (read.name() == "--on") {
            read.flag(on);
            if (on) seen += "on ";
        } else if (read.name() == "--port") {
            if (const auto v = read.value()) seen += "port=" + *v + " ";
        } else {
            seen += "other:" + read.argument() + " ";
        }
    }
    error = read.error();
    return seen;
}

TEST(OptionReader, ValuesInlineOrNextSwitchesAndTheTwoErrors)
{
    const struct {
        std::vector<std::string> args;
        std::string seen, error;
    } cases[] = {
        {{"--port", "5", "--on"}, "port=5 on ", ""},
        {{"--port=5", "--port="}, "port=5 port= ", ""},
        {{"--port", "--on"}, "port=--on ", ""},  // the next argument is the value, whatever it is
        {{"--on", "--port"}, "on ", "--port needs a value"},
        {{"--on=yes", "--port", "1"}, "on ", "--on takes no value"},  // the first error ends it
        {{"-x=1", "plain", "--a=b=c"}, "other:-x=1 other:plain other:--a=b=c ", ""},
        {{}, "", ""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(readAll(c.args, error), c.seen);
        EXPECT_EQ(error, c.error);
    }
}

TEST(OptionReader, NameDropsTheInlineValue)
{
    const std::vector<std::string> args = {"--port=1001", "--a=b=c"};
    common::OptionReader read(args);
    ASSERT_TRUE(read.next());
    EXPECT_EQ(read.name(), "--port");
    EXPECT_EQ(read.argument(), "--port=1001");
    ASSERT_TRUE(read.next());
    EXPECT_EQ(read.name(), "--a");
    EXPECT_EQ(read.value(), "b=c");
    EXPECT_FALSE(read.next());
}

TEST(OptionReader, NamedValuesAndValuesThatMayBeLeftOut)
{
    {
        const std::vector<std::string> args = {"--poll"};
        common::OptionReader read(args);
        ASSERT_TRUE(read.next());
        EXPECT_EQ(read.value("MS"), std::nullopt);
        EXPECT_EQ(read.error(), "--poll needs a value (MS)");
        EXPECT_FALSE(read.next()) << "the error ends the reading";
    }
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> file;
        std::string after;  // the argument read next, if any
    } cases[] = {
        {{"--check", "a.cfg", "--json"}, "a.cfg", "--json"},
        {{"--check", "--json"}, std::nullopt, "--json"},
        {{"--check=b.cfg", "c"}, "b.cfg", "c"},
        {{"--check=", "c"}, "", "c"},
        {{"--check", ""}, "", ""},
        {{"--check"}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        common::OptionReader read(c.args);
        ASSERT_TRUE(read.next());
        EXPECT_EQ(read.optionalValue(), c.file);
        EXPECT_EQ(read.next() ? read.argument() : std::string(), c.after);
        EXPECT_EQ(read.error(), "");
    }
}

}  // namespace
