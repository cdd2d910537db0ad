#include "cli.h"

#include "common/decimal_number.h"
#include "common/whole_number.h"

#include <cmath>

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

enum class Kind {
    Help,    // this command's help
    Flag,    // no value
    Text,    // any value
    Model,   // OF, BMS2 or AF
    Number,  // a finite number above 0 and at most `max`
    Whole,   // a whole number from `min` to `max`
};

// What a parsed value is, by its row's kind.
struct Value {
    std::string_view text;
    double number = 0;
    std::uint64_t whole = 0;
    fd::MemoryModel model = fd::MemoryModel::OF;
};

// One option of one or more commands. An option whose meaning or help differs between commands
// has one row per meaning. Rows are in the order each command's help lists them.
struct OptionSpec {
    std::string_view name;
    std::string_view valueName;  // shown after the name in the help; empty for Flag and Help
    unsigned commands;           // bit(Command) of every command it applies to
    Kind kind;
    double min, max;             // Number: at most max; Whole: min to max
    std::string_view help;
    void (*apply)(Options&, const Value&);
};

constexpr double kMaxWhole = 18446744073709551615.0;

constexpr OptionSpec kOptions[] = {
    {"--out", "FILE", bit(C::Record), Kind::Text, 0, 0, "the recording to write",
     [](Options& o, const Value& v) { o.out = std::string(v.text); }},
    {"--speed", "X", bit(C::Replay), Kind::Number, 0, 1000, "play X times as fast (default 1)",
     [](Options& o, const Value& v) { o.speed = v.number; }},
    {"--loop", "", bit(C::Replay), Kind::Flag, 0, 0, "start again after the last frame",
     [](Options& o, const Value&) { o.loop = true; }},
    {"--watch", "", bit(C::Dump), Kind::Flag, 0, 0, "print again at --rate until stopped",
     [](Options& o, const Value&) { o.watch = true; }},
    {"--once", "", bit(C::Set), Kind::Flag, 0, 0, "write and exit at once",
     [](Options& o, const Value&) { o.once = true; }},
    {"--rate", "HZ", bit(C::Fly) | bit(C::Record), Kind::Number, 0, kMaxRate,
     "frames per second (default 50, at most 1000)", [](Options& o, const Value& v) { o.rate = v.number; }},
    {"--rate", "HZ", bit(C::Dump), Kind::Number, 0, kMaxRate, "prints per second with --watch (default 2)",
     [](Options& o, const Value& v) { o.rate = v.number; }},
    {"--duration", "S", bit(C::Fly) | bit(C::Record) | bit(C::Replay), Kind::Number, 0, 1e9,
     "stop after S seconds", [](Options& o, const Value& v) { o.duration = v.number; }},
    {"--duration", "S", bit(C::Dump), Kind::Number, 0, 1e9, "stop watching after S seconds",
     [](Options& o, const Value& v) { o.duration = v.number; }},
    {"--frames", "N", bit(C::Fly) | bit(C::Record) | bit(C::Replay), Kind::Whole, 1, kMaxWhole,
     "stop after N frames", [](Options& o, const Value& v) { o.frames = v.whole; }},
    {"--frames", "N", bit(C::Dump), Kind::Whole, 1, kMaxWhole, "stop watching after N prints",
     [](Options& o, const Value& v) { o.frames = v.whole; }},
    {"--loop", "", bit(C::Fly), Kind::Flag, 0, 0, "start the flight again when it ends",
     [](Options& o, const Value&) { o.loop = true; }},
    {"--seed", "N", bit(C::Fly), Kind::Whole, 0, 4294967295.0, "the flight's parameters (default 1)",
     [](Options& o, const Value& v) { o.seed = static_cast<std::uint32_t>(v.whole); }},
    {"--keep", "", bit(C::Set) | bit(C::Fly) | bit(C::Replay), Kind::Flag, 0, 0,
     "leave the area in place on exit", [](Options& o, const Value&) { o.keep = true; }},
    {"--model", "OF|BMS2|AF", kEveryCommand, Kind::Model, 0, 0, "memory model of the area's layout (default OF)",
     [](Options& o, const Value& v) {
         o.model = v.model;
         o.modelGiven = true;
     }},
    {"--area", "NAME", kEveryCommand, Kind::Text, 0, 0,
     "shared-memory area name (default FalconSharedMemoryArea)",
     [](Options& o, const Value& v) { o.area = std::string(v.text); }},
    {"--help", "", kEveryCommand, Kind::Help, 0, 0, "this text", [](Options& o, const Value&) { o.help = true; }},
};

bool named(const OptionSpec& spec, std::string_view a) { return a == spec.name || (spec.kind == Kind::Help && a == "-h"); }

std::string wholeRange(const OptionSpec& spec)
{
    const auto min = static_cast<std::uint64_t>(spec.min);
    if (spec.max >= kMaxWhole) return "a whole number above " + std::to_string(min - 1);
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(static_cast<std::uint64_t>(spec.max));
}

// The value of `spec` in `text`, or nullopt with `error` set.
std::optional<Value> parseValue(const OptionSpec& spec, std::string_view text, std::string& error)
{
    Value v;
    v.text = text;
    const std::string quoted = "\"" + std::string(text) + "\"";
    switch (spec.kind) {
    case Kind::Help:
    case Kind::Flag:
    case Kind::Text:
        return v;
    case Kind::Model: {
        const auto m = fd::modelFromCode(text);
        if (!m) {
            error = "unknown model " + quoted + " (OF, BMS2 or AF)";
            return std::nullopt;
        }
        v.model = *m;
        return v;
    }
    case Kind::Number: {
        const auto d = common::parseDecimalNumber<double>(text);
        if (!d || *d <= 0 || *d > spec.max) {
            error = std::string(spec.name) + " must be a number above 0 and at most " +
                    std::to_string(static_cast<long long>(spec.max)) + ", not " + quoted;
            return std::nullopt;
        }
        v.number = *d;
        return v;
    }
    case Kind::Whole: {
        const auto n = common::parseWholeNumber<std::uint64_t>(text);
        if (!n || static_cast<double>(*n) < spec.min || (spec.max < kMaxWhole && static_cast<double>(*n) > spec.max)) {
            error = std::string(spec.name) + " must be " + wholeRange(spec) + ", not " + quoted;
            return std::nullopt;
        }
        v.whole = *n;
        return v;
    }
    }
    return std::nullopt;
}

constexpr bool takesValue(Kind k) { return k != Kind::Flag && k != Kind::Help; }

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
        error = "unknown command \"" + std::string(args[0]) + "\" (try f4sim --help)";
        return std::nullopt;
    }
    const Command cmd = o.command;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        const OptionSpec* spec = nullptr;
        bool someCommandTakesIt = false;
        for (const OptionSpec& row : kOptions) {
            if (!named(row, a)) continue;
            someCommandTakesIt = true;
            if (row.commands & bit(cmd)) spec = &row;
        }
        if (spec) {
            std::string_view text;
            if (takesValue(spec->kind)) {
                if (i + 1 >= args.size()) {
                    error = "option " + std::string(a) + " needs a value";
                    return std::nullopt;
                }
                text = args[++i];
            }
            const std::optional<Value> v = parseValue(*spec, text, error);
            if (!v) return std::nullopt;
            spec->apply(o, *v);
            if (spec->kind == Kind::Help) return o;
        } else if (someCommandTakesIt) {
            error = "option " + std::string(a) + " does not apply to " + std::string(args[0]);
            return std::nullopt;
        } else if (a.starts_with("-") && !(cmd == C::Set && a.find('=') != std::string_view::npos)) {
            error = "unknown option " + std::string(a) + " for " + std::string(args[0]);
            return std::nullopt;
        } else if (cmd == C::Set) {
            o.assignments.emplace_back(a);
        } else if (cmd == C::Replay && o.file.empty()) {
            o.file = std::string(a);
        } else {
            error = "unexpected argument \"" + std::string(a) + "\" for " + std::string(args[0]);
            return std::nullopt;
        }
    }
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
    for (const OptionSpec& o : kOptions)
        if (o.commands & bit(command))
            t += helpLine(o.valueName.empty() ? std::string(o.name) : std::string(o.name) + ' ' + std::string(o.valueName),
                          o.help);
    return t;
}

std::string_view commandWord(Command command) { return commandInfo(command).word; }

std::vector<OptionUse> optionUses()
{
    std::vector<OptionUse> uses;
    for (const OptionSpec& o : kOptions)
        for (const CommandInfo& c : kCommands)
            if (o.commands & bit(c.command))
                uses.push_back({std::string(o.name), c.command, takesValue(o.kind), std::string(o.help)});
    return uses;
}

}  // namespace sim
