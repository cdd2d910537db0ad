// Known frames for the bridge's tests and benchmark, built the same way by the Windows writer that
// publishes them and by the Linux side that checks what arrived.
#pragma once

#include "flightdata/memory_model.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bridge::testing {

// `size` bytes: a pattern that depends on n and on the offset (so bytes no field names are checked
// too), with the test pattern record of seed n encoded over it in the model's layout when it fits.
std::vector<std::uint8_t> testFrame(fd::MemoryModel model, std::uint32_t n, std::size_t size);

// The LightBits of frame n, different for every n below 2,000,000.
std::int32_t testLightBits(fd::MemoryModel model, std::uint32_t n);

}  // namespace bridge::testing
