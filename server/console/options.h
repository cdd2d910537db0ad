// tarvex.exe's command line: the settings the Linux server's window would otherwise hold, for a
// console program that listens from the start. Parsing is pure; the Windows program acts on it.
#pragma once

#include "flightdata/memory_model.h"

#include <string>
#include <vector>

namespace server::console {

struct Options {
    std::string portText = "1001";  // as in the port box: its leading number is the port
    fd::MemoryModel model = fd::MemoryModel::OF;
    int interval = 250;  // ms, 1 to 500
    std::string area = std::string(fd::kAreaName);
    std::string bind;  // empty: every interface; checked by the program, which knows addresses
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    Options options;
    std::string error;  // one line; empty when the command line is good
};

// `args` without the program name. Accepts "--name value" and "--name=value".
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

}  // namespace server::console
