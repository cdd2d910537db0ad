// A deterministic raw record for the automation tests: every field differs from every other and
// from 0, the texts carry NUL and control bytes, and `seed` tells records of different models or
// refreshes apart. The test server fills its raw records with it and the tests compute what they
// must read back from the same function.
#pragma once

#include "flightdata/flight_data.h"
#include "flightdata/memory_model.h"

#include <cstdint>

namespace suitetest {

inline fd::FlightData patternRecord(fd::MemoryModel model, int seed)
{
    fd::FlightData r;
    const int base = seed * 1000 + static_cast<int>(model) * 100;
    for (const fd::FieldDescriptor& f : fd::fieldTable()) {
        if (f.single) r.*f.single = static_cast<float>(base + f.order) + 0.1f;  // not exact in binary
        if (f.integer) r.*f.integer = base + f.order;
        if (f.text)
            for (std::size_t i = 0; i < fd::Text130::kSize; ++i)
                (r.*f.text).bytes[i] = static_cast<char>((seed + f.order + i) % 256);
    }
    r.LightBits = static_cast<std::int32_t>(0x80000000u | static_cast<std::uint32_t>(base));
    // Engine 2 values are set under every model so that the snapshot's zeroing shows.
    const std::size_t slotCount = fd::modelInfo(model).rwrSlots;
    for (const fd::RwrDescriptor& a : fd::rwrTable())
        for (std::size_t i = 0; i < slotCount; ++i) {
            const int v = base + static_cast<int>(a.id) * 50 + static_cast<int>(i);
            if (a.integers) (r.rwr.*a.integers)[i] = v;
            if (a.singles) (r.rwr.*a.singles)[i] = static_cast<float>(v) + 0.5f;
        }
    return r;
}

}  // namespace suitetest
