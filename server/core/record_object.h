// The state of one automation object: a snapshot of the flight data plus one set of radar-warning
// arrays per memory model, so a model switch never mixes arrays of different sizes.
#pragma once

#include "server_state.h"

#include <array>
#include <cstddef>
#include <optional>

namespace server {

class RecordObject {
public:
    // Every scalar field from ShipNorth to VersionNum; Tarvexy, FalconVersion and
    // ClassDescription are never read from here (they are live server state or constant).
    fd::FlightData fields;
    std::array<fd::RwrArrays, 3> rwrSets{};  // indexed by fd::MemoryModel

    // Copies the raw record of the selected model: numbers unchanged, texts as their 130 bytes,
    // engine 2 fields 0 under OF/AF, every slot of that model's arrays into that model's set; the
    // other two sets are left as they are.
    void snapshot(const ServerState& state);

    // Slot `index` of array `id` of the set of `model`; nullopt when the index is outside the
    // model's slots (the caller reports an index-out-of-range error).
    std::optional<float> rwrValue(fd::MemoryModel model, fd::RwrArrayId id, int index) const;

    fd::RwrArrays& rwrSet(fd::MemoryModel m) { return rwrSets[static_cast<std::size_t>(m)]; }
    const fd::RwrArrays& rwrSet(fd::MemoryModel m) const { return rwrSets[static_cast<std::size_t>(m)]; }
};

}  // namespace server
