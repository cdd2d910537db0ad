// The station assembled from its pieces, in the order it starts (wiring.cpp): the boards, the
// outputs in poll order, the output tests, the connection and poll cycle, the switches, exit and
// the grid dump. Each piece's install function sets its output steps, its shutdown step and the
// handlers of its controls; installStation calls them all, and tests install single pieces.
// StationParts holds what the pieces share for the run (the program makes them, tests make fakes).
#pragma once

#include "devices/device_backend.h"
#include "devices/virtual_backend.h"
#include "platform/key_injection.h"
#include "station/model/connection.h"
#include "station/model/poll_cycle.h"
#include "station/model/station_model.h"
#include "station/model/station_startup.h"
#include "station/outputs/device_management.h"
#include "station/outputs/epic_output.h"
#include "station/outputs/gauges.h"
#include "station/outputs/nestwire_binding.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

namespace station {

// ---- The boards ------------------------------------------------------------------------------
//
// A program with virtual boards does, in this order:
//     auto made = devices::VirtualBackend::create(options);          // exit status 2 on made.error
//     auto management = makeDeviceManagement(model);
//     installDevices(model, *management);                            // ShutdownStep::ReleaseDevices
//     installDeviceBackend(model, *made.backend);                    // ShutdownStep::DeviceLog
//     ... the manager from made.backend->factory() for *management (start-up step 7) ...
//     ... when start-up has finished:
//     made.backend->attachInitial();
//     VirtualTimeline timeline(*made.backend);  timeline.start();
// The backend must outlive the manager, the management and the timeline.

// Over the model's state, with the model's beep and yield.
std::unique_ptr<DeviceManagement> makeDeviceManagement(StationModel& model);

// ReleaseDevices empties the twelve slots.
void installDevices(StationModel& model, DeviceManagement& management);

// DeviceLog writes the log's shutdown line first thing in the shutdown routine; the log is
// written out whenever the model's event loop is about to wait (needs the application object);
// and what the backend's library threads leave is delivered on the model's thread, as one queued
// call per wake-up.
void installDeviceBackend(StationModel& model, devices::DeviceBackend& backend);
// Writes the device log out to its file; a file that has refused a write is said so once, on
// stderr (the lines go on being lost).
void writeOutDeviceLog(devices::DeviceBackend& backend);

// Runs the backend's timeline on the event loop: one single-shot timer armed for the next due
// event, by the backend's clock (seconds since start-up).
class VirtualTimeline : public QObject {
    Q_OBJECT
public:
    explicit VirtualTimeline(devices::VirtualBackend& backend, QObject* parent = nullptr);
    void start();
    bool finished() const { return !m_backend.nextEventTime().has_value(); }

private:
    void arm();
    void run();

    devices::VirtualBackend& m_backend;
    QTimer m_timer;
};

// ---- The lamps and text displays: poll steps 1, 2, 5, 6, 7 and 8, the shutdown's LampsOff and
// the "All Lamps On" box ----------------------------------------------------------------------

// `management` must outlive the model's poll and shutdown.
void installLamps(StationModel& model, DeviceManagement& management);

// ---- The gauges, servos and EPIC card: poll steps 3 (gauge values), 9 (gauge servos), 10 (EPIC
// cycle) and 11 (G-suit), the shutdown's CloseEpic step, and the "Open Epic", "Close Epic" and
// "Update Values Without EPIC Present" controls -----------------------------------------------

// What the gauge and EPIC outputs need of the device management: the servo slots and flags as
// they are when asked, and the device list's row operation (AddDeviceRow).
struct GaugeDevices {
    ServoBoardsSource boards;
    AddDeviceRowFn addDeviceRow;
};

// `nestwire` empty: libnestwire.so bound by file name at the first call (NestwireLibrary).
void installGauges(StationModel& model, GaugeDevices devices, std::shared_ptr<NestwireBinding> nestwire = {});
// The same over the station's device management, which must outlive the model's last poll.
void installGauges(StationModel& model, DeviceManagement& management, std::shared_ptr<NestwireBinding> nestwire = {});

// ---- The connection and the poll cycle -------------------------------------------------------

struct ConnectionOptions {
    ConnectionSettings settings;
    int reconnectSeconds = 0;  // --reconnect; 0: off
};

struct ConnectionPieces {
    StationConnection* connection = nullptr;  // owned by the model
    PollCycle* pollCycle = nullptr;           // owned by the model
};

// The handlers of optConnectType(0) and (1) and chkBrisko(0); the work of both
// timers; the shutdown steps CloseSockets and ReleaseObject. Start-up starts the timers.
ConnectionPieces installConnection(StationModel& model, ConnectionOptions options = {});

// ---- The whole station -----------------------------------------------------------------------

class Switches;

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
