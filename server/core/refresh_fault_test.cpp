// The refresh when the world misbehaves: the simulator restarts (its area removed and made anew),
// the area shrinks under the copy, and the process runs out of descriptors.
#include "server/core/refresh.h"

#include "flightdata/reply.h"
#include "platform/shared_memory.h"
#include "testing/unique_name.h"
#include "testing/fake_area_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

using fd::MemoryModel;
using Outcome = server::RefreshMachine::Outcome;

constexpr const char* kArea = "FaultArea";

fd::FlightData withKias(float kias)
{
    fd::FlightData r;
    r.KIAS = kias;
    return r;
}

struct Restart : ::testing::Test {
    platform::FakeAreaSource source;
    server::RefreshMachine machine{source, kArea};

    std::shared_ptr<std::vector<std::uint8_t>> simulatorStarts(float kias, std::size_t size = fd::kMaxAreaSize)
    {
        auto area = source.create(kArea, size);
        if (size >= fd::kMaxAreaSize) fd::encodeArea(withKias(kias), MemoryModel::OF, *area);
        return area;
    }
    float kias() const { return machine.rawRecord(MemoryModel::OF).KIAS; }
    // One tick, with the lookups of the area's name it made.
    server::RefreshMachine::TickResult tick()
    {
        const int before = source.nameChecks();
        auto r = machine.tick(MemoryModel::OF);
        EXPECT_LE(source.nameChecks() - before, 1) << "at most one lookup of the name per tick";
        return r;
    }
};

// Stopped, the simulator's values stay frozen and active; started again (first empty, then sized
// and written), its new area is taken and its values flow.
TEST_F(Restart, FrozenWhileGoneThenTheNewAreaIsTaken)
{
    auto first = simulatorStarts(100.0f);
    ASSERT_EQ(tick().outcome, Outcome::Attached);
    ASSERT_EQ(tick().outcome, Outcome::Copied);
    ASSERT_EQ(kias(), 100.0f);

    source.remove(kArea);  // the stand-in stops and removes its area
    first.reset();
    for (int i = 0; i < 3; ++i) {
        const auto r = tick();
        EXPECT_EQ(r.outcome, Outcome::Copied);
        EXPECT_TRUE(r.notice.empty());
    }
    EXPECT_TRUE(machine.isActive());
    EXPECT_EQ(kias(), 100.0f) << "frozen values while no area exists";

    // It starts again: the area exists, still empty, then too short, then whole.
    auto second = simulatorStarts(0.0f, 0);
    const int opens = source.openCount();
    EXPECT_EQ(tick().outcome, Outcome::Copied);
    second->resize(fd::modelInfo(MemoryModel::BMS2).areaSize);
    EXPECT_EQ(tick().outcome, Outcome::Copied);
    EXPECT_EQ(source.openCount(), opens) << "a new area too short for the layout is not opened";
    EXPECT_EQ(kias(), 100.0f) << "the old area is copied until the new one is usable";
    EXPECT_EQ(machine.errorCount(), 0);

    second->resize(fd::kMaxAreaSize);
    fd::encodeArea(withKias(200.0f), MemoryModel::OF, *second);
    const auto r = tick();
    EXPECT_EQ(r.outcome, Outcome::Copied);
    EXPECT_TRUE(r.recordChanged);
    EXPECT_EQ(kias(), 200.0f);
    EXPECT_EQ(source.liveViews(), 1) << "the old area was let go";

    fd::encodeArea(withKias(201.0f), MemoryModel::OF, *second);
    tick();
    EXPECT_EQ(kias(), 201.0f) << "writes to the new area keep flowing";
    EXPECT_EQ(machine.errorCount(), 0);
}

// A restart without a gap: the name stands for a new area at the very next tick.
TEST_F(Restart, ReplacedAreaIsTakenAtTheNextTick)
{
    simulatorStarts(1.0f);
    tick();
    tick();
    simulatorStarts(2.0f);
    tick();
    EXPECT_EQ(kias(), 2.0f);
    EXPECT_EQ(source.liveViews(), 1);
}

// Where a view cannot tell what its name stands for (Windows), the name is opened afresh every
// few ticks: a restarted simulator's area is taken, a removed one leaves the frozen copy served,
// and the presence follows both.
TEST_F(Restart, ViewsThatCannotTellAreFollowedByOpeningAfresh)
{
    source.tellAreasApart(false);
    machine.setReopenEvery(3);
    EXPECT_FALSE(machine.isAreaPresent());
    auto first = simulatorStarts(1.0f);
    ASSERT_EQ(tick().outcome, Outcome::Attached);
    EXPECT_TRUE(machine.isAreaPresent());
    const int opens = source.openCount();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tick().outcome, Outcome::Copied);
    EXPECT_EQ(source.openCount(), opens + 1) << "one fresh open every 3 ticks";
    EXPECT_EQ(source.liveViews(), 1) << "the fresh view replaced the old one";

    source.remove(kArea);
    first.reset();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tick().outcome, Outcome::Copied);
    EXPECT_FALSE(machine.isAreaPresent());
    EXPECT_TRUE(machine.isActive());
    EXPECT_EQ(kias(), 1.0f) << "frozen values while no area exists";

    simulatorStarts(2.0f);
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_TRUE(machine.isAreaPresent());
    tick();
    EXPECT_EQ(kias(), 2.0f) << "the new area's values flow";
    EXPECT_EQ(source.liveViews(), 1);
    EXPECT_EQ(machine.errorCount(), 0);
}

// Where the name can be looked up, presence follows the lookups without any fresh open.
TEST_F(Restart, PresenceFollowsTheNameLookups)
{
    auto first = simulatorStarts(1.0f);
    tick();
    tick();
    EXPECT_TRUE(machine.isAreaPresent());
    const int opens = source.openCount();
    source.remove(kArea);
    tick();
    EXPECT_FALSE(machine.isAreaPresent());
    simulatorStarts(2.0f);
    tick();
    EXPECT_TRUE(machine.isAreaPresent());
    EXPECT_EQ(source.openCount(), opens + 1) << "only the new area was opened";
}

// A new area that cannot be opened (permission) leaves the old one served and is told once.
TEST_F(Restart, NewAreaThatCannotBeOpenedKeepsTheOldOneAndIsToldOnce)
{
    simulatorStarts(5.0f);
    tick();
    tick();
    simulatorStarts(6.0f);
    const platform::AreaError denied{platform::AreaError::Kind::OpenFailed, 13, "opening /FaultArea: Permission denied"};
    source.failNextOpen(denied);
    auto r = tick();
    EXPECT_EQ(r.outcome, Outcome::Copied);
    EXPECT_NE(r.notice.find("Permission denied"), std::string::npos) << r.notice;
    EXPECT_EQ(kias(), 5.0f);
    source.failNextOpen(denied);
    EXPECT_TRUE(tick().notice.empty()) << "the same failure is told once";
    EXPECT_EQ(machine.errorCount(), 0);
    tick();
    EXPECT_EQ(kias(), 6.0f) << "once it opens, the new area is taken";
}

// No descriptor free is no attach error: the attach is tried again at every tick, and the
// shortage is told once.
TEST_F(Restart, DescriptorShortageIsRetriedAndToldOnce)
{
    simulatorStarts(7.0f);
    const platform::AreaError none{platform::AreaError::Kind::OutOfDescriptors, EMFILE,
                                   "opening /FaultArea: Too many open files"};
    std::vector<std::string> notices;
    for (int i = 0; i < 3; ++i) {
        source.failNextOpen(none);
        const auto r = tick();
        EXPECT_EQ(r.outcome, Outcome::NotAttached) << i;
        if (!r.notice.empty()) notices.push_back(r.notice);
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Too many open files"), std::string::npos) << notices[0];
    EXPECT_EQ(machine.errorCount(), 0);
    EXPECT_EQ(tick().outcome, Outcome::Attached);
    tick();
    EXPECT_EQ(kias(), 7.0f);

    // A new shortage after a good attach is told again, here while following a restart.
    simulatorStarts(8.0f);
    source.failNextOpen(none);
    auto r = tick();
    EXPECT_EQ(r.outcome, Outcome::Copied);
    EXPECT_FALSE(r.notice.empty());
    EXPECT_EQ(kias(), 7.0f);
    tick();
    EXPECT_EQ(kias(), 8.0f);
}

// ---- real areas ----------------------------------------------------------------------------------

std::string uniqueName(const char* what) { return suitetest::uniqueName(std::string("RefreshFault_") + what); }

// The real lookup: a removed area is gone, one made again under the name is another.
TEST(PosixRestart, NameStandsForTheAreaThenNoneThenAnother)
{
    const std::string name = uniqueName("name");
    platform::PosixAreaSource areas;
    platform::AreaError error;
    auto first = platform::createPosixArea(name, fd::kMaxAreaSize, error);
    ASSERT_TRUE(first) << error.description;
    first->bytes()[10] = 0x5a;
    auto view = areas.open(name, error);
    ASSERT_TRUE(view) << error.description;
    EXPECT_EQ(view->nameNow(), platform::AreaView::Name::Same);
    first.reset();  // removes the name; our view keeps the area
    EXPECT_EQ(view->nameNow(), platform::AreaView::Name::Gone);
    std::array<std::uint8_t, 16> bytes{};
    EXPECT_EQ(view->read(bytes), bytes.size());
    EXPECT_EQ(bytes[10], 0x5a) << "the removed area is still read";
    auto second = platform::createPosixArea(name, fd::kMaxAreaSize, error);
    ASSERT_TRUE(second) << error.description;
    EXPECT_EQ(view->nameNow(), platform::AreaView::Name::Other);
    std::size_t size = 0;
    EXPECT_EQ(view->nameAndSize(size), platform::AreaView::Name::Other);
    EXPECT_EQ(size, fd::kMaxAreaSize);
}

// An area flipped between empty and whole while it is copied again and again: every copy is whole
// or a counted short read, never a fault.
TEST(PosixShrink, AreaFlippingUnderTheCopyNeverFaults)
{
    const std::string name = uniqueName("shrink");
    const std::string object = "/" + name;
    const int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, fd::kMaxAreaSize), 0);
    platform::PosixAreaSource areas;
    server::RefreshMachine machine{areas, name};
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        while (!stop) {
            [[maybe_unused]] const int a = ::ftruncate(fd, 0);
            [[maybe_unused]] const int b = ::ftruncate(fd, fd::kMaxAreaSize);
        }
    });
    int copies = 0, errors = 0;  // errors since the last copy
    for (int i = 0; i < 20000; ++i) {
        const auto r = machine.tick(MemoryModel::OF);
        if (r.outcome == Outcome::Copied) ++copies, errors = 0;
        if (r.outcome == Outcome::RefreshError) {
            ++errors;
            EXPECT_EQ(r.description.find("The shared memory area holds "), 0u) << r.description;
        }
        ASSERT_NE(r.outcome, Outcome::AttachError) << r.description;
    }
    stop = true;
    flipper.join();
    ::close(fd);
    ::shm_unlink(object.c_str());
    EXPECT_GT(copies, 0);
    EXPECT_EQ(machine.errorCount(), errors);
}

}  // namespace
