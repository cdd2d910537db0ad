// The station's Phidgets boards inside the station model: the device management made over the
// model's state, beep and yield; its shutdown step; the backend's hand-over to the model's thread
// and the device log's shutdown mark; and, for virtual boards, the timer that plays the
// --device-events timeline.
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
#pragma once

#include "devices/device_backend.h"
#include "devices/virtual_backend.h"
#include "station/model/station_model.h"
#include "station/outputs/device_management.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace station {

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

}  // namespace station
