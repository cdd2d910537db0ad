#include "cli.h"

#include "common/whole_number.h"

#include <charconv>
#include <cmath>
#include <initializer_list>

namespace sim {

namespace {

struct CommandInfo {
    Command command;
    std::string_view word;
};
constexpr CommandInfo kCommands[] = {
    {Command::Set, "set"}, {Command::Fly, "fly"}, {Command::Record, "record"},
    {Command::Replay, "replay"}, {Command::Dump, "dump"},
};

std::optional<double> parseDouble(std::string_view s)
{
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool takes(Command c, std::initializer_list<Command> commands)
{
    for (Command x : commands)
        if (x == c) return true;
    return false;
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
    using C = Command;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= args.size()) {
                error = "option " + std::string(a) + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        auto positive = [&](std::string_view what, double max) -> std::optional<double> {
            const auto v = value();
            if (!v) return std::nullopt;
            const auto d = parseDouble(*v);
            if (!d || *d <= 0 || *d > max) {
                error = std::string(what) + " must be a number above 0 and at most " +
                        std::to_string(static_cast<long long>(max)) + ", not \"" + std::string(*v) + "\"";
                return std::nullopt;
            }
            return d;
        };
        auto whole = [&]<typename T>(T min, std::string_view what) -> std::optional<T> {
            const auto v = value();
            if (!v) return std::nullopt;
            const auto n = common::parseWholeNumber<T>(*v);
            if (!n || *n < min) {
                error = std::string(a) + " must be " + std::string(what) + ", not \"" + std::string(*v) + "\"";
                return std::nullopt;
            }
            return n;
        };
        auto allowed = [&](std::initializer_list<Command> commands) {
            if (takes(cmd, commands)) return true;
            error = "option " + std::string(a) + " does not apply to " + std::string(args[0]);
            return false;
        };

        if (a == "--help" || a == "-h") {
            o.help = true;
            return o;
        } else if (a == "--model") {
            const auto v = value();
            if (!v) return std::nullopt;
            const auto m = fd::modelFromCode(*v);
            if (!m) {
                error = "unknown model \"" + std::string(*v) + "\" (OF, BMS2 or AF)";
                return std::nullopt;
            }
            o.model = *m;
            o.modelGiven = true;
        } else if (a == "--area") {
            const auto v = value();
            if (!v) return std::nullopt;
            o.area = std::string(*v);
        } else if (a == "--keep") {
            if (!allowed({C::Set, C::Fly, C::Replay})) return std::nullopt;
            o.keep = true;
        } else if (a == "--once") {
            if (!allowed({C::Set})) return std::nullopt;
            o.once = true;
        } else if (a == "--loop") {
            if (!allowed({C::Fly, C::Replay})) return std::nullopt;
            o.loop = true;
        } else if (a == "--watch") {
            if (!allowed({C::Dump})) return std::nullopt;
            o.watch = true;
        } else if (a == "--rate") {
            if (!allowed({C::Fly, C::Record, C::Dump})) return std::nullopt;
            const auto d = positive("--rate", kMaxRate);
            if (!d) return std::nullopt;
            o.rate = *d;
        } else if (a == "--duration") {
            if (!allowed({C::Fly, C::Record, C::Replay, C::Dump})) return std::nullopt;
            const auto d = positive("--duration", 1e9);
            if (!d) return std::nullopt;
            o.duration = *d;
        } else if (a == "--speed") {
            if (!allowed({C::Replay})) return std::nullopt;
            const auto d = positive("--speed", 1000);
            if (!d) return std::nullopt;
            o.speed = *d;
        } else if (a == "--frames") {
            if (!allowed({C::Fly, C::Record, C::Replay, C::Dump})) return std::nullopt;
            const auto n = whole(std::uint64_t{1}, "a whole number above 0");
            if (!n) return std::nullopt;
            o.frames = *n;
        } else if (a == "--seed") {
            if (!allowed({C::Fly})) return std::nullopt;
            const auto n = whole(std::uint32_t{0}, "a whole number from 0 to 4294967295");
            if (!n) return std::nullopt;
            o.seed = *n;
        } else if (a == "--out") {
            if (!allowed({C::Record})) return std::nullopt;
            const auto v = value();
            if (!v) return std::nullopt;
            o.out = std::string(*v);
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
    static constexpr std::string_view kCommon =
        "  --model OF|BMS2|AF   memory model of the area's layout (default OF)\n"
        "  --area NAME          shared-memory area name (default FalconSharedMemoryArea)\n"
        "  --help               this text\n";
    std::string t;
    switch (command) {
    case Command::Help:
        return "Usage: f4sim COMMAND [OPTIONS] [ARGUMENTS]\n"
               "A stand-in for the Falcon 4 simulator: creates, writes, records and replays the\n"
               "shared-memory area FalconSharedMemoryArea.\n\n"
               "Commands:\n"
               "  set NAME=VALUE ...   write fixed values and hold the area\n"
               "  fly                  write a synthetic flight\n"
               "  record --out FILE    record an existing area to a file\n"
               "  replay FILE          write a recording back into an area\n"
               "  dump                 print every field of an existing area\n\n"
               "Options follow the command word; 'f4sim COMMAND --help' describes each command.\n"
               "Exit status: 0 on success, 2 on bad input or when the area or file cannot be used.\n";
    case Command::Set:
        t = "Usage: f4sim set [OPTIONS] NAME=VALUE ...\n"
            "Creates the area, writes the given fields (all others 0) and holds the area until\n"
            "SIGINT or SIGTERM, then removes it.\n"
            "  KIAS=250.5  LightBits=0x80000000  Bearing[3]=1.5  Bearing=[1, 2.5]\n"
            "  DEDLines=\"text\"     up to 130 bytes, C escapes (\\n, \\x01, \\001, ...), NUL-padded\n"
            "  DEDLines[2]=text    one 26-byte line, lines 0 to 4\n"
            "Options:\n"
            "  --once               write and exit at once\n"
            "  --keep               leave the area in place on exit\n";
        break;
    case Command::Fly:
        t = "Usage: f4sim fly [OPTIONS]\n"
            "Writes a synthetic flight of 240 s (start-up, taxi, take-off, climb, RWR engagement,\n"
            "descent, approach over the marker beacons, landing, shut-down). Values depend only on\n"
            "the frame number, the rate and the seed. Ends after one flight unless --loop.\n"
            "Options:\n"
            "  --rate HZ            frames per second (default 50, at most 1000)\n"
            "  --duration S         stop after S seconds\n"
            "  --frames N           stop after N frames\n"
            "  --loop               start the flight again when it ends\n"
            "  --seed N             the flight's parameters (default 1)\n"
            "  --keep               leave the area in place on exit\n";
        break;
    case Command::Record:
        t = "Usage: f4sim record --out FILE [OPTIONS]\n"
            "Reads an existing area at a fixed rate and writes timestamped frames to FILE until\n"
            "SIGINT or SIGTERM (or --duration, --frames).\n"
            "Options:\n"
            "  --out FILE           the recording to write\n"
            "  --rate HZ            frames per second (default 50, at most 1000)\n"
            "  --duration S         stop after S seconds\n"
            "  --frames N           stop after N frames\n";
        break;
    case Command::Replay:
        t = "Usage: f4sim replay FILE [OPTIONS]\n"
            "Creates the area with the recording's model and writes its frames with the recorded\n"
            "timing. --model, if given, must match the recording.\n"
            "Options:\n"
            "  --speed X            play X times as fast (default 1)\n"
            "  --loop               start again after the last frame\n"
            "  --duration S         stop after S seconds\n"
            "  --frames N           stop after N frames\n"
            "  --keep               leave the area in place on exit\n";
        break;
    case Command::Dump:
        t = "Usage: f4sim dump [OPTIONS]\n"
            "Opens an existing area read-only and prints every field as NAME=VALUE, decoded with the\n"
            "model's layout: texts as five escaped lines NAME[0] to NAME[4], arrays as lists.\n"
            "Options:\n"
            "  --watch              print again at --rate until stopped\n"
            "  --rate HZ            prints per second with --watch (default 2)\n"
            "  --duration S         stop watching after S seconds\n"
            "  --frames N           stop watching after N prints\n";
        break;
    }
    return t + std::string(kCommon);
}

}  // namespace sim
