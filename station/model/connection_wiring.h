// Plugs the connection and the poll cycle into the station model.
#pragma once

#include "connection.h"
#include "poll_cycle.h"
#include "station_model.h"

namespace station {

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

}  // namespace station
