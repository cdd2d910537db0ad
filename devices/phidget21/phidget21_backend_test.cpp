// The Phidget21 backend over the fake library (its path in SUITE_FAKE_PHIDGET21), through the real
// dlopen: the fake runs every handler on a thread of its own, as the vendor's library does.
#include "devices/phidget21/phidget21_backend.h"

#include "devices/backend_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace devices::phidget21 {
namespace {

using testing::Station;

// Fixture that runs the real backend against the fake library and collects in a Station what the
// backend announces.
class Phidget21Test : public testing::VendorBackendTest<Phidget21Backend> {
protected:
    Phidget21Test() : VendorBackendTest("SUITE_FAKE_PHIDGET21", "fakePhidget21") {}
    // The backend with the station's manager open.
    void make(const char* boards)
    {
        // The base creates the backend. The manager is opened only when that gave one, so a failed
        // load doesn't lead to a call on a null backend.
        VendorBackendTest::make(boards);
        if (backend)
            open(station);
    }

    // Keeps the boards by serial number, along with the attach and detach entries, the errors and
    // the threads they came on.
    Station station;
};

// Covers the four shared kinds and the TextLED, with two servo boards that differ only in their
// motor count.
TEST_F(Phidget21Test, EveryKindIsAnnouncedWithTheCountsItReports)
{
    make("PhidgetLED@101,PhidgetInterfaceKit@102,PhidgetTextLED@201,PhidgetTextLCD@301,PhidgetServo:4@401,"
         "PhidgetServo:1@501");
    // Nothing reaches the station until its own thread delivers it, so the test has to pump while
    // it waits.
    ASSERT_TRUE(pump->until([&] { return station.boards.size() == 6; })) << station.seen.size();
    // Comparing the whole set proves that no announcement ran on the library's thread, whose id
    // would be a second element.
    EXPECT_EQ(station.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(station.boards[101]->ledCount(), 64);
    EXPECT_EQ(station.boards[102]->numOutputs(), 16);
    EXPECT_EQ(station.boards[201]->className(), "PhidgetTextLED");
    EXPECT_EQ(station.boards[401]->numMotors(), 4);
    EXPECT_EQ(station.boards[501]->numMotors(), 1);
    EXPECT_FLOAT_EQ(station.boards[301]->version(), 100.0f);
    // One open handle for each of the six boards.
    EXPECT_EQ(fake.openHandles(), 6);
}

// The cases run in order on the same boards, and the servo ones depend on those before them.
TEST_F(Phidget21Test, WritesAreTheLibrarysCallsOneForOne)
{
    make("PhidgetLED@101,PhidgetTextLED@201,PhidgetTextLCD@301,PhidgetServo:4@401");
    ASSERT_TRUE(pump->until([&] { return station.boards.size() == 4; }));
    // Drops what was recorded while attaching, so the first case sees only its own calls.
    fake.takeCalls();
    DevicePtr led = station.boards[101], textLed = station.boards[201], lcd = station.boards[301],
              servo = station.boards[401];
    // Each write of the station, whether the board takes it, and the library's calls it makes.
    const struct {
        const char* what;
        std::function<bool()> write;
        bool taken;
        // Call, serial number, index and value, with -1 as the index where the write addresses the
        // whole board. A text is cut to the display's width: "FUEL 6200 LBS" becomes "FUEL 620", 8
        // characters.
        std::vector<std::string> calls;
    } cases[] = {
        {"LED", [&] { return led->setDiscreteLED(3, 75); }, true, {"setDiscreteLED 101 3 75"}},
        {"TextLED brightness", [&] { return textLed->setBrightness(75); }, true, {"setBrightness 201 -1 75"}},
        {"a line longer than the TextLED's 8 columns", [&] { return textLed->setDisplayString(3, "FUEL 6200 LBS"); },
         true, {"setDisplayString 201 3 FUEL 620"}},
        {"a line the TextLED lacks", [&] { return textLed->setDisplayString(4, "X"); }, false, {}},
        {"backlight", [&] { return lcd->setBacklight(true); }, true, {"setBacklight 301 -1 1"}},
        {"cursor", [&] { return lcd->setCursorOn(false); }, true, {"setCursorOn 301 -1 0"}},
        {"LCD line", [&] { return lcd->setDisplayString(1, "GEAR DOWN"); }, true, {"setDisplayString 301 1 GEAR DOWN"}},
        {"first position: engaged after it", [&] { return servo->setMotorPosition(2, 45.5f); }, true,
         {"setPosition 401 2 45.5", "setEngaged 401 2 1"}},
        {"a new position", [&] { return servo->setMotorPosition(2, 90.0f); }, true, {"setPosition 401 2 90"}},
        {"the same position again", [&] { return servo->setMotorPosition(2, 90.0f); }, true, {}},
    };
    // Motor 2 is engaged only after its first position, 45.5. Going to 90 then sends the position
    // alone, and a second 90 is accepted without a call.
    for (const auto& c : cases) {
        // The result only says whether the board took the write. The library's call is made by the
        // writer thread, so it is checked separately.
        EXPECT_EQ(c.write(), c.taken) << c.what;
        EXPECT_EQ(writtenCalls(), c.calls) << c.what;
    }
}

TEST_F(Phidget21Test, AReturnedBoardIsTheSameObjectAndAFailureComesBackWithItsText)
{
    make("PhidgetTextLED@201");
    ASSERT_TRUE(pump->until([&] { return station.boards.size() == 1; }));
    // Holding the first object keeps its address in use, so a replacement could not pass the
    // pointer comparison below.
    DevicePtr textLed = station.boards[201];
    textLed->setDisplayString(0, "ARM");
    // Empties the record, so that the later comparison starts at the unplug.
    writtenCalls();

    fake.plug(201, 0);
    ASSERT_TRUE(pump->until([&] { return station.seen.back() == "detach:PhidgetTextLED@201"; }));
    // A detached board refuses the write at once, and the record checked below has no call between
    // unplug and plug.
    EXPECT_FALSE(textLed->setDisplayString(0, "ARM"));
    fake.plug(201, 1);
    ASSERT_TRUE(pump->until([&] { return station.seen.back() == "attach:PhidgetTextLED@201"; }));
    EXPECT_EQ(station.boards[201].get(), textLed.get());
    // The same text as before the unplug must still reach the library.
    EXPECT_TRUE(textLed->setDisplayString(0, "ARM"));
    EXPECT_EQ(writtenCalls(), (std::vector<std::string>{"unplug 201", "plug 201", "setDisplayString 201 0 ARM"}));

    std::vector<std::string> failures;
    backend->setWriteFailureListener([&](const Device& d, Operation op, int, const WriteValue&,
                                         std::string_view description, std::int32_t code) {
        failures.push_back(std::to_string(d.serialNumber()) + " " + std::string(operationName(op)) + " " +
                           std::string(description) + " " + std::to_string(code));
    });
    fake.failWrites(201, kNotAttached);
    // The failure arrives later through the listener, not in this call's result.
    textLed->setBrightness(60);
    ASSERT_TRUE(pump->until([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<std::string>{"201 Brightness Phidget not physically attached. 5"});
    fake.error(201, 0x9001, "Board overheated");
    ASSERT_TRUE(pump->until([&] { return !station.errors.empty(); }));
    // The code is printed in decimal: 0x9001 is 36865.
    EXPECT_EQ(station.errors, std::vector<std::string>{"Board overheated 36865"});

    // Finishing must close the board's handle even though the test still holds the device.
    backend->finish();
    EXPECT_EQ(fake.openHandles(), 0);
}

// Needs no fixture, since the load fails before any fake is involved.
TEST(Phidget21Load, AMissingLibraryIsOneLineNamingIt)
{
    auto missing = Phidget21Backend::create({"/nonexistent/libphidget21.so.0"});
    EXPECT_FALSE(missing.backend);
    // rfind from position 0 finds only a match at the start, so this checks the prefix and leaves
    // the rest of the message free.
    EXPECT_EQ(missing.error.rfind("cannot load /nonexistent/libphidget21.so.0", 0), 0u) << missing.error;
}

}  // namespace
}  // namespace devices::phidget21
