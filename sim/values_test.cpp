#include "values.h"

#include "common/escape.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using fd::MemoryModel;

fd::FlightData applyAll(const std::vector<std::string>& assignments, MemoryModel model)
{
    fd::FlightData record;
    for (const auto& a : assignments) {
        const std::string error = sim::applyAssignment(a, model, record);
        EXPECT_EQ(error, "") << a;
    }
    return record;
}

// Set values, lay them out as the area would hold them and read them back through the same
// layout table the server decodes with.
TEST(Values, AssignmentsSurviveTheAreaLayoutOfEveryModel)
{
    for (const auto& info : fd::memoryModels()) {
        SCOPED_TRACE(std::string(info.code));
        const std::string lastSlot = std::to_string(info.rwrSlots - 1);
        std::vector<std::string> a = {"KIAS=250.5", "LightBits=0x80000000", "HSISet=-7",
                                      "Bearing[3]=1.5", "RWRSymbol[" + lastSlot + "]=42",
                                      "Lethality=[0.25, 0.5]", "DEDLines=\"AB\\x01\\002\\n\"",
                                      "DEDLines[2]=LINE TWO", "PFLLines[4]=\"12345678901234567890123456\"",
                                      "VersionNum=2147483647", "ShipDown=-1.5e4"};
        if (info.engine2) a.push_back("RPM2=88");
        const fd::FlightData record = applyAll(a, info.model);
        std::vector<std::uint8_t> area(info.areaSize, 0);
        ASSERT_TRUE(fd::encodeArea(record, info.model, area));
        fd::FlightData back;
        ASSERT_FALSE(fd::decodeArea(area, info.model, back));

        EXPECT_EQ(back.KIAS, 250.5f);
        EXPECT_EQ(back.LightBits, INT32_MIN);
        EXPECT_EQ(back.HSISet, -7);
        EXPECT_EQ(back.rwr.Bearing[3], 1.5f);
        EXPECT_EQ(back.rwr.RWRSymbol[info.rwrSlots - 1], 42);
        EXPECT_EQ(back.rwr.Lethality[0], 0.25f);
        EXPECT_EQ(back.rwr.Lethality[1], 0.5f);
        EXPECT_EQ(back.rwr.Lethality[2], 0.0f);
        EXPECT_EQ(back.VersionNum, 2147483647);
        EXPECT_EQ(back.ShipDown, -15000.0f);
        EXPECT_EQ(back.DEDLines.line(0), std::string_view("AB\x01\x02\n\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 26));
        EXPECT_EQ(back.DEDLines.line(2), std::string_view("LINE TWO\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 26));
        EXPECT_EQ(back.PFLLines.line(4), "12345678901234567890123456");
        EXPECT_EQ(back.RPM2, info.engine2 ? 88.0f : 0.0f);
        EXPECT_EQ(back, record);
    }
}

TEST(Values, BadAssignmentsAreRefusedWithTheReason)
{
    auto zeros = [](int n) {
        std::string s = "0";
        for (int i = 1; i < n; ++i) s += ", 0";
        return s;
    };
    struct Case {
        MemoryModel model;
        std::string assignment;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {MemoryModel::OF, "Airspeed=1", "unknown field \"Airspeed\""},
        {MemoryModel::OF, "KIAS", "expected NAME=VALUE"},
        {MemoryModel::OF, "KIAS=fast", "is not a Single"},
        {MemoryModel::OF, "KIAS=250x", "is not a Single"},
        {MemoryModel::OF, "KIAS=", "is not a Single"},
        {MemoryModel::OF, "KIAS=1e39", "is not a Single"},
        {MemoryModel::OF, "LightBits=2147483648", "is not a Long"},
        {MemoryModel::OF, "LightBits=0x100000000", "is not a Long"},
        {MemoryModel::OF, "UFCTChan=1.5", "is not a Long"},
        {MemoryModel::OF, "RPM2=50", "not in the OF area"},
        {MemoryModel::AF, "FTIT2=50", "not in the AF area"},
        {MemoryModel::OF, "Tarvexy=1", "not in the OF area"},
        {MemoryModel::OF, "KIAS[1]=1", "not an array"},
        {MemoryModel::BMS2, "Bearing[21]=1", "slots 0 to 20 under BMS2"},
        {MemoryModel::OF, "Bearing[41]=1", "slots 0 to 40 under OF"},
        {MemoryModel::OF, "Bearing[x]=1", "malformed index"},
        {MemoryModel::OF, "Bearing=1", "is an array"},
        {MemoryModel::OF, "Bearing=[1,]", "ends in a comma"},
        {MemoryModel::OF, "RWRSymbol=[1, 2.5]", "is not a Long"},
        {MemoryModel::BMS2, "Selected=[" + zeros(22) + "]", "the list has more"},
        {MemoryModel::OF, "DEDLines=" + std::string(131, 'x'), "131 bytes, longer than 130"},
        {MemoryModel::OF, "DEDLines[1]=" + std::string(27, 'x'), "longer than 26"},
        {MemoryModel::OF, "DEDLines[5]=x", "lines 0 to 4"},
        {MemoryModel::OF, "DEDLines=\\q", "unknown escape \\q"},
        {MemoryModel::OF, "DEDLines=\\x4", "two hex digits"},
        {MemoryModel::OF, "DEDLines=ab\\", "lone backslash"},
        {MemoryModel::OF, "DEDLines=\\777", "above \\377"},
    };
    for (const Case& c : cases) {
        fd::FlightData record;
        const std::string error = sim::applyAssignment(c.assignment, c.model, record);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.assignment << " gave: " << error;
    }
}

TEST(Values, EscapedTextsCarryEveryByte)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string error;
    const std::string escaped = common::escapeBytes(all);
    for (char c : escaped) EXPECT_TRUE(c >= 32 && c < 127);
    EXPECT_EQ(sim::unescape(escaped, error).value_or("failed"), all);
    EXPECT_EQ(sim::unescape("\\a\\b\\f\\n\\r\\t\\v\\0\\12\\101\\'\\?", error).value_or("failed"),
              std::string("\a\b\f\n\r\t\v\0\n" "A'?", 12));
}

// Each dump line is an assignment: feeding a dump back reproduces the record, texts and arrays included.
TEST(Values, DumpLinesReadBackAsAssignments)
{
    for (const auto& info : fd::memoryModels()) {
        SCOPED_TRACE(std::string(info.code));
        fd::FlightData record;
        record.KIAS = 250.5f;
        record.ShipDown = -12345.5f;
        record.LightBits = INT32_MIN;
        record.LightBits2 = 0x40;
        record.UFCTChan = -12;
        record.rwr.Bearing[info.rwrSlots - 1] = 3.25f;
        record.rwr.RWRSymbol[0] = 7;
        std::string bytes;
        for (int b = 0; b < 130; ++b) bytes += static_cast<char>((b * 37) & 255);
        record.DEDLines.assign(bytes);
        record.PFLInvert.assign("\"quoted\" \\ back");
        if (info.engine2) record.OilPressure2 = 41.5f;

        const std::string dump = sim::dumpRecord(record, info.model);
        EXPECT_NE(dump.find("LightBits=0x80000000\n"), std::string::npos);
        EXPECT_NE(dump.find("KIAS=250.5\n"), std::string::npos);
        EXPECT_NE(dump.find("RWRSymbol=[7, 0,"), std::string::npos);
        EXPECT_EQ(dump.find("RPM2=") != std::string::npos, info.engine2);
        EXPECT_EQ(dump.find("Tarvexy"), std::string::npos);

        fd::FlightData back;
        std::istringstream lines(dump);
        std::string line;
        while (std::getline(lines, line))
            EXPECT_EQ(sim::applyAssignment(line, info.model, back), "") << line;
        EXPECT_EQ(back, record);
    }
}

}  // namespace
