// How the station's pieces plug into one model: installStation calls each piece's install
// function, which sets its output steps, its shutdown step and the handlers of its controls.
// StationParts holds what the pieces share for the run (the program makes them, tests make fakes).
#pragma once

#include "devices/device_backend.h"
#include "devices/virtual_backend.h"
#include "platform/key_injection.h"
#include "station/model/connection_wiring.h"
#include "station/model/station_model.h"
#include "station/model/station_startup.h"

#include <memory>
#include <string>

namespace station {

class DeviceManagement;
class Switches;
class VirtualTimeline;

struct StationParts {
    StationParts();
    ~StationParts();
    StationParts(const StationParts&) = delete;
    StationParts& operator=(const StationParts&) = delete;

    // Given by the program (or a test) before installStation.
    std::string gridDumpPath;                  // --grid-dump FILE; empty: none
    devices::DeviceBackend* backend = nullptr;  // the boards; null: no device backend at all
    devices::VirtualBackend* virtualBoards = nullptr;  // set too when they are virtual: their timeline
    platform::KeyInjector* keys = nullptr;     // null: one that discards them, the parts keep it
    ConnectionOptions connection;              // --reconnect, and the bus (none: the session bus)

    // Made by installStation, held for the run.
    std::unique_ptr<DeviceManagement> devices;
    std::unique_ptr<platform::KeyInjector> ownKeys;
    std::unique_ptr<Switches> switches;
    std::unique_ptr<VirtualTimeline> timeline;
    ConnectionPieces connectionPieces;  // owned by the model
};

// The menu's "E&xit", and the grid dump added to the shutdown's first step: after the device
// log's line, before the lamps go dark.
void installShutdown(StationModel& model, StationParts& parts);

// Writes the grid dump; false (and one line on stderr) when the file cannot be written.
bool writeGridDump(const StationModel& model, const std::string& path);

// Every piece, once, before start-up. Order matters where two pieces share a shutdown step.
void installStation(StationModel& model, StationParts& parts);

// What start-up needs from the pieces: the device manager's factory and events, the counters and
// the device list.
StartupServices startupServices(StationParts& parts);

// Once start-up has finished: the boards present at start announce themselves (virtual ones in
// order), and the timeline of later virtual board events starts.
void startDevices(StationParts& parts);

}  // namespace station
