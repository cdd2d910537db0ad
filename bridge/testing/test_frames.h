// Known frames for the bridge's tests and benchmark, built the same way by the Windows writer that
// publishes them and by the Linux side that checks what arrived.
#pragma once

#include "flightdata/flight_data.h"
#include "flightdata/memory_model.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bridge::testing {

// Record n: a few fields every reader can check (KIAS, LightBits, DEDLines, Bearing slot 3) that differ
// from one n to the next.
fd::FlightData testRecord(std::uint32_t n);

// `size` bytes: a pattern that depends on n and on the offset (so bytes no field names are checked
// too), with record n encoded over it in the model's layout.
std::vector<std::uint8_t> testFrame(fd::MemoryModel model, std::uint32_t n, std::size_t size);

}  // namespace bridge::testing
