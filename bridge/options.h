// f4bridge's command line. Parsing is pure; the Windows program acts on the result.
#pragma once

#include "common/option_reader.h"
#include "flightdata/memory_model.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

inline constexpr int kDefaultInterval = 10;  // ms
// Where Wine shows the Linux root; the POSIX area NAME is the file /dev/shm/NAME there.
inline constexpr std::string_view kLinuxAreaFolder = "Z:\\dev\\shm\\";

struct Options {
    int interval = kDefaultInterval;
    std::string source{fd::kAreaName};
    std::optional<fd::MemoryModel> model;  // none: copy the whole mapping
    std::string target;                    // a Windows path; parseCommandLine fills the default
    bool help = false;
    bool version = false;
};

using ParsedCommandLine = common::ParsedCommandLine<Options>;

// `args` without the program name. Accepts "--name value" and "--name=value".
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// A mapping name as Windows takes it: not empty, no NUL, at most 200 characters, and a backslash
// only after a "Local" or "Global" namespace.
bool isValidSourceName(std::string_view name);

// The Linux area a source is brought to when no --target is given: Z:\dev\shm\NAME, NAME being the
// source name without its namespace.
std::string defaultTarget(std::string_view source);

// A path as given on the command line, as Windows opens it: one starting with "/" is a Linux path,
// reached through the Z: drive; any other is taken as it is.
std::string windowsPath(std::string_view path);

std::string usageText();

}  // namespace bridge
