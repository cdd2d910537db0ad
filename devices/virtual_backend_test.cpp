#include "devices/virtual_backend.h"

#include "testing/text_lines.h"
#include "testing/allocation_counter.h"
#include "devices/virtual_backend_test_access.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace devices {
namespace {

class RecordingEvents : public DeviceEvents {
public:
    void onAttach(const DevicePtr& d) override { note("attach", d); }
    void onDetach(const DevicePtr& d) override { note("detach", d); }
    void onError(const DevicePtr& d, std::string_view, std::int32_t) override { note("error", d); }

    std::vector<std::string> seen;
    std::function<void()> inside;  // runs inside each event, as a yield of the handler would

private:
    void note(const char* what, const DevicePtr& d)
    {
        seen.push_back(std::string(what) + ":" + std::to_string(d->serialNumber()));
        if (inside)
            inside();
    }
};

using suitetest::splitLines;
std::vector<std::string> lines(const std::string& text) { return splitLines(text); }

// The lines of the file at `path`.
std::vector<std::string> fileLines(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return lines(text.str());
}

// One LED-64, serial 101, whose log goes to the file at `path`; `clock` empty: the real one.
VirtualBackend::Created ledLoggingTo(const std::string& path, VirtualBackend::Clock clock = {})
{
    VirtualBackend::Options options;
    options.devices = "PhidgetLED@101";
    options.logPath = path;
    options.clock = std::move(clock);
    return VirtualBackend::create(options);
}

struct Fixture {
    explicit Fixture(std::string_view description, std::string_view timeline = "")
    {
        VirtualBackend::Options options;
        options.devices = description;
        options.events = timeline;
        options.keptWrites = 8;
        options.clock = [this] { return clock; };
        auto made = VirtualBackend::create(options);
        EXPECT_TRUE(made.backend) << made.error;
        backend = std::move(made.backend);
        backend->setLogStream(&log);
        manager = backend->factory()(events).manager;
    }
    double clock = 0.0;
    std::ostringstream log;
    RecordingEvents events;
    std::unique_ptr<VirtualBackend> backend;
    std::unique_ptr<DeviceManager> manager;
};

constexpr std::string_view kDesk =
    "PhidgetLED@101,PhidgetInterfaceKit@102,PhidgetTextLED@201,PhidgetTextLCD@301,PhidgetServo:4@401,"
    "PhidgetServo:1@501";

TEST(VirtualBackendTest, AttachesTheDescribedBoardsOnceInOrder)
{
    Fixture f(kDesk);
    EXPECT_TRUE(f.events.seen.empty()) << "nothing before the station says its start-up is done";
    f.backend->attachInitial();
    f.backend->attachInitial();
    const std::vector<std::string> expected = {"attach:101", "attach:102", "attach:201",
                                               "attach:301", "attach:401", "attach:501"};
    EXPECT_EQ(f.events.seen, expected);
    EXPECT_EQ(f.backend->board(401)->numMotors(), 4);
    EXPECT_EQ(f.backend->board(501)->numMotors(), 1);
}

TEST(VirtualBackendTest, OneManagerAtATimeAndNoEventsWithoutIt)
{
    Fixture f("PhidgetLED@101");
    RecordingEvents other;
    const ManagerResult second = f.backend->createManager(other);
    EXPECT_FALSE(second.manager);
    EXPECT_FALSE(second.error.empty());
    f.manager.reset();
    f.backend->attachInitial();
    EXPECT_TRUE(f.events.seen.empty());
    EXPECT_TRUE(f.backend->board(101)->attached());
    EXPECT_TRUE(f.backend->createManager(other).manager) << "a new manager once the first is gone";
}

TEST(VirtualBackendTest, UnplugAndReturnKeepTheBoard)
{
    Fixture f("PhidgetServo:8@401/2.5");
    f.backend->attachInitial();
    const std::shared_ptr<VirtualDevice> servo = f.backend->board(401);
    ASSERT_TRUE(servo->setMotorPosition(7, 100.0f));
    EXPECT_TRUE(f.backend->detach(401));
    EXPECT_FALSE(f.backend->detach(401)) << "already away";
    EXPECT_FALSE(servo->setMotorPosition(7, 90.0f));
    EXPECT_TRUE(f.backend->attach(401));
    EXPECT_FALSE(f.backend->attach(401));
    EXPECT_TRUE(f.backend->fail(401));
    EXPECT_FALSE(f.backend->attach(999));
    EXPECT_EQ(f.backend->board(401), servo);
    EXPECT_EQ(servo->numMotors(), 8);
    EXPECT_EQ(servo->version(), 2.5f);
    EXPECT_TRUE(servo->setMotorPosition(7, 90.0f));
    const std::vector<std::string> expected = {"attach:401", "detach:401", "attach:401", "error:401"};
    EXPECT_EQ(f.events.seen, expected);
}

TEST(VirtualBackendTest, TimelineRunsDueEventsOnceEvenFromInsideAHandler)
{
    Fixture f("PhidgetLED@101,PhidgetTextLCD@301", "1.5:detach:101,2.0:attach:101,2.5:error:301");
    f.backend->attachInitial();
    EXPECT_EQ(f.backend->nextEventTime(), 1.5);
    f.backend->runDueEvents(1.0);
    EXPECT_EQ(f.events.seen.size(), 2u);
    // The first event's handler yields, and the yield runs the timeline again.
    f.events.inside = [&] { f.backend->runDueEvents(2.0); };
    f.backend->runDueEvents(2.0);
    f.events.inside = nullptr;
    const std::vector<std::string> expected = {"attach:101", "attach:301", "detach:101", "attach:101"};
    EXPECT_EQ(f.events.seen, expected);
    f.clock = 3.0;
    f.backend->runDueEvents();
    EXPECT_EQ(f.events.seen.back(), "error:301");
    EXPECT_EQ(f.backend->nextEventTime(), std::nullopt);
}

TEST(VirtualBackendTest, ABoardOfAClassNoKindNamesIsOtherAndTheStartUpAttachesOnlyTheDescribedOnes)
{
    Fixture f("PhidgetLED@101");
    const auto rfid = attachNewBoard(*f.backend, {"PhidgetRFID", 777, 0, 1.0f});
    ASSERT_TRUE(rfid);
    EXPECT_EQ(rfid->className(), "PhidgetRFID");
    EXPECT_EQ(rfid->kind(), BoardKind::Other);
    EXPECT_FALSE(attachNewBoard(*f.backend, {"PhidgetLED", 101, 0, 1.0f}));
    EXPECT_EQ(f.events.seen, std::vector<std::string>{"attach:777"});
    f.backend->attachInitial();
    EXPECT_EQ(f.events.seen.size(), 2u) << "the described board attaches; the test board is not attached twice";
}

TEST(VirtualBackendTest, KeepsTheLatestWritesAndCountsTheRest)
{
    Fixture f("PhidgetLED@101");
    f.backend->attachInitial();
    const auto led = f.backend->board(101);
    for (int i = 0; i < 12; ++i)
        led->setDiscreteLED(i, i);
    led->setDiscreteLED(99, 1);
    const auto writes = f.backend->writes();
    ASSERT_EQ(writes.size(), 8u);
    EXPECT_EQ(f.backend->totalWrites(), 13u);
    EXPECT_EQ(f.backend->droppedWrites(), 5u);
    EXPECT_EQ(writes.front().index, 5);
    EXPECT_EQ(writes[6].number, 11);
    EXPECT_EQ(writes.back().index, 99);
    EXPECT_FALSE(writes.back().ok);
}

TEST(VirtualBackendTest, LogHoldsFirstWritesChangesFailuresAndTheShutdown)
{
    Fixture f("PhidgetLED@101,PhidgetTextLCD@301,PhidgetServo:1@501", "");
    f.clock = 0.25;
    f.backend->attachInitial();
    const auto led = f.backend->board(101);
    const auto lcd = f.backend->board(301);
    const auto servo = f.backend->board(501);
    f.clock = 0.512;
    led->setDiscreteLED(3, 75);
    led->setDiscreteLED(3, 75);    // unchanged: not logged
    led->setDiscreteLED(3, 100);   // changed
    led->setDiscreteLED(64, 1);    // failed
    led->setDiscreteLED(64, 1);    // failed again: folded, told before the board's next event
    lcd->setDisplayString(0, "\"A\\\xB0\x01");  // quote, backslash, degree sign (Latin-1), control
    lcd->setBacklight(true);
    lcd->setBacklight(true);
    servo->setMotorPosition(0, 12.5f);
    servo->setMotorPosition(0, std::nanf(""));
    f.clock = 1.5;
    f.backend->detach(101);
    led->setDiscreteLED(3, 100);  // to a detached board: fails
    f.backend->fail(301);
    f.clock = 9.0;
    f.backend->logShutdown();
    const std::vector<std::string> expected = {
        R"({"t":0.250,"serial":101,"class":"PhidgetLED","op":"attach"})",
        R"({"t":0.250,"serial":301,"class":"PhidgetTextLCD","op":"attach"})",
        R"({"t":0.250,"serial":501,"class":"PhidgetServo","op":"attach"})",
        R"({"t":0.512,"serial":101,"class":"PhidgetLED","op":"DiscreteLED","index":3,"value":75,"ok":true})",
        R"({"t":0.512,"serial":101,"class":"PhidgetLED","op":"DiscreteLED","index":3,"value":100,"ok":true})",
        R"({"t":0.512,"serial":101,"class":"PhidgetLED","op":"DiscreteLED","index":64,"value":1,"ok":false})",
        "{\"t\":0.512,\"serial\":301,\"class\":\"PhidgetTextLCD\",\"op\":\"DisplayString\",\"index\":0,"
        "\"value\":\"\\\"A\\\\\xC2\xB0\\u0001\",\"ok\":true}",
        R"({"t":0.512,"serial":301,"class":"PhidgetTextLCD","op":"Backlight","value":true,"ok":true})",
        R"({"t":0.512,"serial":501,"class":"PhidgetServo","op":"MotorPosition","index":0,"value":12.5,"ok":true})",
        R"({"t":0.512,"serial":501,"class":"PhidgetServo","op":"MotorPosition","index":0,"value":null,"ok":false})",
        R"({"t":0.512,"serial":101,"class":"PhidgetLED","op":"DiscreteLED","index":64,"value":1,"ok":false,"repeated":1})",
        R"({"t":1.500,"serial":101,"class":"PhidgetLED","op":"detach"})",
        R"({"t":1.500,"serial":101,"class":"PhidgetLED","op":"DiscreteLED","index":3,"value":100,"ok":false})",
        R"({"t":1.500,"serial":301,"class":"PhidgetTextLCD","op":"error","description":"Virtual device error","code":1})",
        R"({"t":9.000,"op":"shutdown"})",
    };
    EXPECT_EQ(lines(f.log.str()), expected);
}

TEST(VirtualBackendTest, LogFoldsARepeatedIdenticalRefusalIntoOneLineWithItsCount)
{
    Fixture f("PhidgetServo:4@502", "");
    f.backend->attachInitial();
    const auto servo = f.backend->board(502);
    const auto poll = [&](double t, float motor2, float motor3) {
        f.clock = t;
        servo->setMotorPosition(2, motor2);
        servo->setMotorPosition(3, motor3);
    };
    poll(1.0, 778, 300);
    poll(1.1, 778, 300);
    poll(1.2, 778, 300);  // motor 3 refused three times, then a new value: its run ends
    poll(1.3, 778, 301);
    poll(1.4, 778, 301);
    poll(1.5, 100, 301);  // motor 2 works again: its repeats are told before the change
    poll(1.6, 779, 301);  // and fails anew: written at once
    f.clock = 2.0;
    f.backend->logShutdown();
    poll(2.1, 779, 301);  // after the mark, still folded, and never told
    const std::string m = R"("serial":502,"class":"PhidgetServo","op":"MotorPosition","index":)";
    const std::vector<std::string> expected = {
        R"({"t":0.000,"serial":502,"class":"PhidgetServo","op":"attach"})",
        R"({"t":1.000,)" + m + R"(2,"value":778,"ok":false})",
        R"({"t":1.000,)" + m + R"(3,"value":300,"ok":false})",
        R"({"t":1.200,)" + m + R"(3,"value":300,"ok":false,"repeated":2})",
        R"({"t":1.300,)" + m + R"(3,"value":301,"ok":false})",
        R"({"t":1.400,)" + m + R"(2,"value":778,"ok":false,"repeated":4})",
        R"({"t":1.500,)" + m + R"(2,"value":100,"ok":true})",
        R"({"t":1.600,)" + m + R"(2,"value":779,"ok":false})",
        R"({"t":1.600,)" + m + R"(3,"value":301,"ok":false,"repeated":3})",
        R"({"t":2.000,"op":"shutdown"})",
    };
    EXPECT_EQ(lines(f.log.str()), expected);
}

TEST(VirtualBackendTest, LogFileIsWrittenThroughFromTheShutdownOn)
{
    const std::string path = ::testing::TempDir() + "device_log_test.jsonl";
    auto made = ledLoggingTo(path, [] { return 2.0; });
    ASSERT_TRUE(made.backend) << made.error;
    made.backend->attachInitial();
    made.backend->logShutdown();
    made.backend->board(101)->setDiscreteLED(0, 0);  // a lamp going dark after the mark
    const std::vector<std::string> expected = {
        R"({"t":2.000,"serial":101,"class":"PhidgetLED","op":"attach"})",
        R"({"t":2.000,"op":"shutdown"})",
        R"({"t":2.000,"serial":101,"class":"PhidgetLED","op":"DiscreteLED","index":0,"value":0,"ok":true})",
    };
    EXPECT_EQ(fileLines(path), expected) << "read while the backend still runs";
    std::remove(path.c_str());
}

TEST(VirtualBackendTest, LogFileThatRefusesWritesIsReportedOnce)
{
    // /dev/full opens, then refuses every write as a full disk does.
    struct Case {
        const char* path;
        std::string problem;
    };
    const std::string good = ::testing::TempDir() + "device_log_full_test.jsonl";
    for (const Case& c : {Case{"/dev/full", "cannot write the device log \"/dev/full\"; it is incomplete"},
                          Case{good.c_str(), ""}}) {
        SCOPED_TRACE(c.path);
        auto made = ledLoggingTo(c.path);
        ASSERT_TRUE(made.backend) << made.error;
        made.backend->attachInitial();
        made.backend->board(101)->setDiscreteLED(0, 75);
        made.backend->flushLog();
        EXPECT_EQ(made.backend->takeLogProblem(), c.problem);
        made.backend->logShutdown();
        EXPECT_EQ(made.backend->takeLogProblem(), "") << "reported once";
    }
    std::remove(good.c_str());
}

// Qt programs take LC_NUMERIC from the environment; a log written under a decimal-comma locale
// must still be JSON.
TEST(VirtualBackendTest, LogTimesKeepTheirPointUnderADecimalCommaLocale)
{
    const std::string dir = ::testing::TempDir() + "comma_locale";
    const std::string make = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                             "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "no de_DE locale source to build a decimal-comma locale from";
    ::setenv("LOCPATH", dir.c_str(), 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the decimal-comma locale does not load";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    const std::string printed = probe;

    const std::string path = ::testing::TempDir() + "device_log_locale_test.jsonl";
    auto made = ledLoggingTo(path, [] { return 1.25; });
    ASSERT_TRUE(made.backend) << made.error;
    made.backend->attachInitial();
    made.backend->logShutdown();
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    EXPECT_EQ(printed, "0,5") << "the locale under test writes a decimal comma";

    const std::vector<std::string> expected = {
        R"({"t":1.250,"serial":101,"class":"PhidgetLED","op":"attach"})",
        R"({"t":1.250,"op":"shutdown"})",
    };
    EXPECT_EQ(fileLines(path), expected);
    std::remove(path.c_str());
}

TEST(VirtualBackendTest, CreateReportsTheFirstProblem)
{
    struct Case {
        const char* devices;
        const char* events;
        const char* logPath;
        const char* error;
    };
    const Case cases[] = {
        {"PhidgetLED@1,PhidgetBogus@2", "", "", "bad device \"PhidgetBogus@2\""},
        {"PhidgetLED@1", "1:detach:2", "", "bad device event \"1:detach:2\""},
        {"PhidgetLED@1", "", "/nonexistent-dir/x.log", "cannot write the device log \"/nonexistent-dir/x.log\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        VirtualBackend::Options options;
        options.devices = c.devices;
        options.events = c.events;
        options.logPath = c.logPath;
        const auto made = VirtualBackend::create(options);
        EXPECT_FALSE(made.backend);
        EXPECT_EQ(made.error.rfind(c.error, 0), 0u) << made.error;
    }
}

TEST(VirtualBackendTest, BoardsOutlivingTheBackendRefuseWrites)
{
    std::shared_ptr<VirtualDevice> kept;
    {
        Fixture f("PhidgetInterfaceKit@102");
        f.backend->attachInitial();
        kept = f.backend->board(102);
        EXPECT_TRUE(kept->setOutputState(0, true));
        f.manager.reset();
    }
    EXPECT_FALSE(kept->setOutputState(0, false));
}

TEST(VirtualBackendTest, UnchangedWritesAllocateNothing)
{
    Fixture f("PhidgetLED@101,PhidgetTextLCD@301,PhidgetServo:4@401");
    f.backend->attachInitial();
    const auto led = f.backend->board(101);
    const auto lcd = f.backend->board(301);
    const auto servo = f.backend->board(401);
    const std::string line = "ALT 12000  HDG 270 X";  // longer than a short string holds inline
    const auto poll = [&] {
        for (int i = 0; i < 64; ++i)
            led->setDiscreteLED(i, i);
        lcd->setDisplayString(0, line);
        lcd->setDisplayString(1, line);
        for (int m = 0; m < 4; ++m)
            servo->setMotorPosition(m, 10.0f * m);
    };
    poll();  // first writes: logged, kept records made
    poll();
    const long before = suitetest::allocations.load();
    for (int i = 0; i < 10; ++i)
        poll();
    EXPECT_EQ(suitetest::allocations.load() - before, 0);
    EXPECT_EQ(f.backend->totalWrites(), 12u * 70u);
}

TEST(VirtualBackendTest, ViewerHearsOfChangesOnly)
{
    Fixture f("PhidgetLED@101");
    int heard = 0;
    f.backend->setChangeListener([&] { ++heard; });
    f.backend->attachInitial();
    EXPECT_EQ(heard, 1);
    const auto led = f.backend->board(101);
    led->setDiscreteLED(1, 50);
    led->setDiscreteLED(1, 50);
    led->setDiscreteLED(70, 50);
    EXPECT_EQ(heard, 2);
    f.backend->detach(101);
    EXPECT_EQ(heard, 3);
    EXPECT_EQ(f.backend->changeCount(), 3u);
}

}  // namespace
}  // namespace devices
