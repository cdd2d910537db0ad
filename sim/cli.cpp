#include "cli.h"

#include "common/decimal_number.h"
#include "common/option_reader.h"
#include "common/whole_number.h"

#include <cmath>
#include <limits>

namespace sim {

namespace {

using C = Command;

constexpr unsigned bit(Command c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned kEveryCommand = bit(C::Set) | bit(C::Fly) | bit(C::Record) | bit(C::Replay) | bit(C::Dump);

struct CommandInfo {
    Command command;
    std::string_view word;
    std::string_view synopsis;  // in the program's list of commands
    std::string_view summary;
    std::string_view usage;     // the command's own help, before its options
};
constexpr CommandInfo kCommands[] = {
    {C::Set, "set", "set NAME=VALUE ...", "write fixed values and hold the area",
     "Usage: f4sim set [OPTIONS] NAME=VALUE ...\n"
     "Creates the area, writes the given fields (all others 0) and holds the area until\n"
     "SIGINT, SIGTERM or SIGHUP, then removes it.\n"
     "  KIAS=250.5  LightBits=0x80000000  Bearing[3]=1.5  Bearing=[1, 2.5]\n"
     "  DEDLines=\"text\"     up to 130 bytes, C escapes (\\n, \\x01, \\001, ...), NUL-padded\n"
     "  DEDLines[2]=text    one 26-byte line, lines 0 to 4\n"},
    {C::Fly, "fly", "fly", "write a synthetic flight",
     "Usage: f4sim fly [OPTIONS]\n"
     "Writes a synthetic flight of 240 s (start-up, taxi, take-off, climb, RWR engagement,\n"
     "descent, approach over the marker beacons, landing, shut-down). Values depend only on\n"
     "the frame number, the rate and the seed. Ends after one flight unless --loop.\n"},
    {C::Record, "record", "record --out FILE", "record an existing area to a file",
     "Usage: f4sim record --out FILE [OPTIONS]\n"
     "Reads an existing area at a fixed rate and writes timestamped frames to FILE until\n"
     "SIGINT, SIGTERM or SIGHUP (or --duration, --frames).\n"},
    {C::Replay, "replay", "replay FILE", "write a recording back into an area",
     "Usage: f4sim replay FILE [OPTIONS]\n"
     "Creates the area with the recording's model and writes its frames with the recorded\n"
     "timing. --model, if given, must match the recording.\n"},
    {C::Dump, "dump", "dump", "print every field of an existing area",
     "Usage: f4sim dump [OPTIONS]\n"
     "Opens an existing area read-only and prints every field as NAME=VALUE, decoded with the\n"
     "model's layout: texts as five escaped lines NAME[0] to NAME[4], arrays as lists.\n"},
};

const CommandInfo& commandInfo(Command c)
{
    for (const CommandInfo& info : kCommands)
        if (info.command == c) return info;
    return kCommands[0];
}

using common::OptionReader;
using common::quoted;
using V = common::OptionValue;

// --rate, --speed, --duration: a finite number above 0 and at most `max`.
std::optional<double> positiveNumber(OptionReader& read, const std::string& text, double max)
{
    const auto d = common::parseDecimalNumber<double>(text);
    if (!d || *d <= 0 || *d > max) {
        read.fail(read.name() + " must be a number above 0 and at most " + std::to_string(static_cast<long long>(max)) +
                  ", not " + quoted(text));
        return std::nullopt;
    }
    return d;
}

// --frames, --seed: a whole number from `min` to `max`; the largest 64-bit number leaves it open.
std::optional<std::uint64_t> wholeNumber(OptionReader& read, const std::string& text, std::uint64_t min,
                                         std::uint64_t max = std::numeric_limits<std::uint64_t>::max())
{
    const auto n = common::parseWholeNumber<std::uint64_t>(text);
    if (n && *n >= min && *n <= max) return n;
    const std::string range = max == std::numeric_limits<std::uint64_t>::max()
                                  ? "a whole number above " + std::to_string(min - 1)
                                  : "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    read.fail(read.name() + " must be " + range + ", not " + quoted(text));
    return std::nullopt;
}

template <bool Options::*Field>
constexpr auto on = common::setSwitch<Options, Field>;

void setRate(OptionReader& read, Options& o, const std::string& v)
{
    if (const auto hz = positiveNumber(read, v, kMaxRate)) o.rate = *hz;
}
void setDuration(OptionReader& read, Options& o, const std::string& v)
{
    if (const auto s = positiveNumber(read, v, 1e9)) o.duration = *s;
}
void setFrames(OptionReader& read, Options& o, const std::string& v)
{
    if (const auto n = wholeNumber(read, v, 1)) o.frames = *n;
}

// One option of one or more commands (the scope: bit(Command) of each). An option whose meaning or
// help differs between commands has one row per meaning. Rows are in the order each command's help
// lists them.
constexpr common::OptionRow<Options> kOptions[] = {
    {"--out", V::Required, "FILE", "the recording to write", common::setText<Options, &Options::out>, {},
     bit(C::Record)},
    {"--speed", V::Required, "X", "play X times as fast (default 1)",
     [](OptionReader& read, Options& o, const std::string& v) {
         if (const auto x = positiveNumber(read, v, 1000)) o.speed = *x;
     },
     {}, bit(C::Replay)},
    {"--loop", V::None, "", "start again after the last frame", on<&Options::loop>, {}, bit(C::Replay)},
    {"--watch", V::None, "", "print again at --rate until stopped", on<&Options::watch>, {}, bit(C::Dump)},
    {"--once", V::None, "", "write and exit at once", on<&Options::once>, {}, bit(C::Set)},
    {"--rate", V::Required, "HZ", "frames per second (default 50, at most 1000)", setRate, {},
     bit(C::Fly) | bit(C::Record)},
    {"--rate", V::Required, "HZ", "prints per second with --watch (default 2)", setRate, {}, bit(C::Dump)},
    {"--duration", V::Required, "S", "stop after S seconds", setDuration, {},
     bit(C::Fly) | bit(C::Record) | bit(C::Replay)},
    {"--duration", V::Required, "S", "stop watching after S seconds", setDuration, {}, bit(C::Dump)},
    {"--frames", V::Required, "N", "stop after N frames", setFrames, {}, bit(C::Fly) | bit(C::Record) | bit(C::Replay)},
    {"--frames", V::Required, "N", "stop watching after N prints", setFrames, {}, bit(C::Dump)},
    {"--loop", V::None, "", "start the flight again when it ends", on<&Options::loop>, {}, bit(C::Fly)},
    {"--seed", V::Required, "N", "the flight's parameters (default 1)",
     [](OptionReader& read, Options& o, const std::string& v) {
         if (const auto n = wholeNumber(read, v, 0, std::numeric_limits<std::uint32_t>::max()))
             o.seed = static_cast<std::uint32_t>(*n);
     },
     {}, bit(C::Fly)},
    {"--keep", V::None, "", "leave the area in place on exit", on<&Options::keep>, {},
     bit(C::Set) | bit(C::Fly) | bit(C::Replay)},
    {"--model", V::Required, "OF|BMS2|AF", "memory model of the area's layout (default OF)",
     [](OptionReader& read, Options& o, const std::string& v) {
         const auto m = fd::modelFromCode(v);
         if (!m) return read.fail("unknown model " + quoted(v) + " (OF, BMS2 or AF)");
         o.model = *m;
         o.modelGiven = true;
     },
     {}, kEveryCommand},
    {"--area", V::Required, "NAME", "shared-memory area name (default FalconSharedMemoryArea)",
     common::setText<Options, &Options::area>, {}, kEveryCommand},
    // The command's help: what follows is not read.
    {"--help", V::None, "", "this text",
     [](OptionReader& read, Options& o, const std::string&) {
         o.help = true;
         read.stop();
     },
     "-h", kEveryCommand},
};

// An argument no row of the command names: a NAME=VALUE of set, replay's file, or an error.
void readOther(OptionReader& read, Options& o)
{
    const std::string& a = read.argument();
    const std::string word(commandWord(o.command));
    if (common::findOption(kOptions, a)) read.fail("option " + a + " does not apply to " + word);
    else if (a.starts_with("-") && !(o.command == C::Set && a.find('=') != std::string::npos))
        read.fail("unknown option " + a + " for " + word);
    else if (o.command == C::Set) o.assignments.push_back(a);
    else if (o.command == C::Replay && o.file.empty()) o.file = a;
    else read.fail("unexpected argument " + quoted(a) + " for " + word);
}

// "  NAME VALUE" padded to the help column, then the text.
std::string helpLine(std::string_view left, std::string_view text)
{
    constexpr std::size_t kColumn = 21;
    std::string line = "  " + std::string(left);
    line.append(line.size() < kColumn + 2 ? kColumn + 2 - line.size() : 1, ' ');
    return line + std::string(text) + '\n';
}

}  // namespace

std::optional<Options> parseCommandLine(const std::vector<std::string_view>& args, std::string& error)
{
    Options o;
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") return o;
    bool known = false;
    for (const auto& c : kCommands)
        if (c.word == args[0]) {
            o.command = c.command;
            known = true;
        }
    if (!known) {
        error = "unknown command " + quoted(args[0]) + " (try f4sim --help)";
        return std::nullopt;
    }
    const Command cmd = o.command;
    // Values only as the next argument: set's NAME=VALUE may look like an option.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    OptionReader read(rest, {.inlineValues = false, .lead = "option ", .namesValue = false, .scope = bit(cmd)});
    read.readAll(o, readOther, kOptions);
    if (!read.error().empty()) {
        error = read.error();
        return std::nullopt;
    }
    if (o.help) return o;
    if (cmd == C::Record && o.out.empty()) {
        error = "record needs --out FILE";
        return std::nullopt;
    }
    if (cmd == C::Replay && o.file.empty()) {
        error = "replay needs a recording FILE";
        return std::nullopt;
    }
    if (o.rate == 0)
        o.rate = cmd == C::Dump ? kDefaultWatchRate : cmd == C::Record ? kDefaultRecordRate : kDefaultFlyRate;
    return o;
}

std::string helpText(Command command)
{
    if (command == Command::Help) {
        std::string t = "Usage: f4sim COMMAND [OPTIONS] [ARGUMENTS]\n"
                        "A stand-in for the Falcon 4 simulator: creates, writes, records and replays the\n"
                        "shared-memory area FalconSharedMemoryArea.\n\n"
                        "Commands:\n";
        for (const CommandInfo& c : kCommands) t += helpLine(c.synopsis, c.summary);
        return t + "\nOptions follow the command word; 'f4sim COMMAND --help' describes each command,\n"
                   "'f4sim --version' prints the version.\n"
                   "Exit status: 0 on success, 2 on bad input or when the area or file cannot be used.\n";
    }
    std::string t(commandInfo(command).usage);
    t += "Options:\n";
    for (const auto& o : kOptions)
        if (o.scope & bit(command))
            t += helpLine(o.valueName.empty() ? std::string(o.name) : std::string(o.name) + ' ' + std::string(o.valueName),
                          o.help);
    return t;
}

std::string_view commandWord(Command command) { return commandInfo(command).word; }

std::vector<OptionUse> optionUses()
{
    std::vector<OptionUse> uses;
    for (const auto& o : kOptions)
        for (const CommandInfo& c : kCommands)
            if (o.scope & bit(c.command))
                uses.push_back({std::string(o.name), c.command, o.value != V::None, std::string(o.help)});
    return uses;
}

}  // namespace sim
