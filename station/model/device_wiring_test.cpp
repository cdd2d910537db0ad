#include "station/model/wiring.h"
#include "station/model/virtual_boards_test_support.h"

#include "testing/qt_app.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

namespace station {
namespace {

TEST(DeviceWiringTest, TimelinePlaysOnTheEventLoopAndShutdownMarksTheLog)
{
    suitetest::ensureApplication();
    int beeps = 0;
    int ended = -1;
    StationModel::Hooks hooks;
    hooks.beep = [&] { ++beeps; };
    hooks.yield = [] { QCoreApplication::processEvents(); };
    hooks.end = [&](int status) { ended = status; };
    StationModel model(hooks);

    testing::VirtualBoards boards;
    ASSERT_NO_FATAL_FAILURE(boards.make("PhidgetLED@101,PhidgetTextLCD@301", "0:detach:101,0.02:attach:101,0.03:error:301"));
    std::ostringstream log;
    boards.backend->setLogStream(&log);

    ASSERT_NO_FATAL_FAILURE(boards.install(model));
    installDeviceBackend(model, *boards.backend);
    DeviceManagement* management = boards.management.get();
    management->resetCounters();
    management->setUpDeviceGrid();
    boards.backend->attachInitial();

    VirtualTimeline timeline(*boards.backend);
    timeline.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeline.finished(); }, 10000));

    const Grid& list = model.state().grid(GridId::Devices);
    EXPECT_EQ(list.rows(), 3);
    EXPECT_EQ(list.colour(1, 1), kColourGreen) << "detached, then back";
    EXPECT_EQ(list.colour(2, 1), kColourYellow);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(management->slot(BoardSlot::Led64_1), boards.backend->board(101).get());

    model.shutDownStation(0);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(management->slot(BoardSlot::Led64_1), nullptr);
    EXPECT_NE(log.str().find("\"op\":\"shutdown\"}\n"), std::string::npos);
}

// A log stream that tells what has been handed on by a flush from what still waits.
class FlushWatch final : public std::streambuf {
public:
    std::string pending, flushed;

protected:
    int overflow(int c) override
    {
        if (c != traits_type::eof()) pending += static_cast<char>(c);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        pending.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override
    {
        flushed += pending;
        pending.clear();
        return 0;
    }
};

TEST(DeviceWiringTest, TheLogIsWrittenOutWhenTheEventLoopWaitsAndNotInsideAYield)
{
    suitetest::ensureApplication();
    FlushWatch watch;
    std::ostream log(&watch);
    testing::VirtualBoards boards;
    ASSERT_NO_FATAL_FAILURE(boards.make("PhidgetLED@101"));
    boards.backend->setLogStream(&log);
    StationModel::Hooks hooks;
    hooks.yield = [] { QCoreApplication::processEvents(); };
    StationModel model(hooks);
    installDeviceBackend(model, *boards.backend);
    const auto waitOnce = [] {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    };
    waitOnce();
    watch.flushed.clear();

    ASSERT_TRUE(boards.backend->attach(101));
    devices::VirtualDevice& led = *boards.backend->board(101);
    watch.flushed.clear();
    ASSERT_TRUE(led.setDiscreteLED(3, 75));
    model.yield();
    EXPECT_EQ(watch.flushed, "") << "a yield inside a pass does not write the file";
    EXPECT_NE(watch.pending.find("\"index\":3,\"value\":75"), std::string::npos);

    waitOnce();
    EXPECT_NE(watch.flushed.find("\"index\":3,\"value\":75,\"ok\":true}\n"), std::string::npos);
    EXPECT_EQ(watch.pending, "");
}

}  // namespace
}  // namespace station
