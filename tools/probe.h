// tarvex-probe: asks a data server over TCP for its activity answer and one full reply, and prints
// chosen fields of the decoded record.
#pragma once

#include "flightdata/flight_data.h"

#include <string>
#include <vector>

namespace probe {

struct Options {
    std::string host = "127.0.0.1";
    std::string port = "1001";
    std::vector<const fd::FieldDescriptor*> fields;  // printed in this order
    bool dbus = false;  // read the automation object on the session bus instead of TCP
    bool watch = false;
    int intervalMs = 500;  // between rounds under --watch
    int count = 0;         // rounds under --watch; 0: until interrupted
    int timeoutMs = 2000;  // for connecting and for each answer
    bool help = false;
    bool version = false;
    bool list = false;  // list the field names and exit
};

struct Parsed {
    Options options;
    std::string error;  // one line; empty when good
};

Parsed parseCommandLine(const std::vector<std::string>& args);
std::string usageText();

// "NAME=VALUE" with numbers in their wire form and texts quoted, control bytes as \xNN.
std::string formatField(const fd::FieldDescriptor& f, const fd::FlightData& record, bool active);
// The lines the probe prints for a field: bit words as 0x and eight hex digits, display texts as
// their five lines of 26 ("DEDLines[0]=..."), everything else as formatField.
std::vector<std::string> formatFieldLines(const fd::FieldDescriptor& f, const fd::FlightData& record, bool active);
// --list: one line per field that can be printed, its name and type.
std::string listText();

}  // namespace probe
