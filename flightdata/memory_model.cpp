#include "memory_model.h"

#include "byte_order.h"

#include <cstring>

namespace fd {

namespace {

const std::array<MemoryModelInfo, 3> kModels = {{
    {MemoryModel::OF, "Open Falcon", "OF", 1948, 41, false},
    {MemoryModel::BMS2, "BMS 2.x", "BMS2", 1320, 21, true},
    {MemoryModel::AF, "Allied Force", "AF", 1948, 41, false},
}};

struct Offsets {
    int ofAf;
    int bms2;
};

constexpr std::array<Offsets, kFieldCount> kFieldOffsets = {{
#define FD_FIELD(name, type, of, bms) {of, bms},
#include "fields.def"
#undef FD_FIELD
}};

constexpr std::array<Offsets, kRwrArrayCount> kRwrOffsets = {{
#define FD_RWR(name, type, of, bms) {of, bms},
#include "rwr.def"
#undef FD_RWR
}};

int pick(const Offsets& o, MemoryModel model) { return model == MemoryModel::BMS2 ? o.bms2 : o.ofAf; }

}  // namespace

const std::array<MemoryModelInfo, 3>& memoryModels() { return kModels; }
const MemoryModelInfo& modelInfo(MemoryModel model) { return kModels[static_cast<std::size_t>(model)]; }

std::optional<MemoryModel> modelFromCode(std::string_view code)
{
    for (const auto& m : kModels)
        if (m.code == code) return m.model;
    return std::nullopt;
}

std::optional<MemoryModel> modelFromDisplayText(std::string_view text)
{
    for (const auto& m : kModels)
        if (m.displayText == text) return m.model;
    return std::nullopt;
}

std::optional<std::size_t> fieldOffset(MemoryModel model, FieldId id)
{
    const int off = pick(kFieldOffsets[static_cast<std::size_t>(id)], model);
    if (off < 0) return std::nullopt;
    return static_cast<std::size_t>(off);
}

std::size_t rwrOffset(MemoryModel model, RwrArrayId id)
{
    return static_cast<std::size_t>(pick(kRwrOffsets[static_cast<std::size_t>(id)], model));
}

bool isEngine2Field(FieldId id)
{
    const auto& o = kFieldOffsets[static_cast<std::size_t>(id)];
    return o.ofAf < 0 && o.bms2 >= 0;
}

std::optional<DecodeError> decodeArea(std::span<const std::uint8_t> area, MemoryModel model,
                                      FlightData& out)
{
    const MemoryModelInfo& info = modelInfo(model);
    if (area.size() < info.areaSize) return DecodeError::AreaTooShort;
    const std::uint8_t* base = area.data();

    out = FlightData{};
    for (const FieldDescriptor& f : fieldTable()) {
        const auto off = fieldOffset(model, f.id);
        if (!off) continue;
        const std::uint8_t* p = base + *off;
        switch (f.type) {
        case FieldType::Single: out.*f.single = bytes::loadSingle(p); break;
        case FieldType::Long: out.*f.integer = bytes::loadLong(p); break;
        case FieldType::Text130: std::memcpy((out.*f.text).bytes.data(), p, Text130::kSize); break;
        case FieldType::Boolean:
        case FieldType::String: break;
        }
    }
    for (const RwrDescriptor& r : rwrTable()) {
        const std::uint8_t* p = base + rwrOffset(model, r.id);
        for (std::size_t i = 0; i < info.rwrSlots; ++i, p += 4) {
            if (r.integers)
                (out.rwr.*r.integers)[i] = bytes::loadLong(p);
            else
                (out.rwr.*r.singles)[i] = bytes::loadSingle(p);
        }
    }
    return std::nullopt;
}

bool encodeArea(const FlightData& record, MemoryModel model, std::span<std::uint8_t> area)
{
    const MemoryModelInfo& info = modelInfo(model);
    if (area.size() < info.areaSize) return false;
    std::uint8_t* base = area.data();

    for (const FieldDescriptor& f : fieldTable()) {
        const auto off = fieldOffset(model, f.id);
        if (!off) continue;
        std::uint8_t* p = base + *off;
        switch (f.type) {
        case FieldType::Single: bytes::storeSingle(p, record.*f.single); break;
        case FieldType::Long: bytes::storeLong(p, record.*f.integer); break;
        case FieldType::Text130: std::memcpy(p, (record.*f.text).bytes.data(), Text130::kSize); break;
        case FieldType::Boolean:
        case FieldType::String: break;
        }
    }
    for (const RwrDescriptor& r : rwrTable()) {
        std::uint8_t* p = base + rwrOffset(model, r.id);
        for (std::size_t i = 0; i < info.rwrSlots; ++i, p += 4) {
            if (r.integers)
                bytes::storeLong(p, (record.rwr.*r.integers)[i]);
            else
                bytes::storeSingle(p, (record.rwr.*r.singles)[i]);
        }
    }
    return true;
}

}  // namespace fd
