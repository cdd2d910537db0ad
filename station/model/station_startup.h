// Form_Load: the station's start-up, its nineteen steps in order, and the start-up error box.
// Everything it needs from outside comes in through StartupServices, so tests can watch every step
// with fakes: the single-instance check, the device manager's factory, the device management's
// counters and list, the configuration file.
#pragma once

#include "appkit/instance_lock.h"
#include "devices/device.h"
#include "station/core/config_file.h"
#include "station/core/config_location.h"
#include "station/core/startup_text.h"
#include "station/model/station_model.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace station {

struct StartupServices {
    // Step 1. Empty: this is the only copy.
    std::function<appkit::InstanceClaim()> claimInstance;
    // Step 7: the manager whose events reach `deviceEvents` (none: events are dropped).
    devices::DeviceManagerFactory deviceFactory;
    devices::DeviceEvents* deviceEvents = nullptr;
    // Step 8 and step 12: the device management's counters and device list.
    std::function<void()> resetDeviceCounters;
    std::function<void()> setUpDeviceList;
    // Step 10, once the file has loaded: what newer sections ([BOARDS]) say, before step 12.
    std::function<void(const StationConfig& config)> configLoaded;
    // Step 9. `files` null: the working directory. `configFile` set: that file, used as it is
    // (no upgrade from the older name); unset: Mondrel.cfg, with the upgrade.
    ConfigFileSystem* files = nullptr;
    std::optional<std::string> configFile;
    // Step 10: one line for each thing the file will load but not do ("Mondrel.cfg:7: ...").
    // Empty: printed on stderr as "mondrel: " and the line.
    std::function<void(const std::string& line)> configWarning;
    // Called after each step that ran, with its number; for tests and traces.
    std::function<void(int step)> stepDone;
};

enum class StartupOutcome {
    Running,   // every step ran; the station is up
    Refused,   // another copy runs: the duplicate message, then the process ended
    Ended,     // the configuration's own message ("Missing Config", the format error), then the end
    Failed,    // the "Mondrel Error" box, then the shutdown
    ShutDown,  // a shutdown asked for inside one of start-up's yields
};

class StationStartup {
public:
    StationStartup(StationModel& model, StartupServices services);
    ~StationStartup();

    StartupOutcome formLoad();

    // The manager created at step 7, held for the run.
    devices::DeviceManager* deviceManager() const { return m_manager.get(); }
    // What made start-up fail, once it has.
    const std::optional<StartupFailure>& failure() const { return m_failure; }

    // Selects a connection option as a click on it would: marks it, then runs its handler
    // (optConnectType_Click, which the connection installs).
    static void selectConnectType(StationModel& model, ConnectType type);

private:
    StartupOutcome fail(StartupFailure failure);
    void done(int step);
    std::optional<std::string> readConfig(StartupOutcome& outcome);

    StationModel& m_model;
    StartupServices m_services;
    std::unique_ptr<devices::DeviceManager> m_manager;
    std::unique_ptr<devices::DeviceEvents> m_noEvents;
    std::optional<StartupFailure> m_failure;
    std::string m_configName;  // the file read at step 9, for the format error's line
};

}  // namespace station
