// The flight data record shared by the data server and the control station.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace fd {

// A fixed display text: five lines of 26 single-byte characters laid end to end, taken as they
// stand (NUL and control bytes included).
struct Text130 {
    static constexpr std::size_t kSize = 130;
    static constexpr std::size_t kLineLength = 26;
    static constexpr std::size_t kLines = 5;
    std::array<char, kSize> bytes{};

    std::string_view view() const { return {bytes.data(), bytes.size()}; }
    std::string_view line(std::size_t index) const  // 0-based line
    {
        return view().substr(index * kLineLength, kLineLength);
    }
    // Copies exactly 130 bytes: a shorter text is padded with `pad`, a longer one cut.
    void assign(std::string_view text, char pad = '\0');
    bool operator==(const Text130&) const = default;
};

enum class FieldType : std::uint8_t { Single, Long, Text130, Boolean, String };

// Stable identifiers of the 81 fields, in property order.
enum class FieldId : std::uint8_t {
#define FD_FIELD(name, type, of, bms) name,
#include "fields.def"
#undef FD_FIELD
};
inline constexpr std::size_t kFieldCount = 81;

enum class RwrArrayId : std::uint8_t {
#define FD_RWR(name, type, of, bms) name,
#include "rwr.def"
#undef FD_RWR
};
inline constexpr std::size_t kRwrArrayCount = 6;
inline constexpr std::size_t kMaxRwrSlots = 41;

// One set of the six parallel radar-warning arrays, sized for the largest model.
struct RwrArrays {
    std::array<std::int32_t, kMaxRwrSlots> RWRSymbol{};
    std::array<float, kMaxRwrSlots> Bearing{};
    std::array<float, kMaxRwrSlots> MissileActivity{};
    std::array<float, kMaxRwrSlots> MissileLaunch{};
    std::array<float, kMaxRwrSlots> Selected{};
    std::array<float, kMaxRwrSlots> Lethality{};
    bool operator==(const RwrArrays&) const = default;
};

namespace detail {
template <FieldType T> struct FieldStorage;
template <> struct FieldStorage<FieldType::Single> { using type = float; };
template <> struct FieldStorage<FieldType::Long> { using type = std::int32_t; };
template <> struct FieldStorage<FieldType::Text130> { using type = Text130; };
template <> struct FieldStorage<FieldType::Boolean> { using type = bool; };
struct NoStorage {
    bool operator==(const NoStorage&) const = default;
};
template <> struct FieldStorage<FieldType::String> { using type = NoStorage; };
}  // namespace detail

// Every field by its name. `FalconVersion` and `ClassDescription` come from the server's state or
// are constant, so the record holds no storage for them; `Tarvexy` is the active flag.
struct FlightData {
#define FD_FIELD(name, kind, of, bms) \
    [[no_unique_address]] detail::FieldStorage<FieldType::kind>::type name{};
#include "fields.def"
#undef FD_FIELD
    RwrArrays rwr;
    bool operator==(const FlightData&) const = default;
};

struct FieldDescriptor {
    std::string_view name;
    FieldType type;
    int order;  // 1-based position in the property order
    FieldId id;
    float FlightData::*single = nullptr;
    std::int32_t FlightData::*integer = nullptr;
    Text130 FlightData::*text = nullptr;
    bool FlightData::*boolean = nullptr;
};

struct RwrDescriptor {
    std::string_view name;
    FieldType elementType;  // Long for RWRSymbol, Single for the others
    RwrArrayId id;
    std::array<std::int32_t, kMaxRwrSlots> RwrArrays::*integers = nullptr;
    std::array<float, kMaxRwrSlots> RwrArrays::*singles = nullptr;
};

const std::array<FieldDescriptor, kFieldCount>& fieldTable();
const FieldDescriptor& field(FieldId id);
const FieldDescriptor* findField(std::string_view name);

const std::array<RwrDescriptor, kRwrArrayCount>& rwrTable();
const RwrDescriptor& rwrArray(RwrArrayId id);
const RwrDescriptor* findRwrArray(std::string_view name);

std::string_view fieldTypeName(FieldType type);

inline constexpr std::string_view kClassDescription = "FlightData";

}  // namespace fd
