// A server state that tests set and read directly (messages go to testing/list_sink.h).
#pragma once

#include "server/core/server_state.h"
#include "testing/list_sink.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace suitetest {

struct FakeState : server::ServerState {
    fd::MemoryModel model = fd::MemoryModel::OF;
    bool active = false;
    std::array<fd::FlightData, 3> raw{};
    // The next read of a raw record fails, as a snapshot's error would.
    mutable bool failNextRead = false;

    fd::MemoryModel memoryModel() const override { return model; }
    bool isActive() const override { return active; }
    const fd::FlightData& rawRecord(fd::MemoryModel m) const override
    {
        if (std::exchange(failNextRead, false)) throw std::out_of_range("Subscript out of range");
        return raw[static_cast<std::size_t>(m)];
    }
};

}  // namespace suitetest
