#include "common/option_reader.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <optional>
#include <string>
#include <vector>

namespace {

// What a reading saw: "on", "port=V", "other:ARG", in order.
struct Seen {
    std::string log;
};

constexpr common::OptionRow<Seen> kRows[] = {
    {"--on", common::OptionValue::None, "", "", [](common::OptionReader&, Seen& s, const std::string&) { s.log += "on "; }},
    {"--port", common::OptionValue::Required, "", "",
     [](common::OptionReader&, Seen& s, const std::string& v) { s.log += "port=" + v + " "; }},
};

// Reads `args` as a program with the switch --on and the option --port would, and writes down what
// it saw.
std::string readAll(const std::vector<std::string>& args, std::string& error)
{
    common::OptionReader read(args);
    Seen seen;
    read.readAll(seen, [](common::OptionReader& r, Seen& s) { s.log += "other:" + r.argument() + " "; }, kRows);
    error = read.error();
    return seen.log;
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
        {{"--on=yes", "--port", "1"}, "", "--on takes no value"},  // refused, not applied; the first error ends it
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

// A program's table: aliases, a value that may be left out, modes, and rows that refuse values.
struct Program {
    unsigned level = 0;
    std::string file = "-";
    bool help = false;
    bool zoom = false;
    std::vector<std::string> others;
};

constexpr unsigned kDraw = 1, kPrint = 2;

constexpr common::OptionRow<Program> kProgram[] = {
    {"--help", common::OptionValue::None, "", "", common::setSwitch<Program, &Program::help>, "-h /?"},
    {"--level", common::OptionValue::Required, "N", "",
     [](common::OptionReader& read, Program& p, const std::string& v) {
         if (const auto n = read.wholeNumber(v, 1u, 9u, "a level from 1 to 9")) p.level = *n;
     }},
    {"--file", common::OptionValue::Optional, "", "", common::setText<Program, &Program::file>},
    {"--zoom", common::OptionValue::None, "", "", common::setSwitch<Program, &Program::zoom>, {}, kDraw},
    {"--stop", common::OptionValue::None, "", "", [](common::OptionReader& read, Program&, const std::string&) { read.stop(); }},
};

// A second table, searched after the first: its --help is never reached.
constexpr common::OptionRow<Program> kMore[] = {
    {"--help", common::OptionValue::None, "", "", [](common::OptionReader& read, Program&, const std::string&) { read.fail("second table"); }},
    {"--bad", common::OptionValue::None, "", "", [](common::OptionReader& read, Program&, const std::string&) { read.refuseUnknown(); }},
};

Program readProgram(const std::vector<std::string>& args, common::OptionForm form, std::string& error)
{
    Program p;
    common::OptionReader read(args, form);
    read.readAll(p, [](common::OptionReader& r, Program& p) { p.others.push_back(r.argument()); }, kProgram, kMore);
    error = read.error();
    return p;
}

TEST(OptionReader, RowsTakeTheirValuesAndTheRestGoesToTheProgram)
{
    const struct {
        std::vector<std::string> args;
        unsigned level;
        std::string file;
        bool help, zoom;
        std::vector<std::string> others;
        std::string error;
    } cases[] = {
        {{"-h", "--level=3", "x"}, 3, "-", true, false, {"x"}, ""},
        {{"/?", "--file", "a.txt", "--file"}, 0, "", true, false, {}, ""},  // left out: ""
        {{"--file", "--zoom"}, 0, "", false, true, {}, ""},                  // an option is not the file
        {{"--level", "0"}, 0, "-", false, false, {}, "--level: \"0\" is not a level from 1 to 9"},
        {{"--level=10", "--help"}, 0, "-", false, false, {}, "--level: \"10\" is not a level from 1 to 9"},
        {{"--level"}, 0, "-", false, false, {}, "--level needs a value (N)"},
        {{"--help=1"}, 0, "-", false, false, {}, "--help takes no value"},
        {{"-h=1", "--stop", "--level", "x"}, 0, "-", false, false, {"-h=1"}, ""},  // stop: the rest unread
        {{"--bad", "y"}, 0, "-", false, false, {}, "unknown option \"--bad\" (see --help)"},
    };
    for (const auto& c : cases) {
        std::string error;
        const Program p = readProgram(c.args, {}, error);
        EXPECT_EQ(error, c.error) << c.args.front();
        EXPECT_EQ(p.level, c.level) << c.args.front();
        EXPECT_EQ(p.file, c.file) << c.args.front();
        EXPECT_EQ(p.help, c.help) << c.args.front();
        EXPECT_EQ(p.zoom, c.zoom) << c.args.front();
        EXPECT_EQ(p.others, c.others) << c.args.front();
    }
}

TEST(OptionReader, FormsWithoutInlineValuesAndWithModes)
{
    std::string error;
    // Without inline values "--level=3" is an argument of its own; the lead and the bare name
    // make f4sim's wording.
    common::OptionForm separate;
    separate.inlineValues = false;
    separate.lead = "option ";
    separate.namesValue = false;
    Program p = readProgram({"--level=3", "--zoom", "--level"}, separate, error);
    EXPECT_EQ(p.others, (std::vector<std::string>{"--level=3"}));
    EXPECT_TRUE(p.zoom);
    EXPECT_EQ(error, "option --level needs a value");

    // A row outside the reading's scope is not there; rows in every scope are.
    common::OptionForm printing;
    printing.scope = kPrint;
    p = readProgram({"--zoom", "--level", "2"}, printing, error);
    EXPECT_FALSE(p.zoom);
    EXPECT_EQ(p.others, (std::vector<std::string>{"--zoom"}));
    EXPECT_EQ(p.level, 2u);
    EXPECT_EQ(error, "");
    EXPECT_NE(common::findOption(kProgram, "--zoom"), nullptr) << "found when no scope is asked for";
    EXPECT_EQ(common::findOption(kProgram, "--zoom", kPrint), nullptr);
    EXPECT_EQ(common::findOption(kProgram, "-h"), &kProgram[0]);
    EXPECT_EQ(common::findOption(kProgram, "-h /?"), nullptr) << "aliases are matched one by one";
    EXPECT_EQ(common::findOption(kProgram, ""), nullptr);
}

}  // namespace
