// tarvex.exe's command line: the settings the Linux server's window would otherwise hold, for a
// console program that listens from the start. Parsing is pure; the Windows program acts on it.
#pragma once

#include "common/option_reader.h"
#include "server/core/server_options.h"

#include <string>
#include <vector>

namespace server::console {

struct Options : ServerSettings {
    bool help = false;
    bool version = false;
};

using ParsedCommandLine = common::ParsedCommandLine<Options>;

// `args` without the program name. Accepts "--name value" and "--name=value".
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

}  // namespace server::console
