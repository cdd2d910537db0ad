#include "station/model/wiring.h"

#include "station/core/grid_dump.h"
#include "station/model/switches.h"

#include <cstdio>
#include <fstream>

namespace station {

StationParts::StationParts() = default;
StationParts::~StationParts() = default;

bool writeGridDump(const StationModel& model, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << gridDumpJson(model.state().grids);
    out.flush();
    if (out) return true;
    std::fprintf(stderr, "mondrel: cannot write the grid dump to %s\n", path.c_str());
    return false;
}

void installShutdown(StationModel& model, StationParts& parts)
{
    model.setControlHandler(Control::MnuExit, [&model](bool) { model.shutDownStation(0); });
    // One step: the log's shutdown line must come first, and the dump must see the lamps as the
    // flight left them.
    model.shutdownSteps().set(ShutdownStep::DeviceLog, [&model, &parts] {
        if (parts.deviceLogShutdown) parts.deviceLogShutdown();
        if (!parts.gridDumpPath.empty()) writeGridDump(model, parts.gridDumpPath);
    });
    model.shutdownSteps().set(ShutdownStep::ReleaseDevices, [&parts] {
        if (parts.releaseDevices) parts.releaseDevices();
    });
}

void installStation(StationModel& model, StationParts& parts)
{
    installShutdown(model, parts);
    if (!parts.keys) {
        parts.ownKeys = std::make_unique<platform::RecordingKeyInjector>();
        parts.keys = parts.ownKeys.get();
    }
    parts.switches = std::make_unique<Switches>(model, *parts.keys);
}

}  // namespace station
