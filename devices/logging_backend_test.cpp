#include "devices/logging_backend.h"

#include "devices/virtual_backend.h"
#include "testing/text_lines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace devices {
namespace {

// Keeps every board it is told of, as the station's slots would.
class KeepingEvents : public DeviceEvents {
public:
    void onAttach(const DevicePtr& d) override { boards.push_back(d); seen.push_back("attach"); }
    void onDetach(const DevicePtr&) override { seen.push_back("detach"); }
    void onError(const DevicePtr&, std::string_view description, std::int32_t) override
    {
        seen.push_back("error:" + std::string(description));
    }
    std::vector<DevicePtr> boards;
    std::vector<std::string> seen;
};

using suitetest::splitLines;
std::vector<std::string> lines(const std::string& text) { return splitLines(text); }

// The same writes to a board of each kind, through whatever the station was given.
void writeSome(const std::vector<DevicePtr>& boards)
{
    for (const DevicePtr& d : boards) {
        d->setDiscreteLED(3, 75);
        d->setDiscreteLED(3, 75);  // unchanged: not logged again
        d->setDiscreteLED(3, 0);
        d->setDiscreteLED(64, 1);  // refused: logged with "ok":false
        d->setOutputState(1, true);
        d->setDisplayString(0, "GEAR \xe9");
        d->setBrightness(75);
        d->setBacklight(true);
        d->setMotorPosition(0, 12.5f);
        d->setMotorPosition(0, 12.5f);
    }
}

// The virtual boards log themselves; the decorator over them (their own log off) must write the
// very same lines for the same writes and events, so one reader serves every backend.
TEST(LoggingBackend, LogsWhatTheVirtualBoardsLogThemselves)
{
    const std::string boards = "PhidgetLED@101,PhidgetInterfaceKit@102,PhidgetTextLCD@301,PhidgetServo:4@401";
    const auto zero = [] { return 0.0; };

    std::ostringstream own;
    auto reference = VirtualBackend::create({boards, "", "", kDefaultKeptWrites, zero});
    reference.backend->setLogStream(&own);
    KeepingEvents a;
    auto managerA = reference.backend->factory()(a).manager;
    reference.backend->start();
    writeSome(a.boards);
    reference.backend->detach(101);
    reference.backend->fail(102, "Fault", 7);
    reference.backend->attach(101);
    writeSome({a.boards[0]});
    reference.backend->logShutdown();

    std::ostringstream decorated;
    auto inner = VirtualBackend::create({boards, "", "", kDefaultKeptWrites, zero});
    LoggingBackend logging(*inner.backend, zero);
    logging.setLogStream(&decorated);
    KeepingEvents b;
    auto managerB = logging.factory()(b).manager;
    ASSERT_TRUE(managerB);
    logging.start();
    writeSome(b.boards);
    inner.backend->detach(101);
    inner.backend->fail(102, "Fault", 7);
    inner.backend->attach(101);
    writeSome({b.boards[0]});
    logging.logShutdown();

    EXPECT_EQ(b.seen, a.seen);
    const std::vector<std::string> expected = lines(own.str());
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(lines(decorated.str()), expected);
    // The station holds the decorator's boards, which are the inner boards under the same serial.
    ASSERT_EQ(b.boards.size(), 5u);
    EXPECT_EQ(b.boards[0]->serialNumber(), 101);
    EXPECT_NE(b.boards[0].get(), inner.backend->board(101).get());
    EXPECT_EQ(b.boards[4].get(), b.boards[0].get());  // the return: the same object again
}

TEST(LoggingBackend, ASecondManagerIsRefusedAndALogThatCannotBeOpenedIsNamed)
{
    auto inner = VirtualBackend::create({"PhidgetLED@101", "", "", kDefaultKeptWrites, {}});
    LoggingBackend logging(*inner.backend);
    EXPECT_EQ(logging.openLog("/nonexistent/dir/log.jsonl"), "cannot write the device log \"/nonexistent/dir/log.jsonl\"");
    KeepingEvents events;
    ManagerResult first = logging.factory()(events);
    ASSERT_TRUE(first.manager);
    ManagerResult second = logging.factory()(events);
    EXPECT_FALSE(second.manager);
    EXPECT_FALSE(second.error.empty());
    first.manager.reset();
    EXPECT_TRUE(logging.factory()(events).manager);  // once the first is gone
}

}  // namespace
}  // namespace devices
