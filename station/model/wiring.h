// How the station's pieces plug into one model: installStation calls each piece's install
// function, which sets its output steps, its shutdown step and the handlers of its controls.
// StationParts holds what the pieces share for the run (the program makes them, tests make fakes).
#pragma once

#include "platform/key_injection.h"
#include "station/model/station_model.h"

#include <functional>
#include <memory>
#include <string>

namespace station {

class Switches;

struct StationParts {
    StationParts();
    ~StationParts();
    StationParts(const StationParts&) = delete;
    StationParts& operator=(const StationParts&) = delete;

    // --grid-dump FILE: every grid as JSON at shutdown, before the lamps go dark. Empty: none.
    std::string gridDumpPath;
    // The device log's shutdown line (the virtual backend's logShutdown); first in the shutdown.
    std::function<void()> deviceLogShutdown;
    // Releases the twelve board slots (the device management's releaseAll).
    std::function<void()> releaseDevices;
    // The keys the "Switches" tab sends; null: a recording injector the parts keep.
    platform::KeyInjector* keys = nullptr;

    // Made by installStation, held for the run.
    std::unique_ptr<platform::RecordingKeyInjector> ownKeys;
    std::unique_ptr<Switches> switches;
};

// The menu's "E&xit" and the shutdown steps this file owns: the device log's line first, then
// the grid dump, then the devices' release.
void installShutdown(StationModel& model, StationParts& parts);

// Writes the grid dump; false (and one line on stderr) when the file cannot be written.
bool writeGridDump(const StationModel& model, const std::string& path);

// Every piece, once, before start-up.
void installStation(StationModel& model, StationParts& parts);

}  // namespace station
