/*
 * Checks how [BOARDS] rows become bindings by running small configuration texts through the real
 * parser and then readBoardBindings. The cases cover good rows, rows that must be refused with a
 * message naming their line, and a section given twice. The read helper frames the rows for the
 * first two tests, and their expected line numbers depend on that frame.
 */
#include "station/core/board_bindings.h"

#include <gtest/gtest.h>

#include <string>

namespace station {
namespace {

BoardBindings read(const std::string& boards)
{
    return readBoardBindings(parseConfigFile("[PTLED-1]\r\n[BOARDS]\r\n" + boards + "[EPICAnalogs]\r\n").config);
}

TEST(BoardBindings, EachRowBindsOneSlotToOneSerial)
{
    const BoardBindings b = read("LED64-2,4711\r\nSERVO4-1,2001,,left console\r\nGSUIT-1,0\r\n");
    ASSERT_TRUE(b.ok()) << b.problems.front();
    ASSERT_EQ(b.bindings.size(), 3u);
    EXPECT_EQ(kBoardSlots[b.bindings[0].slot].keyword, "LED64-2");
    EXPECT_EQ(b.bindings[0].serial, 4711);
    EXPECT_EQ(b.bindings[0].line, 3u);
    // The indexes below are rows of kBoardSlots: LED64-2 is 1, GSUIT-1 is 8 and SERVO4-1 is 10.
    // Serial 0 must come back as a bound value, distinct from the empty slot 0.
    const auto slots = b.bySlot();
    EXPECT_EQ(slots[1], 4711);
    EXPECT_EQ(slots[10], 2001);
    EXPECT_EQ(slots[8], 0);
    EXPECT_EQ(slots[0], std::nullopt);
    // No section, or an empty one: nothing bound, nothing wrong.
    EXPECT_TRUE(readBoardBindings(parseConfigFile("[PTLED-1]\r\n").config).bindings.empty());
    EXPECT_TRUE(read("").ok());
}

TEST(BoardBindings, ABadRowBindsNothingAndIsNamedByItsLine)
{
    const struct {
        const char* rows;
        const char* problem;
    } cases[] = {
        {"LED64-3,1\r\n", "[BOARDS] line 3: \"LED64-3\" is no board slot"},
        {"led64-1,1\r\n", "[BOARDS] line 3: \"led64-1\" is no board slot"},
        {"LED64-1\r\n", "[BOARDS] line 3: \"\" is not a serial number (0 to 2147483647)"},
        {"LED64-1,-5\r\n", "[BOARDS] line 3: \"-5\" is not a serial number"},
        {"LED64-1,2147483648\r\n", "[BOARDS] line 3: \"2147483648\" is not a serial number"},
        {"LED64-1, 12\r\n", "[BOARDS] line 3: \" 12\" is not a serial number"},
        {"LED64-1,12\r\nIK-1,12\r\n", "[BOARDS] line 4: serial 12 is bound twice (to LED64-1 on line 3)"},
        {"IK-2,12\r\nIK-2,13\r\n", "[BOARDS] line 4: IK-2 is bound twice (to serial 12 on line 3)"},
    };
    for (const auto& c : cases) {
        const BoardBindings b = read(c.rows);
        ASSERT_EQ(b.problems.size(), 1u) << c.rows;
        // rfind with position 0 matches only at the start, so a case may give just the beginning
        // of its message.
        EXPECT_EQ(b.problems[0].rfind(c.problem, 0), 0u) << b.problems[0];
        EXPECT_LE(b.bindings.size(), 1u) << c.rows;  // the first of two rows still binds
        // Only the repeated serial counts here; the slot bound twice, IK-2, must leave the counter
        // at 0.
        EXPECT_EQ(b.serialsBoundTwice, std::string(c.problem).find("serial 12 is bound twice") != std::string::npos ? 1u : 0u);
    }
}

TEST(BoardBindings, ALaterSectionReplacesTheEarlierAsATableDoes)
{
    const StationConfig config =
        parseConfigFile("[BOARDS]\r\nLED64-1,1\r\n[PTLED-1]\r\n[BOARDS]\r\nLED64-2,2\r\n").config;
    // LED64-1,1 must vanish although its slot and serial clash with nothing: sections are not
    // merged.
    const BoardBindings b = readBoardBindings(config);
    ASSERT_EQ(b.bindings.size(), 1u);
    EXPECT_EQ(b.bindings[0].serial, 2);
}

}  // namespace
}  // namespace station
