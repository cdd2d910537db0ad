#include "station/model/device_wiring.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace station {

std::unique_ptr<DeviceManagement> makeDeviceManagement(StationModel& model)
{
    return std::make_unique<DeviceManagement>(
        model.state(), [&model] { model.beep(); }, [&model] { model.yield(); });
}

void installDevices(StationModel& model, DeviceManagement& management)
{
    model.shutdownSteps().set(ShutdownStep::ReleaseDevices, [&management] { management.releaseAll(); });
}

void installDeviceBackend(StationModel& model, devices::DeviceBackend& backend)
{
    // Called on the library's threads: the model's thread runs the delivery when it gets to it.
    backend.setWakeup([&model, &backend] {
        QMetaObject::invokeMethod(&model, [&backend] { backend.deliver(); }, Qt::QueuedConnection);
    });
    model.shutdownSteps().set(ShutdownStep::DeviceLog, [&backend] { backend.logShutdown(); });
    // The log's lines reach the file whenever the station waits for its next event (after every
    // poll, after a lamp test), so whoever follows the file sees a write within one poll; a busy
    // station is not slowed by a write to the file per line.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(model.thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &model,
                         [&backend] { writeOutDeviceLog(backend); });
}

void writeOutDeviceLog(devices::DeviceBackend& backend)
{
    backend.flushLog();
    if (const std::string problem = backend.takeLogProblem(); !problem.empty())
        std::fprintf(stderr, "mondrel: %s\n", problem.c_str());
}

VirtualTimeline::VirtualTimeline(devices::VirtualBackend& backend, QObject* parent)
    : QObject(parent), m_backend(backend)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &VirtualTimeline::run);
}

void VirtualTimeline::start() { arm(); }

void VirtualTimeline::arm()
{
    const std::optional<double> next = m_backend.nextEventTime();
    if (!next)
        return;
    const double ms = std::ceil((*next - m_backend.now()) * 1000.0);
    m_timer.start(static_cast<int>(std::clamp(ms, 0.0, 24.0 * 3600.0 * 1000.0)));
}

// An event's handler may yield and so run this again from inside; the backend hands out each
// event once, and the timer is armed afresh afterwards.
void VirtualTimeline::run()
{
    m_backend.runDueEvents();
    arm();
}

}  // namespace station
