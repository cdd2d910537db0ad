// The Phidget22 backend over the fake library (its path in SUITE_FAKE_PHIDGET22), through the real
// dlopen: the fake runs every handler on a thread of its own, as the vendor's library does.
#include "devices/phidget22/phidget22_backend.h"

#include "devices/backend_test_support.h"
#include "devices/logging_backend.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace devices::phidget22 {
namespace {

using testing::Station;

class Phidget22Test : public testing::VendorBackendTest<Phidget22Backend> {
protected:
    Phidget22Test() : VendorBackendTest("SUITE_FAKE_PHIDGET22", "fakePhidget22") {}
};

TEST_F(Phidget22Test, ChannelsOfOneDeviceMakeOneBoardOfTheStationsClasses)
{
    // Each entry is class@serial, with a motor count after the class where it matters:
    // PhidgetServo:4@401 has four motors.
    make("PhidgetLED@101,PhidgetInterfaceKit@102,PhidgetTextLCD@301,PhidgetServo:4@401,PhidgetServo:1@501");
    Station station;
    open(station);
    ASSERT_TRUE(pumpUntil([&] { return station.boards.size() == 5; })) << station.seen.size();
    // The set of threads that ran the handlers holds this one alone, although the fake reports
    // from a thread of its own.
    EXPECT_EQ(station.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    // Boards may attach in any order, so the order is ignored, but a multiset still shows a board
    // announced twice.
    const std::multiset<std::string> seen(station.seen.begin(), station.seen.end());
    EXPECT_EQ(seen, (std::multiset<std::string>{"attach:PhidgetLED@101", "attach:PhidgetInterfaceKit@102",
                                                "attach:PhidgetTextLCD@301", "attach:PhidgetServo@401",
                                                "attach:PhidgetServo@501"}));
    EXPECT_EQ(station.boards[101]->ledCount(), 64);
    EXPECT_EQ(station.boards[102]->numOutputs(), 16);
    EXPECT_EQ(station.boards[401]->numMotors(), 4);
    EXPECT_EQ(station.boards[501]->numMotors(), 1);
    EXPECT_EQ(station.boards[301]->numOutputs(), std::nullopt);  // the LCD board's own outputs are not driven
    EXPECT_FLOAT_EQ(station.boards[101]->version(), 100.0f);
    // 86 handles in all: LEDs, kit outputs, one LCD, then four motors and one. An LCD board's own
    // output opened by mistake would raise the sum.
    EXPECT_EQ(fake.openHandles(), 64 + 16 + 1 + 4 + 1);
}

TEST_F(Phidget22Test, WritesReachTheChannelsOnceWithTheLibrarysValues)
{
    make("PhidgetLED@101,PhidgetInterfaceKit@102,PhidgetTextLCD@301,PhidgetServo:4@401");
    Station station;
    open(station);
    ASSERT_TRUE(pumpUntil([&] { return station.boards.size() == 4; }));
    // Drops the calls made while opening, so the list below holds only writes.
    fake.takeCalls();

    DevicePtr led = station.boards[101], kit = station.boards[102], lcd = station.boards[301],
              servo = station.boards[401];
    EXPECT_TRUE(led->setDiscreteLED(3, 75));
    EXPECT_TRUE(kit->setOutputState(15, true));
    // Makes no call yet, because the backlight is off. The stored 51 shows up in the single
    // setBacklight entry as 0.2.
    EXPECT_TRUE(lcd->setBrightness(51));
    EXPECT_TRUE(lcd->setBacklight(true));
    EXPECT_TRUE(lcd->setCursorOn(false));
    EXPECT_TRUE(lcd->setDisplayString(1, "GEAR DOWN"));
    EXPECT_TRUE(servo->setMotorPosition(2, 45.5f));
    // Without this wait the second position could replace the first while it is still queued, and
    // 45.5 would never reach the servo.
    ASSERT_TRUE(waitForWrites(*backend, 2000));
    EXPECT_TRUE(servo->setMotorPosition(2, 90.0f));
    // Boards and operations appear in the order they were queued, since one thread makes all the
    // calls.
    EXPECT_EQ(writtenCalls(), (std::vector<std::string>{
                                  "setDutyCycle 101 3 0.75",
                                  "setState 102 15 1",
                                  "setBacklight 301 0 0.2",
                                  "setCursorOn 301 0 0",
                                  "writeText 301 0 1 GEAR DOWN           ",
                                  "flush 301 0 ",
                                  "setTargetPosition 401 2 45.5",
                                  "setEngaged 401 2 1",
                                  "setTargetPosition 401 2 90",  // engaged once
                              }));

    // The same values again: nothing reaches USB.
    led->setDiscreteLED(3, 75);
    kit->setOutputState(15, true);
    lcd->setDisplayString(1, "GEAR DOWN");
    // Compared with the last value accepted, 90, and not with the earlier 45.5, so it counts as
    // unchanged.
    servo->setMotorPosition(2, 90.0f);
    EXPECT_TRUE(writtenCalls().empty());
}

TEST_F(Phidget22Test, AnUnpluggedBoardComesBackAsTheSameObjectAndIsWrittenAgain)
{
    make("PhidgetLED@101,PhidgetInterfaceKit@102");
    Station station;
    open(station);
    ASSERT_TRUE(pumpUntil([&] { return station.boards.size() == 2; }));
    DevicePtr led = station.boards[101];
    led->setDiscreteLED(0, 100);
    // Takes the first write out of the record, so the list at the end starts with the unplug.
    writtenCalls();

    fake.plug(101, 0);
    ASSERT_TRUE(pumpUntil([&] { return station.seen.back() == "detach:PhidgetLED@101"; }));
    // Refused because the board is detached, although the value equals the last one sent.
    EXPECT_FALSE(led->setDiscreteLED(0, 100));
    EXPECT_EQ(led->ledCount(), std::nullopt);

    fake.plug(101, 1);
    ASSERT_TRUE(pumpUntil([&] { return station.seen.back() == "attach:PhidgetLED@101"; }));
    // The board stays in the backend's map while unplugged, so a pointer the station kept works
    // again.
    EXPECT_EQ(station.boards[101].get(), led.get());
    EXPECT_EQ(std::count(station.seen.begin(), station.seen.end(), "attach:PhidgetLED@101"), 2);
    EXPECT_TRUE(led->setDiscreteLED(0, 100));  // the same value: the board has forgotten it
    // Brightness 100 arrives as duty cycle 1. The refused write between unplug and plug leaves no
    // trace.
    EXPECT_EQ(writtenCalls(), (std::vector<std::string>{"unplug 101", "plug 101", "setDutyCycle 101 0 1"}));
}

TEST_F(Phidget22Test, ALaterFailureIsReportedWithTheLibrarysTextAndTheOutputIsWrittenAgain)
{
    make("PhidgetInterfaceKit@102");
    Station station;
    open(station);
    ASSERT_TRUE(pumpUntil([&] { return station.boards.size() == 1; }));
    std::vector<std::string> failures;
    // Flattens each report into one line: serial, operation, index, state, description and code.
    backend->setWriteFailureListener([&](const Device& d, Operation op, int index, const WriteValue& v,
                                         std::string_view description, std::int32_t code) {
        failures.push_back(std::to_string(d.serialNumber()) + " " + std::string(operationName(op)) + " " +
                           std::to_string(index) + " " + (v.flag ? "on" : "off") + " " + std::string(description) +
                           " " + std::to_string(code));
    });
    DevicePtr kit = station.boards[102];
    // From here the fake answers writes to this board with 0x34, which is the 52 in the expected
    // line.
    fake.failWrites(102, kNotAttached);
    EXPECT_TRUE(kit->setOutputState(4, true));  // taken: the failure comes later
    // The failure arises on the writer thread and reaches the listener only through the pump.
    ASSERT_TRUE(pumpUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<std::string>{"102 OutputState 4 on Not Attached 52"});
    EXPECT_EQ(backend->failedWrites(), 1u);

    fake.failWrites(102, 0);
    fake.takeCalls();
    // The same state as before, yet it must go out: a failed write may not count as the value the
    // output holds.
    EXPECT_TRUE(kit->setOutputState(4, true));
    EXPECT_EQ(writtenCalls(), std::vector<std::string>{"setState 102 4 1"});
}

TEST_F(Phidget22Test, ABoardErrorReachesTheStationWithItsDescriptionAndTheLog)
{
    make("PhidgetLED@101");
    Phidget22Backend& inner = [this]() -> Phidget22Backend& { return *backend; }();
    // The clock stands at 0, which makes every "t" in the log 0.000.
    LoggingBackend logging(inner, [] { return 0.0; });
    std::ostringstream log;
    logging.setLogStream(&log);
    Station station;
    // The manager is made through the logger's factory, so both the handlers' events and the
    // writes to the board pass through the log.
    ManagerResult made = logging.factory()(station);
    ASSERT_TRUE(made.manager);
    ASSERT_TRUE(pumpUntil([&] { return station.boards.size() == 1; }));
    station.boards[101]->setDiscreteLED(5, 60);
    // 0x1001 is 4097 in decimal, the form in which the station and the log show it.
    fake.error(101, 0x1001, "Overcurrent on output 5");
    ASSERT_TRUE(pumpUntil([&] { return !station.errors.empty(); }));
    EXPECT_EQ(station.errors, std::vector<std::string>{"Overcurrent on output 5 4097"});
    // The write is logged with the setter's own answer, so "ok" means it was accepted, not that
    // the library has carried it out.
    EXPECT_EQ(log.str(),
              "{\"t\":0.000,\"serial\":101,\"class\":\"PhidgetLED\",\"op\":\"attach\"}\n"
              "{\"t\":0.000,\"serial\":101,\"class\":\"PhidgetLED\",\"op\":\"DiscreteLED\",\"index\":5,\"value\":60,"
              "\"ok\":true}\n"
              "{\"t\":0.000,\"serial\":101,\"class\":\"PhidgetLED\",\"op\":\"error\",\"description\":"
              "\"Overcurrent on output 5\",\"code\":4097}\n");
}

TEST_F(Phidget22Test, FinishWritesTheLastValuesAndClosesEveryChannel)
{
    make("PhidgetLED@101");
    Station station;
    open(station);
    ASSERT_TRUE(pumpUntil([&] { return station.boards.size() == 1; }));
    fake.takeCalls();
    // Each LED has its own key, so no write replaces another. Zero is sent too, because nothing
    // was sent before that it could equal.
    for (int i = 0; i < 64; ++i)
        station.boards[101]->setDiscreteLED(i, 0);
    // Must let the queued writes out before it closes the channels; the other order would lose
    // some of the 64.
    backend->finish();
    EXPECT_EQ(fake.takeCalls().size(), 64u);
    EXPECT_EQ(fake.openHandles(), 0);
    // The station may still hold the board after the backend has finished, and its setters then
    // refuse.
    EXPECT_FALSE(station.boards[101]->setDiscreteLED(0, 100));
}

TEST(Phidget22Load, AMissingLibraryOrServerIsOneLineNamingIt)
{
    Phidget22Backend::Options options;
    options.libraryFile = "/nonexistent/libphidget22.so.0";
    auto missing = Phidget22Backend::create(options);
    EXPECT_FALSE(missing.backend);
    // Only the start is compared, as the rest of the text comes from the system's loader.
    EXPECT_EQ(missing.error.rfind("cannot load /nonexistent/libphidget22.so.0", 0), 0u) << missing.error;

    options.libraryFile = "libc.so.6";  // loads, but is not the vendor's library
    auto wrong = Phidget22Backend::create(options);
    EXPECT_FALSE(wrong.backend);
    EXPECT_EQ(wrong.error, "libc.so.6 lacks Phidget_getErrorDescription: not a Phidget22 library this station can use");

    NetServer server;
    EXPECT_EQ(parseNetServer("cockpit-pi:5662", server), "");
    EXPECT_EQ(server.host, "cockpit-pi");
    EXPECT_EQ(server.port, 5662);
    // The same NetServer is used again, so this also shows that the default port replaces the
    // earlier 5662.
    EXPECT_EQ(parseNetServer("cockpit-pi", server), "");
    EXPECT_EQ(server.port, kDefaultServerPort);
    // The refused forms in turn: no host, a port below the range, one above it, and one that is
    // not a number.
    EXPECT_NE(parseNetServer(":5661", server), "");
    EXPECT_NE(parseNetServer("host:0", server), "");
    EXPECT_NE(parseNetServer("host:99999", server), "");
    EXPECT_NE(parseNetServer("host:x", server), "");
}

TEST_F(Phidget22Test, ANetworkServerIsAddedBeforeTheManagerOpens)
{
    // With no boards plugged in, nothing but the server call can appear in the record.
    ASSERT_EQ(fake.setBoards(""), 0);
    fake.takeCalls();
    Phidget22Backend::Options options;
    options.libraryFile = fakePath();
    options.servers.push_back({"192.0.2.10", 5662});
    auto created = Phidget22Backend::create(options);
    ASSERT_TRUE(created.backend) << created.error;
    // Nothing has opened a manager yet, so the server was added by create() itself.
    EXPECT_EQ(fake.takeCalls(), std::vector<std::string>{"addServer 192.0.2.10 5662"});
}

}  // namespace
}  // namespace devices::phidget22
