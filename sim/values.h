// Field values as f4sim's command line and dump write them: NAME=VALUE assignments applied to a
// flight data record through the flightdata layout table, C-style escapes for text bytes, and the
// dump listing (whose lines are themselves valid assignments).
#pragma once

#include "flightdata/flight_data.h"
#include "flightdata/memory_model.h"

#include <optional>
#include <string>
#include <string_view>

namespace sim {

// Decodes C-style escapes (the inverse of common::escapeBytes): \\ \" \' \? \a \b \f \n \r \t \v, \xHH (exactly two hex digits) and
// \N, \NN, \NNN (octal up to 255). Nullopt with `error` set for a malformed escape.
std::optional<std::string> unescape(std::string_view text, std::string& error);

// Applies one assignment, for example "KIAS=250.5", "LightBits=0x80000000", "Bearing[3]=1.5",
// "DEDLines=\"...\"" or "DEDLines[2]=...". Singles take a decimal number; Longs a decimal number
// in the 32-bit signed range or a 0x bit pattern up to 0xFFFFFFFF; texts take up to 130 bytes (a
// line index 0 to 4 addresses one 26-byte line), optionally in double quotes, shorter texts padded
// with NUL. Arrays need an index below the model's slot count. Fields that the model's area does
// not hold are refused. Returns an error text, empty on success.
std::string applyAssignment(std::string_view assignment, fd::MemoryModel model, fd::FlightData& record);

// Every field the model's area holds, one "NAME=VALUE" line each in table order: Singles as the wire
// writes them, bit words in hex, other Longs in decimal, texts as five escaped, quoted lines
// "NAME[i]=\"...\"", arrays as "NAME=[v0, v1, ...]" with every slot of the model.
std::string dumpRecord(const fd::FlightData& record, fd::MemoryModel model);

}  // namespace sim
