/*
 * Raises real signals in the test process and watches them come out as received() from the event
 * loop. Signals raised before watch() must wait, and later ones must arrive too. The inner scope
 * ends the first ShutdownSignals, so the code after it sees what its destructor restored.
 */
#include "appkit/shutdown_signals.h"

#include "testing/event_pump.h"
#include "testing/qt_app.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace appkit {
namespace {

TEST(ShutdownSignals, ArriveOnTheEventLoopAndTheOldHandlersComeBack)
{
    suitetest::ensureApplication();
    struct sigaction before {};
    // A null new action only reads the current handler.
    sigaction(SIGTERM, nullptr, &before);
    {
        ShutdownSignals signalsHere;
        int error = 0;
        ASSERT_TRUE(signalsHere.install(error)) << error;
        ShutdownSignals another;
        EXPECT_FALSE(another.install(error)) << "one installed at a time";
        EXPECT_EQ(error, EBUSY);
        int received = 0;
        QObject::connect(&signalsHere, &ShutdownSignals::received, [&] { ++received; });
        // Raised before anything watches: they wait in the pair, the process lives on.
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        QCoreApplication::processEvents();
        EXPECT_EQ(received, 0) << "nothing is said before watch()";
        signalsHere.watch();
        signalsHere.watch();
        // Two signals wait, but one wake-up drains them both, so the test asks for at least one
        // emission, not two.
        EXPECT_TRUE(suitetest::pumpUntil([&] { return received > 0; }));
        const int afterFirst = received;
        ::raise(SIGINT);
        EXPECT_TRUE(suitetest::pumpUntil([&] { return received > afterFirst; }));
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    // Read after the scope closed, when the destructor has already run.
    EXPECT_EQ(after.sa_handler, before.sa_handler);

    ShutdownSignals again;
    int error = 0;
    EXPECT_TRUE(again.install(error)) << "the first one's end lets the next install";
}

}  // namespace
}  // namespace appkit
