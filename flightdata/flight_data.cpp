#include "flight_data.h"

#include <algorithm>
#include <cstring>

namespace fd {

void Text130::assign(std::string_view text, char pad)
{
    const std::size_t n = std::min(text.size(), kSize);
    std::memcpy(bytes.data(), text.data(), n);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), pad);
}

namespace {

constexpr FieldDescriptor describe(std::string_view name, int order, FieldId id,
                                   float FlightData::*m)
{
    return {name, FieldType::Single, order, id, m, nullptr, nullptr, nullptr};
}
constexpr FieldDescriptor describe(std::string_view name, int order, FieldId id,
                                   std::int32_t FlightData::*m)
{
    return {name, FieldType::Long, order, id, nullptr, m, nullptr, nullptr};
}
constexpr FieldDescriptor describe(std::string_view name, int order, FieldId id,
                                   Text130 FlightData::*m)
{
    return {name, FieldType::Text130, order, id, nullptr, nullptr, m, nullptr};
}
constexpr FieldDescriptor describe(std::string_view name, int order, FieldId id,
                                   bool FlightData::*m)
{
    return {name, FieldType::Boolean, order, id, nullptr, nullptr, nullptr, m};
}
constexpr FieldDescriptor describe(std::string_view name, int order, FieldId id,
                                   detail::NoStorage FlightData::*)
{
    return {name, FieldType::String, order, id, nullptr, nullptr, nullptr, nullptr};
}

const std::array<FieldDescriptor, kFieldCount> kFields = [] {
    std::array<FieldDescriptor, kFieldCount> t{};
    int order = 0;
#define FD_FIELD(name, type, of, bms) \
    t[order] = describe(#name, order + 1, FieldId::name, &FlightData::name); \
    ++order;
#include "fields.def"
#undef FD_FIELD
    return t;
}();

constexpr RwrDescriptor describeRwr(std::string_view name, RwrArrayId id,
                                    std::array<std::int32_t, kMaxRwrSlots> RwrArrays::*m)
{
    return {name, FieldType::Long, id, m, nullptr};
}
constexpr RwrDescriptor describeRwr(std::string_view name, RwrArrayId id,
                                    std::array<float, kMaxRwrSlots> RwrArrays::*m)
{
    return {name, FieldType::Single, id, nullptr, m};
}

const std::array<RwrDescriptor, kRwrArrayCount> kRwr = [] {
    std::array<RwrDescriptor, kRwrArrayCount> t{};
    int i = 0;
#define FD_RWR(name, type, of, bms) t[i++] = describeRwr(#name, RwrArrayId::name, &RwrArrays::name);
#include "rwr.def"
#undef FD_RWR
    return t;
}();

}  // namespace

const std::array<FieldDescriptor, kFieldCount>& fieldTable() { return kFields; }
const FieldDescriptor& field(FieldId id) { return kFields[static_cast<std::size_t>(id)]; }

const FieldDescriptor* findField(std::string_view name)
{
    for (const auto& f : kFields)
        if (f.name == name) return &f;
    return nullptr;
}

const std::array<RwrDescriptor, kRwrArrayCount>& rwrTable() { return kRwr; }
const RwrDescriptor& rwrArray(RwrArrayId id) { return kRwr[static_cast<std::size_t>(id)]; }

const RwrDescriptor* findRwrArray(std::string_view name)
{
    for (const auto& r : kRwr)
        if (r.name == name) return &r;
    return nullptr;
}

std::string_view fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Single: return "Single";
    case FieldType::Long: return "Long";
    case FieldType::Text130: return "Text130";
    case FieldType::Boolean: return "Boolean";
    case FieldType::String: return "String";
    }
    return "?";
}

}  // namespace fd
