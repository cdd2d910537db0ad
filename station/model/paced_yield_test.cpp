#include "paced_yield.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace station {
namespace {

TEST(PacedYield, PendingEventsRunAtMostOncePerSpacing)
{
    int argc = 1;
    char arg0[] = "paced_yield_test";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    std::chrono::nanoseconds now{1'000'000};
    PacedYield yield([&] { return now; });
    int ran = 0;
    const auto post = [&] { QTimer::singleShot(0, &app, [&] { ++ran; }); };

    post();
    yield();  // the first yield always runs
    EXPECT_EQ(ran, 1);
    post();
    now += kYieldSpacing / 2;
    yield();  // too soon: the event waits
    EXPECT_EQ(ran, 1);
    now += kYieldSpacing / 2;
    yield();  // a whole spacing after the last run
    EXPECT_EQ(ran, 2);
    post();
    now += kYieldSpacing * 10;
    yield();
    EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace station
