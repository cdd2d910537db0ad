#include "switches.h"
#include "station_model.h"
#include "testing/recording_key_injector.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace station {
namespace {

using platform::KeyEvent;
using Calls = std::vector<std::vector<KeyEvent>>;

std::vector<KeyEvent> events(std::initializer_list<std::uint8_t> codes, bool release)
{
    std::vector<KeyEvent> out;
    for (std::uint8_t c : codes)
        out.push_back({c, release});
    return out;
}

TEST(SendScanCodes, PressesThenReleasesTheCountedKeysInOrder)
{
    struct Case {
        std::array<std::uint8_t, 4> keys;
        std::initializer_list<std::uint8_t> sent;
    };
    for (const Case& c : {Case{{0x24, 0, 0, 0}, {0x24}}, Case{{0x38, 0, 0x30, 0}, {0x38}},
                          Case{{0x38, 0x2A, 0x9D, 0x30}, {0x38, 0x2A, 0x9D, 0x30}},
                          Case{{0x38, 0x2A, 0, 0x30}, {0x38, 0x2A}}, Case{{0, 0x24, 0, 0}, {0, 0x24}}}) {
        suitetest::RecordingKeyInjector keys;
        int yields = 0;
        const std::int16_t accepted = sendScanCodes(keys, [&] { ++yields; }, c.keys);
        ASSERT_EQ(keys.calls.size(), 2u);
        EXPECT_EQ(keys.calls[0], events(c.sent, false));
        EXPECT_EQ(keys.calls[1], events(c.sent, true));
        EXPECT_EQ(accepted, static_cast<std::int16_t>(c.sent.size()));
        EXPECT_EQ(yields, 1);
    }
    suitetest::RecordingKeyInjector refusing;
    refusing.refuse = true;
    EXPECT_EQ(sendScanCodes(refusing, {}, kGearDownKeys), 0);
}

TEST(Switches, ButtonsAndTheGearTestAlternateWithOneBeepPerStep)
{
    int argc = 1;
    char arg0[] = "switches_test";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    int beeps = 0;
    StationModel model(StationModel::Hooks{nullptr, {}, [&] { ++beeps; }, {}});
    suitetest::RecordingKeyInjector keys;
    Switches switches(model, keys);

    model.click(Control::CmdGearDown);
    model.click(Control::CmdGearUp);
    EXPECT_EQ(keys.calls, (Calls{events({0x24}, false), events({0x24}, true), events({0x38, 0x2A, 0x9D, 0x30}, false),
                                 events({0x38, 0x2A, 0x9D, 0x30}, true)}));
    EXPECT_EQ(beeps, 0);

    EXPECT_FALSE(switches.timer().isActive());
    model.click(Control::ChkTimerEnabled, true);
    EXPECT_TRUE(switches.timer().isActive());
    EXPECT_EQ(switches.timer().interval(), 5000);
    keys.calls.clear();
    switches.timerTick();  // first step: gear down
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(keys.calls.at(0), events({0x24}, false));
    switches.timerTick();  // then gear up
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(keys.calls.at(2), events({0x38, 0x2A, 0x9D, 0x30}, false));
    switches.timerTick();
    EXPECT_EQ(keys.calls.at(4), events({0x24}, false));
    model.click(Control::ChkTimerEnabled, false);
    EXPECT_FALSE(switches.timer().isActive());
}

}  // namespace
}  // namespace station
