// The option values tarvex and tarvex.exe share, read the same way by both command lines so that
// each refuses the same texts with the same words.
#pragma once

#include "common/option_reader.h"
#include "flightdata/memory_model.h"

#include <string>

namespace server {

// --port: a text that starts with its digits and gives a port from 0 to 65535, kept as given (the
// port box's text). Text without a leading number would let the system pick a port nobody asked for.
void readPortOption(common::OptionReader& read, std::string& portText);
// --model: OF, BMS2 or AF.
void readModelOption(common::OptionReader& read, fd::MemoryModel& model);
// --interval: whole milliseconds from 1 to 500.
void readIntervalOption(common::OptionReader& read, int& interval);
// --bind: any address text but an empty one; the program checks it, as it knows addresses.
void readBindOption(common::OptionReader& read, std::string& bind);

}  // namespace server
