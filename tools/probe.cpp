#include "probe.h"

#include "common/error_text.h"
#include "common/escape.h"
#include "common/option_reader.h"
#include "common/whole_number.h"
#include "flightdata/numbers.h"

#include <cstdio>

namespace probe {

namespace {

// Each name must be in the field table and pass onTheWire, because the defaults go through neither
// check below. usageText repeats this list by hand, so change both together.
constexpr const char* kDefaultFields[] = {"KIAS", "Mach", "Pitch", "Roll", "RPM", "FTIT",
                                          "GearPos", "LightBits", "LightBits2", "DEDLines"};

// Serves both ways of choosing fields: a String field named in --fields is an error, while --all
// leaves it out silently.
bool onTheWire(const fd::FieldDescriptor& f)
{
    return f.type != fd::FieldType::String;  // FalconVersion and ClassDescription are not sent
}

// Names as a person types them: "kias" is KIAS.
const fd::FieldDescriptor* findFieldAnyCase(std::string_view name)
{
    for (const fd::FieldDescriptor& f : fd::fieldTable())
        if (common::sameIgnoringAsciiCase(f.name, name)) return &f;
    return nullptr;
}

// Words of lamp and flag bits read best in hex.
bool isBitWord(const fd::FieldDescriptor& f)
{
    return f.type == fd::FieldType::Long && f.name.find("Bits") != std::string_view::npos;
}

constexpr const char* typeName(fd::FieldType t)
{
    switch (t) {
    case fd::FieldType::Single: return "Single";
    case fd::FieldType::Long: return "Long";
    case fd::FieldType::Boolean: return "Boolean";
    case fd::FieldType::Text130: return "Text130";
    case fd::FieldType::String: return "String";
    }
    return "";
}

using common::OptionReader;
using common::quoted;
using V = common::OptionValue;

// What the reading fills: the options, and what decides the fields and the server once all is read.
struct Reading {
    Options options;
    bool all = false;
    bool haveFields = false;
    bool haveTarget = false;
};

template <bool Options::*Field>
void on(OptionReader&, Reading& r, const std::string&)
{
    r.options.*Field = true;
}

constexpr int kMaxMs = 3600000;
constexpr int kMaxCount = 1000000000;

// --interval and --timeout (up to kMaxMs), --count (up to kMaxCount): whole numbers from 1.
template <int Options::*Field, int Max>
void setWhole(OptionReader& read, Reading& r, const std::string& v)
{
    static_assert(Max == kMaxMs || Max == kMaxCount);
    const std::string_view what = Max == kMaxMs ? "a whole number of ms from 1 to 3600000" : "a whole number from 1";
    if (const auto n = read.wholeNumber(v, 1, Max, what)) r.options.*Field = *n;
}

void setFields(OptionReader& read, Reading& r, const std::string& v)
{
    r.haveFields = true;
    for (std::size_t start = 0; read.error().empty() && start <= v.size();) {
        const std::size_t comma = std::min(v.find(',', start), v.size());
        const std::string name = v.substr(start, comma - start);
        const fd::FieldDescriptor* f = findFieldAnyCase(name);
        if (!f) read.fail("--fields: no field " + quoted(name) + " (--list shows them)");
        else if (!onTheWire(*f)) read.fail("--fields: " + std::string(f->name) + " is not sent over TCP");
        else r.options.fields.push_back(f);
        start = comma + 1;
    }
}

// Values only as the next argument, as the probe has always read them.
constexpr common::OptionRow<Reading> kOptions[] = {
    {"--watch", V::None, "", "", on<&Options::watch>},
    {"--dbus", V::None, "", "", on<&Options::dbus>},
    {"--all", V::None, "", "", [](OptionReader&, Reading& r, const std::string&) { r.all = true; }},
    {"--help", V::None, "", "", on<&Options::help>, "-h"},
    {"--version", V::None, "", "", on<&Options::version>},
    {"--list", V::None, "", "", on<&Options::list>},
    {"--interval", V::Required, "", "", setWhole<&Options::intervalMs, kMaxMs>},
    {"--count", V::Required, "", "", setWhole<&Options::count, kMaxCount>},
    {"--timeout", V::Required, "", "", setWhole<&Options::timeoutMs, kMaxMs>},
    {"--fields", V::Required, "", "", setFields},
};

// Any other argument: the one HOST:PORT, or an error.
void readOther(OptionReader& read, Reading& r)
{
    const std::string& a = read.argument();
    if (!a.empty() && a[0] == '-') return read.refuseUnknown();
    if (r.haveTarget) return read.fail("one HOST:PORT only, not also " + quoted(a));
    r.haveTarget = true;
    Options& o = r.options;
    const std::size_t colon = a.rfind(':');
    if (colon == std::string::npos) {
        o.host = a;
    } else {
        o.host = a.substr(0, colon);
        o.port = a.substr(colon + 1);
    }
    const auto port = common::parseWholeNumber<int>(o.port);
    if (o.host.empty() || !port || *port < 1 || *port > 65535)
        read.fail(quoted(a) + " is not HOST:PORT with a port from 1 to 65535");
}

}  // namespace

Parsed parseCommandLine(const std::vector<std::string>& args)
{
    Reading reading;
    common::OptionForm form;
    form.inlineValues = false;
    OptionReader read(args, form);
    read.readAll(reading, readOther, kOptions);
    Parsed r{std::move(reading.options), read.error()};
    Options& o = r.options;
    if (r.error.empty() && reading.all && reading.haveFields) r.error = "--all and --fields exclude each other";
    if (r.error.empty() && o.dbus && reading.haveTarget) r.error = "--dbus and HOST:PORT exclude each other";
    if (r.error.empty() && !reading.haveFields) {
        if (reading.all) {
            for (const fd::FieldDescriptor& f : fd::fieldTable())
                if (onTheWire(f)) o.fields.push_back(&f);
        } else {
            for (const char* name : kDefaultFields) o.fields.push_back(fd::findField(name));
        }
    }
    return r;
}

std::string usageText()
{
    return "Usage: tarvex-probe [HOST:PORT] [OPTION]...\n"
           "Asks a Tarvex data server (default 127.0.0.1:1001) whether the simulator is active (\"X\"),\n"
           "fetches the flight data (\"Y\") and prints fields of the reply.\n"
           "\n"
           "  --fields A,B,...  fields to print, by name in any letter case (default KIAS,Mach,\n"
           "                    Pitch,Roll,RPM,FTIT,GearPos,LightBits,LightBits2,DEDLines)\n"
           "  --list            list the fields that can be printed, with their types, and exit\n"
           "  --all             print every field the reply carries\n"
           "  --dbus            read the automation object Tarvex.clsFlightData on the session bus\n"
           "                    (FillFlightData and the station's 78 properties) instead of TCP\n"
           "  --watch           ask again and again\n"
           "  --interval MS     time between rounds under --watch (default 500)\n"
           "  --count N         stop after N rounds under --watch\n"
           "  --timeout MS      give up connecting or waiting for an answer after MS (default 2000)\n"
           "  --help            show this help\n"
           "  --version         print the version\n"
           "\n"
           "Output: \"active: yes\" or \"active: no\", then NAME=VALUE lines; a blank line ends a round.\n"
           "Bit words (LightBits, HSIBits, ...) are shown in hex, 0x and eight digits; a display text\n"
           "(DEDLines, PFLLines, Invert, PFLInvert) as its five lines of 26, NAME[0]= to NAME[4]=.\n"
           "Exit status: 0 done, 1 no connection, no valid answer or output that cannot be written,\n"
           "2 bad command line.\n";
}

std::string listText()
{
    std::string out;
    for (const fd::FieldDescriptor& f : fd::fieldTable()) {
        if (!onTheWire(f)) continue;
        out += std::string(f.name) + " " + typeName(f.type) + (isBitWord(f) ? " (bits, shown in hex)" : "") + "\n";
    }
    return out;
}

std::vector<std::string> formatFieldLines(const fd::FieldDescriptor& f, const fd::FlightData& record, bool active)
{
    if (isBitWord(f)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(record.*f.integer));
        return {std::string(f.name) + "=" + hex};
    }
    if (f.type != fd::FieldType::Text130) return {formatField(f, record, active)};
    std::vector<std::string> lines;
    const std::string_view text = (record.*f.text).view();
    constexpr std::size_t kLine = fd::Text130::kLineLength;
    for (std::size_t i = 0; i * kLine < text.size(); ++i)
        lines.push_back(std::string(f.name) + "[" + std::to_string(i) + "]=\"" +
                        common::escapeBytes(text.substr(i * kLine, kLine)) + "\"");
    return lines;
}

std::string formatField(const fd::FieldDescriptor& f, const fd::FlightData& record, bool active)
{
    std::string out(f.name);
    out += '=';
    // The formatters' return value tells append where the text ends, so no terminator is needed.
    char buf[fd::kNumberBufferSize];
    switch (f.type) {
    case fd::FieldType::Single: out.append(buf, fd::formatSingle(record.*f.single, buf)); break;
    case fd::FieldType::Long: out.append(buf, fd::formatLong(record.*f.integer, buf)); break;
    // The value comes from the `active` argument; the record is not consulted.
    case fd::FieldType::Boolean: out += active ? "True" : "False"; break;
    case fd::FieldType::Text130: {
        out += '"';
        out += common::escapeBytes((record.*f.text).view());
        out += '"';
        break;
    }
    // Would give a bare "NAME="; parseCommandLine keeps such fields out of the list.
    case fd::FieldType::String: break;
    }
    return out;
}

}  // namespace probe
