// Plugs the analog outputs and the EPIC card into the station model: poll steps 3 (gauge values),
// 9 (gauge servos), 10 (EPIC cycle) and 11 (G-suit), the shutdown's CloseEpic step, and the
// "Open Epic", "Close Epic" and "Update Values Without EPIC Present" controls.
#pragma once

#include "station/outputs/epic_output.h"
#include "station/outputs/gauges.h"
#include "station/outputs/nestwire_binding.h"

#include <memory>

namespace station {

class StationModel;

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

}  // namespace station
