#include "cli.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::optional<sim::Options> parse(std::vector<std::string_view> args, std::string& error)
{
    return sim::parseCommandLine(args, error);
}

TEST(CommandLine, OptionsFollowTheCommandWord)
{
    std::string error;
    auto o = parse({"set", "--model", "BMS2", "--area", "test", "KIAS=250", "--once", "DEDLines[1]=--x"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->command, sim::Command::Set);
    EXPECT_EQ(o->model, fd::MemoryModel::BMS2);
    EXPECT_EQ(o->area, "test");
    EXPECT_TRUE(o->once);
    EXPECT_EQ(o->assignments, (std::vector<std::string>{"KIAS=250", "DEDLines[1]=--x"}));

    o = parse({"fly"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->model, fd::MemoryModel::OF);
    EXPECT_EQ(o->area, "FalconSharedMemoryArea");
    EXPECT_EQ(o->rate, 50);
    EXPECT_EQ(o->seed, 1u);

    o = parse({"replay", "f.rec", "--speed", "2.5", "--loop"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->file, "f.rec");
    EXPECT_EQ(o->speed, 2.5);
    EXPECT_FALSE(o->modelGiven);

    o = parse({"dump", "--help"}, error);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->help);
    EXPECT_EQ(o->command, sim::Command::Dump);
    EXPECT_EQ(parse({}, error)->command, sim::Command::Help);
}

TEST(CommandLine, BadArgumentsAreNamed)
{
    struct Case {
        std::vector<std::string_view> args;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"takeoff"}, "unknown command \"takeoff\""},
        {{"--model", "OF", "fly"}, "unknown command \"--model\""},
        {{"fly", "--model", "F16"}, "unknown model \"F16\""},
        {{"fly", "--model"}, "option --model needs a value"},
        {{"fly", "--rate", "0"}, "--rate must be a number above 0"},
        {{"fly", "--rate", "2000"}, "at most 1000"},
        {{"fly", "--rate", "fast"}, "--rate must be a number"},
        {{"fly", "--frames", "0"}, "--frames must be a whole number above 0"},
        {{"fly", "--seed", "-1"}, "--seed must be a whole number"},
        {{"fly", "--duration", "nan"}, "--duration must be a number"},
        {{"fly", "--bogus"}, "unknown option --bogus"},
        {{"fly", "extra"}, "unexpected argument \"extra\""},
        {{"dump", "--keep"}, "option --keep does not apply to dump"},
        {{"set", "--loop"}, "option --loop does not apply to set"},
        {{"record"}, "record needs --out FILE"},
        {{"replay"}, "replay needs a recording FILE"},
        {{"replay", "a", "b"}, "unexpected argument \"b\""},
        {{"replay", "a", "--speed", "-2"}, "--speed must be a number above 0"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.args, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// f4sim takes values only as the next argument, and --help takes nothing after it.
TEST(CommandLine, WholeErrorLinesAndTheSeparateValueForm)
{
    const struct {
        std::vector<std::string_view> args;
        std::string error;
    } refused[] = {
        {{"fly", "--rate"}, "option --rate needs a value"},
        {{"fly", "--rate=5"}, "unknown option --rate=5 for fly"},
        {{"fly", "-x"}, "unknown option -x for fly"},
        {{"dump", "stray"}, "unexpected argument \"stray\" for dump"},
        {{"fly", "--seed", "4294967296"}, "--seed must be a whole number from 0 to 4294967295, not \"4294967296\""},
        {{"dump", "--frames", "0"}, "--frames must be a whole number above 0, not \"0\""},
        {{"replay", "f", "--speed", "1001"}, "--speed must be a number above 0 and at most 1000, not \"1001\""},
        {{"fly", "--model", "XX"}, "unknown model \"XX\" (OF, BMS2 or AF)"},
        {{"bogus"}, "unknown command \"bogus\" (try f4sim --help)"},
        {{"record", "--help=1"}, "unknown option --help=1 for record"},
    };
    for (const auto& c : refused) {
        std::string error;
        EXPECT_FALSE(parse(c.args, error));
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    auto o = parse({"set", "--keep=1", "--once"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_FALSE(o->keep);
    EXPECT_EQ(o->assignments, (std::vector<std::string>{"--keep=1"}));
    o = parse({"record", "-h", "--bogus"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->help) << "no --out needed, and what follows is not read";
}

// The option table drives both the parser and the help: every option a command takes is accepted by
// it and listed in its help, and refused by every other command.
TEST(CommandLine, OptionTableDrivesParsingAndHelp)
{
    const sim::Command commands[] = {sim::Command::Set, sim::Command::Fly, sim::Command::Record,
                                     sim::Command::Replay, sim::Command::Dump};
    const std::vector<sim::OptionUse> uses = sim::optionUses();
    std::set<std::pair<std::string, sim::Command>> allowed;
    for (const sim::OptionUse& u : uses) allowed.insert({u.name, u.command});
    ASSERT_GT(uses.size(), 30u);

    for (const sim::OptionUse& u : uses) {
        const std::string word(sim::commandWord(u.command));
        SCOPED_TRACE(word + " " + u.name);
        EXPECT_NE(sim::helpText(u.command).find("  " + u.name), std::string::npos);
        EXPECT_NE(sim::helpText(u.command).find(u.help + "\n"), std::string::npos);
        std::vector<std::string> args = {word};
        if (u.command == sim::Command::Replay) args.push_back("f.rec");
        if (u.command == sim::Command::Record && u.name != "--out") args.insert(args.end(), {"--out", "f.rec"});
        args.push_back(u.name);
        if (u.takesValue) args.push_back(u.name == "--model" ? "AF" : "2");
        std::string error;
        const auto o = parse(std::vector<std::string_view>(args.begin(), args.end()), error);
        EXPECT_TRUE(o) << error;
    }
    for (const sim::OptionUse& u : uses)
        for (const sim::Command c : commands) {
            if (allowed.count({u.name, c})) continue;
            const std::string word(sim::commandWord(c));
            std::string error;
            EXPECT_FALSE(parse({word, u.name, "2"}, error)) << word << " " << u.name;
            EXPECT_EQ(error, "option " + u.name + " does not apply to " + word);
            EXPECT_EQ(sim::helpText(c).find("  " + u.name + " "), std::string::npos) << word << " " << u.name;
        }
}

}  // namespace
