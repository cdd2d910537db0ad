#include "server/core/record_object.h"

#include <gtest/gtest.h>

namespace {

struct State : server::ServerState {
    fd::MemoryModel model = fd::MemoryModel::OF;
    std::array<fd::FlightData, 3> raw{};
    fd::MemoryModel memoryModel() const override { return model; }
    bool isActive() const override { return true; }
    const fd::FlightData& rawRecord(fd::MemoryModel m) const override { return raw[static_cast<int>(m)]; }
};

TEST(RecordObject, SnapshotPerModelArraySets)
{
    State s;
    for (int m = 0; m < 3; ++m) {
        s.raw[m].KIAS = 100.0f + m;
        s.raw[m].RPM2 = 50.0f + m;
        s.raw[m].DEDLines.assign("DED");
        for (std::size_t i = 0; i < fd::kMaxRwrSlots; ++i) s.raw[m].rwr.Bearing[i] = 10.0f * m + i;
    }
    server::RecordObject o;
    EXPECT_EQ(o.fields.KIAS, 0.0f) << "a fresh object reads 0";

    s.model = fd::MemoryModel::BMS2;
    o.snapshot(s);
    EXPECT_EQ(o.fields.KIAS, 101.0f);
    EXPECT_EQ(o.fields.RPM2, 51.0f);
    EXPECT_EQ(o.rwrValue(fd::MemoryModel::BMS2, fd::RwrArrayId::Bearing, 20), 30.0f);
    EXPECT_EQ(o.rwrValue(fd::MemoryModel::BMS2, fd::RwrArrayId::Bearing, 21), std::nullopt);
    EXPECT_EQ(o.rwrValue(fd::MemoryModel::BMS2, fd::RwrArrayId::Bearing, -1), std::nullopt);
    EXPECT_EQ(o.rwrValue(fd::MemoryModel::OF, fd::RwrArrayId::Bearing, 40), 0.0f) << "OF set untouched";

    s.model = fd::MemoryModel::OF;
    o.snapshot(s);
    EXPECT_EQ(o.fields.KIAS, 100.0f);
    EXPECT_EQ(o.fields.RPM2, 0.0f) << "engine 2 is 0 under OF";
    EXPECT_EQ(o.fields.DEDLines, s.raw[0].DEDLines);
    EXPECT_EQ(o.rwrValue(fd::MemoryModel::OF, fd::RwrArrayId::Bearing, 40), 40.0f);
    EXPECT_EQ(o.rwrValue(fd::MemoryModel::BMS2, fd::RwrArrayId::Bearing, 20), 30.0f)
        << "the BMS2 set keeps its last snapshot";
}

}  // namespace
