// A server state and a message sink that tests set and read directly.
#pragma once

#include "server/core/server_state.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace automation::testing {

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

struct ListSink : server::MessageSink {
    std::vector<std::pair<std::string, std::string>> shown;
    void showMessage(std::string_view title, std::string_view text) override
    {
        shown.emplace_back(title, text);
    }
};

}  // namespace automation::testing
