#include "station/model/wiring.h"

#include "station/core/board_bindings.h"
#include "station/core/grid_dump.h"
#include "station/model/device_wiring.h"
#include "station/model/gauge_wiring.h"
#include "station/model/lamp_wiring.h"
#include "station/model/output_test_runner.h"
#include "station/model/switches.h"
#include "station/outputs/device_management.h"

#include "platform/output_file.h"

#include <cstdio>

namespace station {

StationParts::StationParts() = default;
StationParts::~StationParts() = default;

bool writeGridDump(const StationModel& model, const std::string& path)
{
    // Whole or not at all, and never waiting long for a FIFO's reader: this runs in the shutdown.
    std::string error;
    if (platform::writeWholeFile(path, gridDumpJson(model.state().grids), error)) return true;
    std::fprintf(stderr, "mondrel: cannot write the grid dump to %s: %s\n", path.c_str(), error.c_str());
    return false;
}

void installShutdown(StationModel& model, StationParts& parts)
{
    model.setControlHandler(Control::MnuExit, [&model](bool) { model.shutDownStation(0); });
    if (!parts.gridDumpPath.empty())
        model.shutdownSteps().append(ShutdownStep::DeviceLog,
                                     [&model, path = parts.gridDumpPath] { writeGridDump(model, path); });
}

void installStation(StationModel& model, StationParts& parts)
{
    parts.devices = makeDeviceManagement(model);
    installDevices(model, *parts.devices);
    installLamps(model, *parts.devices);
    installGauges(model, *parts.devices);
    installOutputTests(model, *parts.devices);
    parts.connectionPieces = installConnection(model, parts.connection);
    if (parts.backend) installDeviceBackend(model, *parts.backend);
    // After the devices: the dump follows the device log's shutdown line.
    installShutdown(model, parts);
    if (!parts.keys) {
        parts.ownKeys = std::make_unique<platform::DiscardingKeyInjector>();
        parts.keys = parts.ownKeys.get();
    }
    parts.switches = std::make_unique<Switches>(model, *parts.keys);
}

StartupServices startupServices(StationParts& parts)
{
    StartupServices services;
    if (parts.backend) services.deviceFactory = parts.backend->factory();
    if (DeviceManagement* devices = parts.devices.get()) {
        services.deviceEvents = devices;
        services.resetDeviceCounters = [devices] { devices->resetCounters(); };
        services.setUpDeviceList = [devices] { devices->setUpDeviceGrid(); };
        services.configLoaded = [devices](const StationConfig& config) {
            const BoardBindings bindings = readBoardBindings(config);
            for (const std::string& problem : bindings.problems)
                std::fprintf(stderr, "mondrel: %s; that row binds nothing\n", problem.c_str());
            devices->setBindings(bindings.bySlot());
        };
    }
    return services;
}

void startDevices(StationParts& parts)
{
    if (!parts.backend) return;
    parts.backend->start();
    if (!parts.virtualBoards) return;
    parts.timeline = std::make_unique<VirtualTimeline>(*parts.virtualBoards);
    parts.timeline->start();
}

}  // namespace station
