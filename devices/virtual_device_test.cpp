#include "devices/virtual_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace devices {
namespace {

struct Seen {
    Operation op;
    int index;
    bool ok;
    bool changed;
};

class CountingSink : public WriteSink {
public:
    void written(const VirtualDevice&, Operation op, int index, const WriteValue&, bool ok, bool changed) override
    {
        seen.push_back({op, index, ok, changed});
    }
    std::vector<Seen> seen;
};

BoardSpec spec(std::string_view cls, int motors = 0)
{
    return BoardSpec{std::string(cls), 1234, motors, 1.0f};
}

struct WriteCase {
    const char* name;
    BoardSpec board;
    std::function<bool(Device&)> write;
    bool ok;
};

TEST(VirtualDeviceTest, RangesOfTheRealBoards)
{
    const std::string longText(40, 'x');
    const std::vector<WriteCase> cases = {
        {"LED 0 dark", spec(kClassLed), [](Device& d) { return d.setDiscreteLED(0, 0); }, true},
        {"LED 63 full", spec(kClassLed), [](Device& d) { return d.setDiscreteLED(63, 100); }, true},
        {"LED 64 missing", spec(kClassLed), [](Device& d) { return d.setDiscreteLED(64, 50); }, false},
        {"LED -1 missing", spec(kClassLed), [](Device& d) { return d.setDiscreteLED(-1, 50); }, false},
        {"LED 101 too bright", spec(kClassLed), [](Device& d) { return d.setDiscreteLED(3, 101); }, false},
        {"LED -1 brightness", spec(kClassLed), [](Device& d) { return d.setDiscreteLED(3, -1); }, false},
        {"LED has no outputs", spec(kClassLed), [](Device& d) { return d.setOutputState(0, true); }, false},
        {"kit output 15", spec(kClassInterfaceKit), [](Device& d) { return d.setOutputState(15, true); }, true},
        {"kit output 16", spec(kClassInterfaceKit), [](Device& d) { return d.setOutputState(16, true); }, false},
        {"kit has no LEDs", spec(kClassInterfaceKit), [](Device& d) { return d.setDiscreteLED(0, 1); }, false},
        {"LCD line 1", spec(kClassTextLcd), [](Device& d) { return d.setDisplayString(1, "HELLO"); }, true},
        {"LCD line 2", spec(kClassTextLcd), [](Device& d) { return d.setDisplayString(2, "HELLO"); }, false},
        {"LCD long line", spec(kClassTextLcd), [&](Device& d) { return d.setDisplayString(0, longText); }, true},
        {"LCD backlight", spec(kClassTextLcd), [](Device& d) { return d.setBacklight(true); }, true},
        {"LCD cursor", spec(kClassTextLcd), [](Device& d) { return d.setCursorOn(false); }, true},
        {"LCD brightness 255", spec(kClassTextLcd), [](Device& d) { return d.setBrightness(255); }, true},
        {"LCD brightness 256", spec(kClassTextLcd), [](Device& d) { return d.setBrightness(256); }, false},
        {"TextLED line 3", spec(kClassTextLed), [](Device& d) { return d.setDisplayString(3, "12345678"); }, true},
        {"TextLED line 4", spec(kClassTextLed), [](Device& d) { return d.setDisplayString(4, "x"); }, false},
        {"TextLED long", spec(kClassTextLed), [&](Device& d) { return d.setDisplayString(0, longText); }, true},
        {"TextLED brightness", spec(kClassTextLed), [](Device& d) { return d.setBrightness(75); }, true},
        {"TextLED no backlight", spec(kClassTextLed), [](Device& d) { return d.setBacklight(true); }, false},
        {"servo -23", spec(kClassServo, 4), [](Device& d) { return d.setMotorPosition(0, -23.0f); }, true},
        {"servo 233", spec(kClassServo, 4), [](Device& d) { return d.setMotorPosition(3, 233.0f); }, true},
        {"servo 233.01", spec(kClassServo, 4), [](Device& d) { return d.setMotorPosition(3, 233.01f); }, false},
        {"servo -23.5", spec(kClassServo, 4), [](Device& d) { return d.setMotorPosition(0, -23.5f); }, false},
        {"servo NaN", spec(kClassServo, 4), [](Device& d) { return d.setMotorPosition(0, std::nanf("")); }, false},
        {"servo motor 4 of 4", spec(kClassServo, 4), [](Device& d) { return d.setMotorPosition(4, 0); }, false},
        {"servo motor 0 of 1", spec(kClassServo, 1), [](Device& d) { return d.setMotorPosition(0, 0); }, true},
        {"servo motor 1 of 1", spec(kClassServo, 1), [](Device& d) { return d.setMotorPosition(1, 0); }, false},
        {"servo with no motors", spec(kClassServo, 0), [](Device& d) { return d.setMotorPosition(0, 0); }, false},
        {"unknown class", spec("PhidgetRFID"), [](Device& d) { return d.setDiscreteLED(0, 0); }, false},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountingSink sink;
        VirtualDevice device(c.board, &sink);
        device.setAttached(true);
        EXPECT_EQ(c.write(device), c.ok);
        ASSERT_EQ(sink.seen.size(), 1u);
        EXPECT_EQ(sink.seen[0].ok, c.ok);
        EXPECT_EQ(sink.seen[0].changed, c.ok);

        VirtualDevice detached(c.board, &sink);
        EXPECT_FALSE(c.write(detached)) << "a detached board takes no write";
    }
}

TEST(VirtualDeviceTest, CountsOnlyWhileAttachedAndOnlyForTheirKind)
{
    VirtualDevice led(spec(kClassLed), nullptr);
    VirtualDevice servo(spec(kClassServo, 8), nullptr);
    EXPECT_EQ(led.ledCount(), std::nullopt);
    led.setAttached(true);
    servo.setAttached(true);
    EXPECT_EQ(led.ledCount(), 64);
    EXPECT_EQ(led.numOutputs(), std::nullopt);
    EXPECT_EQ(servo.numMotors(), 8);
    EXPECT_EQ(servo.ledCount(), std::nullopt);
    led.setAttached(false);
    EXPECT_EQ(led.ledCount(), std::nullopt);
    EXPECT_EQ(led.className(), "PhidgetLED") << "identity stays readable while away";
    EXPECT_EQ(led.serialNumber(), 1234);
}

TEST(VirtualDeviceTest, ChangeIsReportedOnlyWhenTheValueMoves)
{
    CountingSink sink;
    VirtualDevice lcd(spec(kClassTextLcd), &sink);
    lcd.setAttached(true);
    lcd.setDisplayString(0, "ALT");
    lcd.setDisplayString(0, "ALT");
    lcd.setDisplayString(0, "SPD");
    lcd.setDisplayString(1, "");  // the first write is a change even if it writes the power-on value
    lcd.setDisplayString(1, "");
    ASSERT_EQ(sink.seen.size(), 5u);
    EXPECT_TRUE(sink.seen[0].changed);
    EXPECT_FALSE(sink.seen[1].changed);
    EXPECT_TRUE(sink.seen[2].changed);
    EXPECT_TRUE(sink.seen[3].changed);
    EXPECT_FALSE(sink.seen[4].changed);
    EXPECT_EQ(lcd.line(0), "SPD");
    EXPECT_EQ(lcd.line(1), "");
}

TEST(VirtualDeviceTest, PluggingInAgainStartsAsAtPowerOn)
{
    CountingSink sink;
    VirtualDevice led(spec(kClassLed), &sink);
    led.setAttached(true);
    led.setDiscreteLED(5, 80);
    EXPECT_EQ(led.led(5), 80);
    led.setAttached(false);
    EXPECT_EQ(led.led(5), 80) << "the last value stays visible while away";
    led.setAttached(true);
    EXPECT_EQ(led.led(5), std::nullopt);
    led.setDiscreteLED(5, 80);
    EXPECT_TRUE(sink.seen.back().changed) << "the first write after a return counts as new";
}

}  // namespace
}  // namespace devices
