// The lamps and text displays inside the station model: the poll's output steps 1, 2, 5, 6, 7
// and 8, the shutdown's LampsOff and the "All Lamps On" box.
#pragma once

#include "station/model/station_model.h"
#include "station/outputs/device_management.h"

namespace station {

// `management` must outlive the model's poll and shutdown.
void installLamps(StationModel& model, DeviceManagement& management);

}  // namespace station
