// Little-endian loads and stores through memcpy: area and file bytes are never reinterpreted in
// place. Used by the memory models' layouts and by the f4sim recording format.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

namespace fd::bytes {

template <std::unsigned_integral T>
constexpr T reverseBytes(T v)
{
    if constexpr (sizeof(T) == 1) return v;
    else if constexpr (sizeof(T) == 2) return __builtin_bswap16(v);
    else if constexpr (sizeof(T) == 4) return __builtin_bswap32(v);
    else return __builtin_bswap64(v);
}

// The little-endian T at `p` (no alignment needed).
template <std::unsigned_integral T>
T loadLe(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = reverseBytes(v);
    return v;
}

template <std::unsigned_integral T>
void storeLe(std::uint8_t* p, T v)
{
    if constexpr (std::endian::native == std::endian::big) v = reverseBytes(v);
    std::memcpy(p, &v, sizeof v);
}

inline std::uint32_t loadLe32(const std::uint8_t* p) { return loadLe<std::uint32_t>(p); }
inline void storeLe32(std::uint8_t* p, std::uint32_t v) { storeLe(p, v); }

inline float loadSingle(const std::uint8_t* p) { return std::bit_cast<float>(loadLe32(p)); }
inline std::int32_t loadLong(const std::uint8_t* p) { return static_cast<std::int32_t>(loadLe32(p)); }
inline void storeSingle(std::uint8_t* p, float v) { storeLe32(p, std::bit_cast<std::uint32_t>(v)); }
inline void storeLong(std::uint8_t* p, std::int32_t v) { storeLe32(p, static_cast<std::uint32_t>(v)); }

}  // namespace fd::bytes
