#include "cell_number.h"

#include <gtest/gtest.h>

#include <cmath>

namespace station {
namespace {

TEST(CellNumber, LeadingNumberOfACell)
{
    struct Case {
        const char* cell;
        std::optional<double> value;
    };
    for (const Case& c : {Case{"12", 12.0}, Case{" 12abc", 12.0}, Case{"\t-3.5", -3.5}, Case{"+7", 7.0},
                          Case{"1024", 1024.0}, Case{"", 0.0}, Case{"abc", 0.0}, Case{"-", 0.0},
                          Case{"2.5E1x", 25.0}, Case{"1e-400", 0.0}, Case{"1e400", std::nullopt},
                          Case{"007", 7.0}, Case{"-0", 0.0}, Case{"123456789012345", 123456789012345.0},
                          Case{"1234567890123456789", 1234567890123456789.0}, Case{"-2147483648", -2147483648.0}})
        EXPECT_EQ(leadingCellNumber(c.cell), c.value) << '"' << c.cell << '"';
}

TEST(CellNumber, WholeCellAllowsOnlyBlanksAroundTheNumber)
{
    struct Case {
        const char* cell;
        std::optional<double> value;
    };
    for (const Case& c : {Case{"2", 2.0}, Case{" 2 ", 2.0}, Case{"\t4\t", 4.0}, Case{"-1", -1.0},
                          Case{"2.5", 2.5}, Case{"", std::nullopt}, Case{"  ", std::nullopt},
                          Case{"2x", std::nullopt}, Case{"x2", std::nullopt}, Case{"1 2", std::nullopt},
                          Case{"1e400", std::nullopt}})
        EXPECT_EQ(wholeCellNumber(c.cell), c.value) << '"' << c.cell << '"';
}

TEST(CellNumber, NearestIntegerHalvesToEvenWithinTheType)
{
    EXPECT_EQ(toInteger16(2.5), 2);
    EXPECT_EQ(toInteger16(3.5), 4);
    EXPECT_EQ(toInteger16(-2.5), -2);
    EXPECT_EQ(toInteger16(32767.4), 32767);
    EXPECT_EQ(toInteger16(32767.5), std::nullopt);
    EXPECT_EQ(toInteger16(-32768.5), -32768);
    EXPECT_EQ(toInteger16(std::nan("")), std::nullopt);
    EXPECT_EQ(toInteger32(-2147483648.0), -2147483647 - 1);
    EXPECT_EQ(toInteger32(2147483648.0), std::nullopt);
    EXPECT_EQ(toInteger32(2147483646.5), 2147483646);
    EXPECT_EQ(toInteger32(INFINITY), std::nullopt);
}

}  // namespace
}  // namespace station
