/*
 * Tests the synthetic flight from two sides: a frame can be reproduced, and one whole flight
 * passes through the values that its consumers tell apart. Reproducibility is judged on encoded
 * area bytes, so two records count as equal when their encodings match. The remaining tests share
 * a single flight, generated before the first of them and only read afterwards. Coverage checks
 * search it for a frame that meets a condition or for a second distinct value, while the fuel and
 * countermeasures test walks it in time order.
 */
#include "flight.h"

#include "flightdata/memory_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

std::vector<std::uint8_t> bytesOf(const fd::FlightData& d, fd::MemoryModel model = fd::MemoryModel::BMS2)
{
    // The area starts as zeros, so a byte the encoder does not write cannot make two equal records
    // differ.
    std::vector<std::uint8_t> area(fd::modelInfo(model).areaSize, 0);
    fd::encodeArea(d, model, area);
    return area;
}

TEST(SyntheticFlight, FramesDependOnlyOnFrameNumberRateAndSeed)
{
    const sim::SyntheticFlight a(7, 50), b(7, 50), other(8, 50);
    const std::uint64_t n = a.framesPerFlight();
    // 240 s at 50 Hz gives 240 * 50 = 12000 frames, numbered from 0, so 11999 below is the last
    // one before the loop.
    EXPECT_EQ(n, 12000u);
    int differing = 0;
    for (std::uint64_t k : {0ull, 1ull, 2999ull, 6000ull, 9000ull, 11999ull}) {
        EXPECT_EQ(bytesOf(a.frame(k)), bytesOf(b.frame(k))) << k;
        EXPECT_EQ(bytesOf(a.frame(k)), bytesOf(a.frame(k + n))) << "a loop repeats frame " << k;
        differing += bytesOf(a.frame(k)) != bytesOf(other.frame(k));
    }
    // Of the six sampled frames, up to two may be identical for seeds 7 and 8 without failing the
    // test.
    EXPECT_GE(differing, 4);
    // Evaluated out of order it gives the same frame.
    const auto late = bytesOf(b.frame(8000));
    // The result is not needed: the call puts an early frame between two requests for frame 8000,
    // which would expose state carried over between calls.
    b.frame(3);
    EXPECT_EQ(bytesOf(b.frame(8000)), late);
}

class WholeFlight : public ::testing::Test {
protected:
    // Runs once for the suite. At 20 Hz the flight has 240 * 20 = 4800 frames, and a test that
    // changed them would affect the tests after it.
    static void SetUpTestSuite()
    {
        const sim::SyntheticFlight flight(3, 20);
        for (std::uint64_t k = 0; k < flight.framesPerFlight(); ++k) frames.push_back(flight.frame(k));
    }
    // Returns false when there are no frames, so an empty flight fails the checks built on it.
    template <typename F>
    static bool any(F pred) { return std::any_of(frames.begin(), frames.end(), pred); }
    static inline std::vector<fd::FlightData> frames;
};

// Every field the station reads takes more than one value over a flight; the few held still are named.
TEST_F(WholeFlight, EveryFieldMovesExceptTheFixedOnes)
{
    using F = fd::FieldId;
    const std::set<F> fixed = {F::DeviationLimit, F::HalfDeviationLimit, F::TotalStates, F::TotalValues,
                               F::AirBaseX, F::AirBaseY, F::VersionNum, F::LightBitsSet, F::LightBits2Set,
                               F::LightBits3Set, F::HSISet, F::Invert, F::PFLInvert,
                               F::Tarvexy, F::FalconVersion, F::ClassDescription};
    for (const fd::FieldDescriptor& f : fd::fieldTable()) {
        // Values are compared as raw bytes: four for a single or an integer, the whole buffer for
        // text. Zero and negative zero thus count as two values.
        std::set<std::vector<char>> seen;
        for (const auto& d : frames) {
            if (f.single) seen.insert({reinterpret_cast<const char*>(&(d.*f.single)),
                                       reinterpret_cast<const char*>(&(d.*f.single)) + 4});
            if (f.integer) seen.insert({reinterpret_cast<const char*>(&(d.*f.integer)),
                                        reinterpret_cast<const char*>(&(d.*f.integer)) + 4});
            if (f.text) seen.insert({(d.*f.text).bytes.begin(), (d.*f.text).bytes.end()});
        }
        // A listed field is skipped, not required to stay constant.
        if (fixed.count(f.id)) continue;
        EXPECT_GT(seen.size(), 1u) << f.name << " never changes";
    }
    for (const fd::RwrDescriptor& r : fd::rwrTable())
        EXPECT_TRUE(any([&](const fd::FlightData& d) {
            // Only the first slot of each RWR array is examined; it must be nonzero in some frame.
            return r.singles ? (d.rwr.*r.singles)[0] != 0 : (d.rwr.*r.integers)[0] != 0;
        })) << r.name;
}

TEST_F(WholeFlight, CoversTheRangesTheOutputsDistinguish)
{
    // Gear legs, handle and speed brake travel through the whole range 0..1.
    for (auto m : {&fd::FlightData::NoseGearPos, &fd::FlightData::LeftGearPos,
                   &fd::FlightData::RightGearPos, &fd::FlightData::GearPos, &fd::FlightData::SpeedBrake}) {
        // The end stops must be reached exactly, and the middle check below rules out a jump from
        // one to the other.
        EXPECT_TRUE(any([&](const auto& d) { return d.*m == 0; }));
        EXPECT_TRUE(any([&](const auto& d) { return d.*m == 1; }));
        EXPECT_TRUE(any([&](const auto& d) { return d.*m > 0.2 && d.*m < 0.8; }));
    }
    // RPM through every band of the FTIT schedule.
    EXPECT_TRUE(any([](const auto& d) { return d.RPM < 60; }));
    EXPECT_TRUE(any([](const auto& d) { return d.RPM > 60 && d.RPM < 70; }));
    EXPECT_TRUE(any([](const auto& d) { return d.RPM > 70 && d.RPM < 93; }));
    EXPECT_TRUE(any([](const auto& d) { return d.RPM > 93; }));
    // The three marker bands, compared as the lamp pass compares them.
    for (auto [lo, hi] : {std::pair{4.0, 4.4}, {1.0, 1.6}, {0.1, 0.3}})
        EXPECT_TRUE(any([&](const auto& d) { return d.DistanceToBeacon > lo && d.DistanceToBeacon < hi; })) << lo;
    // Both signs of climb, attitude and angle of attack; a pull above 3 g for the G-suit.
    EXPECT_TRUE(any([](const auto& d) { return d.ShipDown < -10000; }));
    EXPECT_TRUE(any([](const auto& d) { return d.ShipDownRate < -20; }));
    EXPECT_TRUE(any([](const auto& d) { return d.ShipDownRate > 20; }));
    EXPECT_TRUE(any([](const auto& d) { return d.Pitch > 0.1; }));
    EXPECT_TRUE(any([](const auto& d) { return d.Pitch < -0.05; }));
    EXPECT_TRUE(any([](const auto& d) { return d.Roll < -0.5; }));
    EXPECT_TRUE(any([](const auto& d) { return d.Alpha > 10; }));
    EXPECT_TRUE(any([](const auto& d) { return d.GS > 3; }));
    // Every bit of the four lamp words goes on and off; the countermeasures bits appear.
    for (auto word : {&fd::FlightData::LightBits, &fd::FlightData::LightBits2, &fd::FlightData::LightBits3,
                      &fd::FlightData::HSIBits})
        for (int bit = 0; bit < 32; ++bit) {
            // Shifting an unsigned 1 keeps bit 31 from overflowing a signed int.
            const auto mask = static_cast<std::int32_t>(1u << bit);
            EXPECT_TRUE(any([&](const auto& d) { return (d.*word & mask) != 0; })) << bit;
            EXPECT_TRUE(any([&](const auto& d) { return (d.*word & mask) == 0; })) << bit;
        }
    // Each bit must be set in a frame that also has a contact; being set at another time does not
    // count.
    for (std::int32_t bit : {0x40, 0x400, 0x800})
        EXPECT_TRUE(any([&](const auto& d) { return d.RWRObjectCount > 0 && (d.LightBits2 & bit); })) << bit;
    EXPECT_TRUE(any([](const auto& d) { return d.RWRObjectCount == 0; }));
    EXPECT_TRUE(any([](const auto& d) { return d.RWRObjectCount >= 3; }));
}

TEST_F(WholeFlight, FuelAndCountermeasuresOnlyGoDown)
{
    for (std::size_t k = 1; k < frames.size(); ++k) {
        const auto& a = frames[k - 1];
        const auto& b = frames[k];
        // The sum is compared, so fuel may move between the internal and external tanks.
        ASSERT_LE(b.InternalFuel + b.ExternalFuel, a.InternalFuel + a.ExternalFuel) << k;
        ASSERT_LE(b.ChaffCount, a.ChaffCount) << k;
        ASSERT_LE(b.FlareCount, a.FlareCount) << k;
        ASSERT_GE(b.ChaffCount, 0) << k;
        ASSERT_GE(b.FlareCount, 0) << k;
    }
    EXPECT_LT(frames.back().ChaffCount, 10);
    EXPECT_LT(frames.back().FlareCount, 10);
    EXPECT_GT(frames.front().Total - frames.back().Total, 1000);
    EXPECT_EQ(frames.back().ExternalFuel, 0);
}

}  // namespace
