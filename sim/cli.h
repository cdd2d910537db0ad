// f4sim's command line: a command word followed by its options and arguments. Parsing is pure;
// the program acts on the result.
#pragma once

#include "flightdata/memory_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class Command { Help, Set, Fly, Record, Replay, Dump };

struct Options {
    Command command = Command::Help;
    bool help = false;                 // --help after a command word: that command's help
    fd::MemoryModel model = fd::MemoryModel::OF;
    bool modelGiven = false;
    std::string area{fd::kAreaName};
    bool keep = false;
    bool once = false;                 // set: write and exit
    bool loop = false;                 // fly, replay
    bool watch = false;                // dump
    double rate = 0;                   // Hz; 0 = the command's default
    std::optional<double> duration;    // seconds
    std::optional<std::uint64_t> frames;
    std::uint32_t seed = 1;
    double speed = 1;
    std::string out;                   // record
    std::string file;                  // replay
    std::vector<std::string> assignments;  // set
};

inline constexpr double kDefaultFlyRate = 50;
inline constexpr double kDefaultRecordRate = 50;
inline constexpr double kDefaultWatchRate = 2;
inline constexpr double kMaxRate = 1000;

// Nullopt with `error` set (one line) for bad arguments.
std::optional<Options> parseCommandLine(const std::vector<std::string_view>& args, std::string& error);

// The help text of the program (Command::Help) or of one command; both come from the tables
// that drive parsing.
std::string helpText(Command command);

// Every (option, command) pair the option table allows, with whether it takes a value and its
// help line's text: for tests that walk the same table as the parser and the help.
struct OptionUse {
    std::string name;
    Command command;
    bool takesValue;
    std::string help;
};
std::vector<OptionUse> optionUses();

// The command word of each command ("set", "fly", ...).
std::string_view commandWord(Command command);

}  // namespace sim
