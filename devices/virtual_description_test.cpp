#include "devices/virtual_description.h"

#include <gtest/gtest.h>

namespace devices {
namespace {

TEST(VirtualDescriptionTest, ReadsEveryKindInOrder)
{
    const auto r = parseDescription(
        "PhidgetLED@101,PhidgetInterfaceKit@102,PhidgetTextLED@201,PhidgetTextLCD@301,PhidgetServo:4@401,"
        "PhidgetServo:1@501/2.5, PhidgetServo@601");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.boards.size(), 7u);
    const std::vector<std::tuple<std::string, std::int32_t, int, float>> expected = {
        {"PhidgetLED", 101, 0, 1.0f},     {"PhidgetInterfaceKit", 102, 0, 1.0f}, {"PhidgetTextLED", 201, 0, 1.0f},
        {"PhidgetTextLCD", 301, 0, 1.0f}, {"PhidgetServo", 401, 4, 1.0f},        {"PhidgetServo", 501, 1, 2.5f},
        {"PhidgetServo", 601, 4, 1.0f},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.boards[i].className, std::get<0>(expected[i]));
        EXPECT_EQ(r.boards[i].serial, std::get<1>(expected[i]));
        EXPECT_EQ(r.boards[i].motors, std::get<2>(expected[i]));
        EXPECT_EQ(r.boards[i].version, std::get<3>(expected[i]));
    }
    EXPECT_TRUE(parseDescription("").ok());
    EXPECT_TRUE(parseDescription("").boards.empty());
    EXPECT_EQ(parseDescription("PhidgetServo:0@7,PhidgetServo:8@8").boards[1].motors, 8);
}

TEST(VirtualDescriptionTest, EachBadItemIsNamed)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"PhidgetLCD@301", "bad device \"PhidgetLCD@301\": unknown class \"PhidgetLCD\""},
        {"phidgetled@1", "bad device \"phidgetled@1\": unknown class \"phidgetled\""},
        {"PhidgetLED@1,PhidgetTextLED@1", "bad device \"PhidgetTextLED@1\": serial 1 is already used"},
        {"PhidgetLED:4@1", "bad device \"PhidgetLED:4@1\": a motor count is for PhidgetServo only"},
        {"PhidgetServo:9@1", "bad device \"PhidgetServo:9@1\": motor count \"9\""},
        {"PhidgetServo:x@1", "bad device \"PhidgetServo:x@1\": motor count \"x\""},
        {"PhidgetLED", "bad device \"PhidgetLED\": no @SERIAL"},
        {"PhidgetLED@", "bad device \"PhidgetLED@\": serial \"\""},
        {"PhidgetLED@-5", "bad device \"PhidgetLED@-5\": serial \"-5\""},
        {"PhidgetLED@2147483648", "bad device \"PhidgetLED@2147483648\": serial \"2147483648\""},
        {"PhidgetLED@12a", "bad device \"PhidgetLED@12a\": serial \"12a\""},
        {"PhidgetLED@1/abc", "bad device \"PhidgetLED@1/abc\": version \"abc\""},
        {"PhidgetLED@1/inf", "bad device \"PhidgetLED@1/inf\": version \"inf\""},
        {"PhidgetLED@1,,PhidgetLED@2", "bad device \"\": empty item"},
        {"PhidgetLED@1,", "bad device \"\": empty item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parseDescription(c.text);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.boards.empty());
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << "one line";
    }
}

TEST(VirtualDescriptionTest, TimelineSortedByTimeStable)
{
    const auto boards = parseDescription("PhidgetLED@101,PhidgetTextLCD@301").boards;
    const auto r = parseTimeline("2.0:attach:101, 1.5:detach:101,2.5:error:301,2.0:detach:301", boards);
    ASSERT_TRUE(r.ok()) << r.error;
    const std::vector<TimelineEvent> expected = {
        {1.5, DeviceAction::Detach, 101},
        {2.0, DeviceAction::Attach, 101},
        {2.0, DeviceAction::Detach, 301},
        {2.5, DeviceAction::Error, 301},
    };
    EXPECT_EQ(r.events, expected);
    EXPECT_TRUE(parseTimeline("", boards).ok());
}

TEST(VirtualDescriptionTest, EachBadEventIsNamed)
{
    const auto boards = parseDescription("PhidgetLED@101").boards;
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"1.5:explode:101", "bad device event \"1.5:explode:101\": unknown action \"explode\""},
        {"1.5:Detach:101", "bad device event \"1.5:Detach:101\": unknown action \"Detach\""},
        {"1.5:detach:999", "bad device event \"1.5:detach:999\": no device with serial 999"},
        {"-1:detach:101", "bad device event \"-1:detach:101\": time \"-1\""},
        {"x:detach:101", "bad device event \"x:detach:101\": time \"x\""},
        {"nan:detach:101", "bad device event \"nan:detach:101\": time \"nan\""},
        {"1.5:detach", "bad device event \"1.5:detach\": not SECONDS:ACTION:SERIAL"},
        {"1.5:detach:abc", "bad device event \"1.5:detach:abc\": serial \"abc\""},
        {"1:attach:101,,2:detach:101", "bad device event \"\": empty item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parseTimeline(c.text, boards);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.events.empty());
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    }
}

}  // namespace
}  // namespace devices
