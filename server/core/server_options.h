// The options tarvex and tarvex.exe share, one table read by both command lines so that each
// refuses the same texts with the same words.
#pragma once

#include "common/option_reader.h"
#include "flightdata/area_options.h"

#include <string>
#include <string_view>

namespace server {

// --port: a text that starts with its digits and gives a port from 0 to 65535, kept as given (the
// port box's text). Text without a leading number would let the system pick a port nobody asked for.
void readPort(common::OptionReader& read, std::string& portText, const std::string& value);
// --bind: any address text but an empty one; the program checks it, as it knows addresses.
void readBind(common::OptionReader& read, std::string& bind, const std::string& value);

// What tarvex and tarvex.exe both take from their command lines: the settings of the window's
// boxes, for a server that starts listening with them.
struct ServerSettings {
    std::string portText = "1001";  // as in the port box: its leading number is the port
    fd::MemoryModel model = fd::MemoryModel::OF;
    int interval = 250;  // ms, fd::kMinCopyInterval to fd::kMaxCopyInterval
    std::string area = std::string(fd::kAreaName);
    std::string bind;  // empty: every interface; checked by the program, which knows addresses
};

// The area names a program can open, and how its --area error names them.
struct AreaRule {
    bool (*valid)(std::string_view name);
    std::string_view what;  // "a valid area name"
};

// The rows for an Options with the ServerSettings and a `version` switch.
template <class Target, const AreaRule& Area>
inline constexpr common::OptionRow<Target> kServerOptionRows[] = {
    {"--port", common::OptionValue::Required, "", "",
     [](common::OptionReader& read, Target& o, const std::string& v) { readPort(read, o.portText, v); }},
    {"--bind", common::OptionValue::Required, "", "",
     [](common::OptionReader& read, Target& o, const std::string& v) { readBind(read, o.bind, v); }},
    fd::modelOptionRow<Target>(),
    fd::intervalOptionRow<Target>(),
    {"--area", common::OptionValue::Required, "", "",
     [](common::OptionReader& read, Target& o, const std::string& v) {
         if (!Area.valid(v)) read.refuse(v, Area.what);
         else o.area = v;
     }},
    {"--version", common::OptionValue::None, "", "", common::setSwitch<Target, &Target::version>},
};

}  // namespace server
