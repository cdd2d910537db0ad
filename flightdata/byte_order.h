// Little-endian loads and stores through memcpy: area bytes are never reinterpreted in place.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace fd::bytes {

inline std::uint32_t loadLe32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline void storeLe32(std::uint8_t* p, std::uint32_t v)
{
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline float loadSingle(const std::uint8_t* p) { return std::bit_cast<float>(loadLe32(p)); }
inline std::int32_t loadLong(const std::uint8_t* p) { return static_cast<std::int32_t>(loadLe32(p)); }
inline void storeSingle(std::uint8_t* p, float v) { storeLe32(p, std::bit_cast<std::uint32_t>(v)); }
inline void storeLong(std::uint8_t* p, std::int32_t v) { storeLe32(p, static_cast<std::uint32_t>(v)); }

}  // namespace fd::bytes
