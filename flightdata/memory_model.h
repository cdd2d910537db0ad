// The simulator builds ("memory models") and their byte layouts of the shared-memory area.
#pragma once

#include "flight_data.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace fd {

enum class MemoryModel : std::uint8_t { OF, BMS2, AF };

struct MemoryModelInfo {
    MemoryModel model;
    std::string_view displayText;  // as the server's model list shows it
    std::string_view code;         // as FalconVersion reports it
    std::size_t areaSize;          // bytes copied per refresh
    std::size_t rwrSlots;          // slots per radar-warning array
    bool engine2;                  // NozzlePos2, RPM2, FTIT2, OilPressure2 present
};

inline constexpr std::string_view kAreaName = "FalconSharedMemoryArea";
inline constexpr std::size_t kMaxAreaSize = 1948;

const std::array<MemoryModelInfo, 3>& memoryModels();  // in list order: OF, BMS2, AF
const MemoryModelInfo& modelInfo(MemoryModel model);
std::optional<MemoryModel> modelFromCode(std::string_view code);
std::optional<MemoryModel> modelFromDisplayText(std::string_view text);

// Offset of a field in the area of `model`, or nullopt when the model has no such field
// (engine 2 under OF/AF; the server-state fields under every model).
std::optional<std::size_t> fieldOffset(MemoryModel model, FieldId id);
std::size_t rwrOffset(MemoryModel model, RwrArrayId id);
// True for the four engine 2 fields.
bool isEngine2Field(FieldId id);

enum class DecodeError : std::uint8_t { AreaTooShort };

// Converts the bytes of one area into the model's raw record. The record is replaced as a whole:
// fields the model lacks are 0, slots beyond the model's count are 0, `Tarvexy` is false.
// Numbers are little-endian whatever the host; an area shorter than the layout decodes nothing.
std::optional<DecodeError> decodeArea(std::span<const std::uint8_t> area, MemoryModel model,
                                      FlightData& out);

// Writes every field the model has into `area` (which must hold at least the layout's size);
// bytes the layout does not name are left as they are. The inverse of decodeArea.
bool encodeArea(const FlightData& record, MemoryModel model, std::span<std::uint8_t> area);

}  // namespace fd
