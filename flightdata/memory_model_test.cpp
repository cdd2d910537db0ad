#include "flightdata/memory_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using fd::MemoryModel;

void putLe32(std::vector<std::uint8_t>& a, std::size_t off, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) a[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putSingle(std::vector<std::uint8_t>& a, std::size_t off, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    putLe32(a, off, v);
}

TEST(MemoryModels, TableAndLookups)
{
    const auto& m = fd::memoryModels();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].displayText, "Open Falcon");
    EXPECT_EQ(m[1].displayText, "BMS 2.x");
    EXPECT_EQ(m[2].displayText, "Allied Force");
    EXPECT_EQ(fd::modelInfo(MemoryModel::OF).areaSize, 1948u);
    EXPECT_EQ(fd::modelInfo(MemoryModel::BMS2).areaSize, 1320u);
    EXPECT_EQ(fd::modelInfo(MemoryModel::BMS2).rwrSlots, 21u);
    EXPECT_EQ(fd::modelFromCode("BMS2"), MemoryModel::BMS2);
    EXPECT_EQ(fd::modelFromCode("bms2"), std::nullopt);
    EXPECT_EQ(fd::modelFromDisplayText("Allied Force"), MemoryModel::AF);
    EXPECT_EQ(fd::modelFromDisplayText("Open falcon"), std::nullopt);
}

// Hand-made areas written byte by byte at the documented offsets, decoded through the table.
TEST(MemoryModels, DecodeHandMadeAreas)
{
    struct Case {
        MemoryModel model;
        std::size_t kias, rpm2, lightBits, ded, ufct, bearing, fwdFuel, versionNum;
    };
    const Case cases[] = {
        {MemoryModel::OF, 52, 0, 108, 236, 756, 932, 1916, 1944},
        {MemoryModel::AF, 52, 0, 108, 236, 756, 932, 1916, 1944},
        {MemoryModel::BMS2, 52, 92, 124, 252, 772, 868, 1288, 1316},
    };
    for (const Case& c : cases) {
        const auto& info = fd::modelInfo(c.model);
        std::vector<std::uint8_t> area(info.areaSize, 0);
        putSingle(area, c.kias, 350.25f);
        if (info.engine2) putSingle(area, c.rpm2, 88.5f);
        putLe32(area, c.lightBits, 0x80000000u);  // bit 31 alone
        const char ded[] = "DED LINE 1";
        std::memcpy(&area[c.ded], ded, sizeof ded - 1);  // rest of the line stays NUL
        area[c.ded + 129] = '\r';                        // control bytes are kept
        putLe32(area, c.ufct, 77);
        putSingle(area, c.bearing + 4 * (info.rwrSlots - 1), -1.5f);  // last slot
        putSingle(area, c.fwdFuel, 1234.5f);
        putLe32(area, c.versionNum, 0xFFFFFFFFu);

        fd::FlightData d;
        d.RPM2 = 5;  // replaced as a whole
        ASSERT_FALSE(fd::decodeArea(area, c.model, d).has_value());
        const std::string label(info.code);
        EXPECT_EQ(d.KIAS, 350.25f) << label;
        EXPECT_EQ(d.RPM2, info.engine2 ? 88.5f : 0.0f) << label;
        EXPECT_EQ(d.LightBits, INT32_MIN) << label;
        EXPECT_EQ(d.DEDLines.view().size(), 130u);
        EXPECT_EQ(d.DEDLines.view().substr(0, 11), std::string_view("DED LINE 1\0", 11)) << label;
        EXPECT_EQ(d.DEDLines.bytes[129], '\r') << label;
        EXPECT_EQ(d.UFCTChan, 77) << label;
        EXPECT_EQ(d.rwr.Bearing[info.rwrSlots - 1], -1.5f) << label;
        EXPECT_EQ(d.FWDFuel, 1234.5f) << label;
        EXPECT_EQ(d.VersionNum, -1) << label;
    }
}

TEST(MemoryModels, ShortAreaDecodesNothing)
{
    std::vector<std::uint8_t> area(1947, 0xAB);
    fd::FlightData d;
    d.KIAS = 7;
    EXPECT_EQ(fd::decodeArea(area, MemoryModel::OF, d), fd::DecodeError::AreaTooShort);
    EXPECT_EQ(d.KIAS, 7.0f);
    // The same bytes are long enough for BMS2.
    EXPECT_FALSE(fd::decodeArea(area, MemoryModel::BMS2, d).has_value());
}

TEST(MemoryModels, EncodeDecodeRoundTripAndUnnamedBytesKept)
{
    for (const auto& info : fd::memoryModels()) {
        fd::FlightData in;
        float v = 1.0f;
        for (const auto& f : fd::fieldTable()) {
            if (f.single) in.*f.single = (v += 1.25f);
            if (f.integer) in.*f.integer = static_cast<std::int32_t>(v * -1000);
            if (f.text) (in.*f.text).assign(std::string(f.name) + "\x01\r\n");
        }
        for (std::size_t i = 0; i < info.rwrSlots; ++i) {
            in.rwr.RWRSymbol[i] = static_cast<std::int32_t>(i) - 3;
            in.rwr.Selected[i] = 0.5f * static_cast<float>(i);
        }
        std::vector<std::uint8_t> area(fd::kMaxAreaSize + 16, 0xEE);
        ASSERT_TRUE(fd::encodeArea(in, info.model, area));
        if (info.model != MemoryModel::BMS2) {
            EXPECT_EQ(area[1752], 0xEE) << "unread block untouched";
        }
        EXPECT_EQ(area[info.areaSize], 0xEE) << "nothing written past the layout";

        fd::FlightData out;
        ASSERT_FALSE(fd::decodeArea(area, info.model, out).has_value());
        fd::FlightData expect = in;
        if (!info.engine2) {
            for (auto id : {fd::FieldId::NozzlePos2, fd::FieldId::RPM2, fd::FieldId::FTIT2,
                            fd::FieldId::OilPressure2})
                expect.*fd::field(id).single = 0;
        }
        for (std::size_t i = info.rwrSlots; i < fd::kMaxRwrSlots; ++i) {
            expect.rwr.RWRSymbol[i] = 0;
            expect.rwr.Selected[i] = 0;
        }
        EXPECT_TRUE(out == expect) << info.code;
    }
}

TEST(MemoryModels, LayoutEndsAtTheModelSize)
{
    for (const auto& info : fd::memoryModels()) {
        std::size_t end = 0;
        for (const auto& f : fd::fieldTable())
            if (auto off = fd::fieldOffset(info.model, f.id))
                end = std::max(end, *off + (f.type == fd::FieldType::Text130 ? 130 : 4));
        EXPECT_EQ(end, info.areaSize) << info.code;
        EXPECT_EQ(fd::rwrOffset(info.model, fd::RwrArrayId::Lethality) + 4 * info.rwrSlots,
                  info.model == MemoryModel::BMS2 ? 1288u : 1752u);
    }
}

}  // namespace
