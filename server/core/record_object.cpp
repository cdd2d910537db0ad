#include "record_object.h"

namespace server {

void RecordObject::snapshot(const ServerState& state)
{
    const fd::MemoryModel model = state.memoryModel();
    const fd::MemoryModelInfo& info = fd::modelInfo(model);
    const fd::FlightData& raw = state.rawRecord(model);

    for (const fd::FieldDescriptor& f : fd::fieldTable()) {
        if (f.single)
            fields.*f.single = (fd::isEngine2Field(f.id) && !info.engine2) ? 0.0f : raw.*f.single;
        else if (f.integer)
            fields.*f.integer = raw.*f.integer;
        else if (f.text)
            fields.*f.text = raw.*f.text;
    }
    fd::RwrArrays& set = rwrSet(model);
    for (std::size_t i = 0; i < info.rwrSlots; ++i) {
        set.RWRSymbol[i] = raw.rwr.RWRSymbol[i];
        set.Bearing[i] = raw.rwr.Bearing[i];
        set.MissileActivity[i] = raw.rwr.MissileActivity[i];
        set.MissileLaunch[i] = raw.rwr.MissileLaunch[i];
        set.Selected[i] = raw.rwr.Selected[i];
        set.Lethality[i] = raw.rwr.Lethality[i];
    }
}

std::optional<float> RecordObject::rwrValue(fd::MemoryModel model, fd::RwrArrayId id, int index) const
{
    const fd::MemoryModelInfo& info = fd::modelInfo(model);
    if (index < 0 || static_cast<std::size_t>(index) >= info.rwrSlots) return std::nullopt;
    const fd::RwrDescriptor& r = fd::rwrArray(id);
    const fd::RwrArrays& set = rwrSet(model);
    if (r.integers) return static_cast<float>((set.*r.integers)[static_cast<std::size_t>(index)]);
    return (set.*r.singles)[static_cast<std::size_t>(index)];
}

}  // namespace server
