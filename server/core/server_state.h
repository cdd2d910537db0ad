// What every reader of the server's data (the TCP writer, the automation objects) sees: the selected
// memory model, the active flag and the three raw records. The server model implements it.
#pragma once

#include "common/message_sink.h"
#include "flightdata/flight_data.h"
#include "flightdata/memory_model.h"

#include <string_view>

namespace server {

class ServerState {
public:
    virtual ~ServerState() = default;
    virtual fd::MemoryModel memoryModel() const = 0;
    virtual bool isActive() const = 0;
    // The raw record of `model`: what its last refresh copied (all zeros before the first).
    virtual const fd::FlightData& rawRecord(fd::MemoryModel model) const = 0;
};

// The server's message boxes go through the suite's one sink (see common/message_sink.h).
using MessageSink = common::MessageSink;

}  // namespace server
