#include "station/model/device_wiring.h"

#include "testing/qt_app.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <sstream>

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

    devices::VirtualBackend::Options options;
    options.devices = "PhidgetLED@101,PhidgetTextLCD@301";
    options.events = "0:detach:101,0.02:attach:101,0.03:error:301";
    auto made = devices::VirtualBackend::create(options);
    ASSERT_TRUE(made.backend) << made.error;
    std::ostringstream log;
    made.backend->setLogStream(&log);

    auto management = makeDeviceManagement(model);
    installDevices(model, *management);
    installVirtualDevices(model, *made.backend);
    auto manager = made.backend->factory()(*management).manager;
    ASSERT_TRUE(manager);
    management->resetCounters();
    management->setUpDeviceGrid();
    made.backend->attachInitial();

    VirtualTimeline timeline(*made.backend);
    timeline.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeline.finished(); }, 10000));

    const Grid& list = model.state().grid(GridId::Devices);
    EXPECT_EQ(list.rows(), 3);
    EXPECT_EQ(list.colour(1, 1), kColourGreen) << "detached, then back";
    EXPECT_EQ(list.colour(2, 1), kColourYellow);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(management->slot(BoardSlot::Led64_1), made.backend->board(101).get());

    model.shutDownStation(0);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(management->slot(BoardSlot::Led64_1), nullptr);
    EXPECT_NE(log.str().find("\"op\":\"shutdown\"}\n"), std::string::npos);
    manager.reset();
}

}  // namespace
}  // namespace station
