#include "bridge/copy_loop.h"

#include "bridge/testing/test_frames.h"
#include "testing/fake_area_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace {

using bridge::CopyLoop;
using Event = CopyLoop::Event;
using platform::AreaError;

constexpr const char* kSource = "Area";
constexpr const char* kTarget = "Z:\\dev\\shm\\Area";

struct FakeTarget final : platform::FrameTarget {
    std::vector<std::vector<std::uint8_t>> writes;
    AreaError failure;  // set: every write fails with it

    AreaError write(std::span<const std::uint8_t> frame) override
    {
        if (failure) return failure;
        writes.emplace_back(frame.begin(), frame.end());
        return {};
    }
};

struct LoopFixture : ::testing::Test {
    platform::FakeAreaSource source;
    FakeTarget target;
    std::optional<CopyLoop> loop;

    void start(std::optional<fd::MemoryModel> model = fd::MemoryModel::OF)
    {
        loop.emplace(source, target, bridge::LoopSettings{kSource, kTarget, model, 10});
    }
    std::shared_ptr<std::vector<std::uint8_t>> publish(std::uint32_t n, std::size_t size = 1948)
    {
        auto area = source.create(kSource, size);
        *area = bridge::testing::testFrame(fd::MemoryModel::OF, n, size);
        return area;
    }
    static std::vector<std::string> texts(const CopyLoop::TickResult& r)
    {
        std::vector<std::string> out;
        for (const auto& m : r.messages) out.push_back(m.text);
        return out;
    }
};

using Texts = std::vector<std::string>;

TEST_F(LoopFixture, WaitsQuietlyUntilTheSourceExists)
{
    start();
    EXPECT_EQ(loop->waitingMessage(), "waiting for Area");
    for (int i = 0; i < 3; ++i) {
        const auto r = loop->tick();
        EXPECT_EQ(r.event, Event::Waiting);
        EXPECT_TRUE(r.messages.empty());
    }
    EXPECT_EQ(source.openCount(), 3);
    EXPECT_TRUE(target.writes.empty());
    EXPECT_FALSE(loop->isAttached());
}

TEST_F(LoopFixture, AttachesAndCopiesTheFirstFrameInTheSameTick)
{
    start();
    auto area = publish(1);
    const auto r = loop->tick();
    EXPECT_EQ(r.event, Event::Attached);
    EXPECT_EQ(texts(r), Texts{"attached to Area: copying 1948 bytes every 10 ms to Z:\\dev\\shm\\Area"});
    EXPECT_FALSE(r.messages[0].problem);
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0], *area);
    EXPECT_TRUE(loop->isAttached());
}

TEST_F(LoopFixture, EveryTickWritesTheWholeFrameAsItIsNow)
{
    start();
    auto area = publish(1);
    loop->tick();
    for (std::uint32_t n = 2; n < 5; ++n) {
        *area = bridge::testing::testFrame(fd::MemoryModel::OF, n, area->size());
        const auto r = loop->tick();
        EXPECT_EQ(r.event, Event::Copied);
        EXPECT_TRUE(r.messages.empty());
        EXPECT_EQ(target.writes.back(), *area);
    }
    (*area)[1947] ^= 1;  // one bit anywhere in the frame arrives
    EXPECT_EQ(loop->tick().event, Event::Copied);
    EXPECT_EQ(target.writes.back(), *area);
    // Unchanged, it is written all the same: the target is the source's frame after every tick.
    EXPECT_EQ(loop->tick().event, Event::Copied);
    EXPECT_EQ(target.writes.size(), 6u);
    EXPECT_EQ(loop->framesWritten(), 6u);
    EXPECT_EQ(source.openCount(), 1);  // the view is kept while the source lives
}

TEST(CopyLoopPresence, LooksAtTheNameEveryFewTicksAndCopiesTheLastContentMeanwhile)
{
    EXPECT_EQ(bridge::presenceEveryFor(1), 100);
    EXPECT_EQ(bridge::presenceEveryFor(10), 10);
    EXPECT_EQ(bridge::presenceEveryFor(30), 3);
    EXPECT_EQ(bridge::presenceEveryFor(100), 1);
    EXPECT_EQ(bridge::presenceEveryFor(500), 1);

    platform::FakeAreaSource source;
    FakeTarget target;
    CopyLoop loop(source, target, {kSource, kTarget, fd::MemoryModel::OF, 10, 3});
    EXPECT_EQ(loop.ticksToNext(), 3);  // waiting: looked for at the presence cadence
    auto area = source.create(kSource, 1948);
    ASSERT_EQ(loop.tick().event, Event::Attached);
    EXPECT_EQ(loop.ticksToNext(), 1);  // attached: copied on every tick
    (*area)[0] = 2;
    EXPECT_EQ(loop.tick().event, Event::Copied);
    // Like a Windows mapping whose creator closed it: the name is gone, the view still reads.
    source.remove(kSource);
    (*area)[0] = 3;  // written before the simulator closed it
    EXPECT_EQ(loop.tick().event, Event::Copied);
    EXPECT_EQ(source.nameChecks(), 0);
    EXPECT_EQ(loop.tick().event, Event::SourceGone);  // the third tick looks
    EXPECT_EQ(source.nameChecks(), 1);
    EXPECT_EQ(target.writes.back()[0], 3);
    EXPECT_EQ(loop.ticksToNext(), 3);
    EXPECT_EQ(loop.tick().event, Event::Waiting);
    EXPECT_EQ(source.liveViews(), 0);

    // Back with the same bytes: a new source's first frame is written all the same.
    const auto last = target.writes.back();
    *source.create(kSource, 1948) = last;
    EXPECT_EQ(loop.tick().event, Event::Attached);
    EXPECT_EQ(target.writes.size(), 4u);
    EXPECT_EQ(target.writes.back(), last);
}

TEST_F(LoopFixture, ANewSourceUnderTheNameIsFollowed)
{
    start();
    auto old = publish(1);
    loop->tick();
    auto fresh = publish(2);  // the simulator restarted between two ticks
    auto r = loop->tick();
    EXPECT_EQ(r.event, Event::SourceGone);
    EXPECT_EQ(target.writes.back(), *old);
    r = loop->tick();
    EXPECT_EQ(r.event, Event::Attached);
    EXPECT_EQ(target.writes.back(), *fresh);
    EXPECT_EQ(source.liveViews(), 1);
}

// Where a view cannot tell whether its name still stands for its area (Windows), each look opens
// the name afresh and copies from what it stands for now, so that a source that restarted between
// two looks is not lost behind the old one's frozen content.
TEST(CopyLoopFollowing, EachLookOpensTheNameAfreshWhereAreasCannotBeToldApart)
{
    enum class Then { Nothing, Restarted, RestartedLarger, RestartedShorter, Removed, OpenFails };
    struct Case {
        const char* what;
        Then then;
        Event event;   // at the next look
        bool fromNew;  // the target then holds the new source's frame, not the old one's
        Event next;    // at the tick after
    };
    for (const Case& c : {Case{"still there", Then::Nothing, Event::Copied, false, Event::Copied},
                          Case{"restarted", Then::Restarted, Event::Copied, true, Event::Copied},
                          Case{"restarted larger", Then::RestartedLarger, Event::SourceGone, false, Event::Attached},
                          Case{"restarted shorter", Then::RestartedShorter, Event::SourceGone, false,
                               Event::SourceTooShort},
                          Case{"gone", Then::Removed, Event::SourceGone, false, Event::Waiting},
                          Case{"a fresh open fails", Then::OpenFails, Event::Copied, false, Event::Copied}}) {
        SCOPED_TRACE(c.what);
        platform::FakeAreaSource source;
        source.tellAreasApart(false);
        FakeTarget target;
        CopyLoop loop(source, target, {kSource, kTarget, fd::MemoryModel::OF, 10, 2});
        auto old = source.create(kSource, 1948);
        *old = bridge::testing::testFrame(fd::MemoryModel::OF, 1, 1948);
        ASSERT_EQ(loop.tick().event, Event::Attached);
        EXPECT_EQ(loop.tick().event, Event::Copied);  // no look on this tick
        EXPECT_EQ(source.openCount(), 1);

        std::shared_ptr<std::vector<std::uint8_t>> fresh;
        const auto restart = [&](std::size_t size) {
            fresh = source.create(kSource, size);
            *fresh = bridge::testing::testFrame(fd::MemoryModel::OF, 2, size);
        };
        switch (c.then) {
        case Then::Nothing: break;
        case Then::Restarted: restart(1948); break;
        case Then::RestartedLarger: restart(4096); break;
        case Then::RestartedShorter: restart(1000); break;
        case Then::Removed: source.remove(kSource); break;
        case Then::OpenFails: source.failNextOpen({AreaError::Kind::OpenFailed, 4, "too many open files"}); break;
        }
        const auto r = loop.tick();
        EXPECT_EQ(r.event, c.event);
        EXPECT_EQ(r.messages.empty(), c.event == Event::Copied);  // a switch to the same layout is no news
        EXPECT_EQ(source.openCount(), 2);  // one fresh open per look
        EXPECT_EQ(target.writes.back(), c.fromNew ? *fresh : *old);
        EXPECT_EQ(source.liveViews(), c.event == Event::Copied ? 1 : 0);
        EXPECT_EQ(loop.tick().event, c.next);
    }
}

TEST_F(LoopFixture, ASourceThatShrinksUnderTheViewIsGoneNotReadPastItsEnd)
{
    start();
    auto area = publish(1);
    loop->tick();
    area->resize(1000);
    EXPECT_EQ(loop->tick().event, Event::SourceGone);
    EXPECT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(texts(loop->tick()), Texts{"Area holds 1000 bytes, fewer than the 1948 of Open Falcon; waiting for it to grow"});
}

TEST_F(LoopFixture, FrameSizeIsTheModelsLayoutOrTheWholeMapping)
{
    struct Case {
        std::optional<fd::MemoryModel> model;
        std::size_t areaSize;
        std::size_t frameSize;
    };
    for (const Case c : {Case{fd::MemoryModel::OF, 4096, 1948}, Case{fd::MemoryModel::BMS2, 4096, 1320},
                         Case{fd::MemoryModel::AF, 1948, 1948}, Case{fd::MemoryModel::BMS2, 1320, 1320},
                         Case{std::nullopt, 4096, 4096}, Case{std::nullopt, 1, 1},
                         Case{std::nullopt, 100000, bridge::kMaxFrameSize}}) {
        target.writes.clear();
        start(c.model);
        auto area = publish(7, c.areaSize);
        ASSERT_EQ(loop->tick().event, Event::Attached) << c.areaSize;
        EXPECT_EQ(loop->frameSize(), c.frameSize);
        ASSERT_EQ(target.writes.size(), 1u);
        EXPECT_EQ(target.writes[0], std::vector<std::uint8_t>(area->begin(), area->begin() + c.frameSize));
    }
}

TEST_F(LoopFixture, ASourceShorterThanTheLayoutIsNotAttachedAndSaidOnce)
{
    start(fd::MemoryModel::OF);
    auto area = publish(1, 1000);
    auto r = loop->tick();
    EXPECT_EQ(r.event, Event::SourceTooShort);
    EXPECT_EQ(texts(r), Texts{"Area holds 1000 bytes, fewer than the 1948 of Open Falcon; waiting for it to grow"});
    EXPECT_TRUE(r.messages[0].problem);
    r = loop->tick();
    EXPECT_EQ(r.event, Event::SourceTooShort);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(source.liveViews(), 0);
    EXPECT_TRUE(target.writes.empty());

    area->resize(1500);  // another size is news
    EXPECT_EQ(texts(loop->tick()), Texts{"Area holds 1500 bytes, fewer than the 1948 of Open Falcon; waiting for it to grow"});
    *area = bridge::testing::testFrame(fd::MemoryModel::OF, 2, 1948);
    EXPECT_EQ(loop->tick().event, Event::Attached);
    EXPECT_EQ(target.writes.back(), *area);

    start(std::nullopt);
    source.create(kSource, 0);
    EXPECT_EQ(texts(loop->tick()), Texts{"Area holds 0 bytes; waiting for it to grow"});
}

TEST_F(LoopFixture, WhenTheSourceGoesTheTargetKeepsItsLastFrameUntilItIsBack)
{
    start();
    auto area = publish(1);
    loop->tick();
    *area = bridge::testing::testFrame(fd::MemoryModel::OF, 2, 1948);
    loop->tick();
    const auto last = target.writes.back();

    // A Windows mapping whose name is gone reads as holding nothing.
    area->clear();
    source.remove(kSource);
    auto r = loop->tick();
    EXPECT_EQ(r.event, Event::SourceGone);
    EXPECT_EQ(texts(r), Texts{"Area went away; Z:\\dev\\shm\\Area keeps its last frame; waiting for Area"});
    EXPECT_FALSE(r.messages[0].problem);
    EXPECT_EQ(source.liveViews(), 0);
    for (int i = 0; i < 3; ++i) {
        r = loop->tick();
        EXPECT_EQ(r.event, Event::Waiting);
        EXPECT_TRUE(r.messages.empty());
    }
    EXPECT_EQ(target.writes.back(), last);
    EXPECT_EQ(target.writes.size(), 2u);

    auto again = publish(3);
    r = loop->tick();
    EXPECT_EQ(r.event, Event::Attached);
    EXPECT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(target.writes.back(), *again);
}

TEST_F(LoopFixture, AFailingOpenIsSaidOncePerCauseAndTriedAgain)
{
    start();
    const AreaError denied{AreaError::Kind::OpenFailed, 5, "opening Area: Access denied (5)"};
    source.failNextOpen(denied);
    auto r = loop->tick();
    EXPECT_EQ(r.event, Event::OpenFailed);
    EXPECT_EQ(texts(r), Texts{"opening Area: Access denied (5); trying again"});
    EXPECT_TRUE(r.messages[0].problem);
    source.failNextOpen(denied);
    r = loop->tick();
    EXPECT_EQ(r.event, Event::OpenFailed);
    EXPECT_TRUE(r.messages.empty());
    source.failNextOpen({AreaError::Kind::MapFailed, 8, "mapping Area: Not enough memory (8)"});
    EXPECT_EQ(texts(loop->tick()), Texts{"mapping Area: Not enough memory (8); trying again"});

    publish(1);
    EXPECT_EQ(loop->tick().event, Event::Attached);
    EXPECT_EQ(target.writes.size(), 1u);
}

TEST_F(LoopFixture, AFailingWriteIsSaidOnceAndItsRecoveryToo)
{
    start();
    auto area = publish(1);
    target.failure = {AreaError::Kind::OpenFailed, 112, "writing T: There is not enough space on the disk (112)"};
    auto r = loop->tick();
    EXPECT_EQ(r.event, Event::WriteFailed);
    EXPECT_EQ(texts(r), (Texts{"attached to Area: copying 1948 bytes every 10 ms to Z:\\dev\\shm\\Area",
                               "writing T: There is not enough space on the disk (112); trying again at every copy"}));
    EXPECT_FALSE(r.messages[0].problem);
    EXPECT_TRUE(r.messages[1].problem);
    r = loop->tick();
    EXPECT_EQ(r.event, Event::WriteFailed);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_TRUE(loop->isAttached());

    target.failure = {};
    r = loop->tick();
    EXPECT_EQ(r.event, Event::Copied);
    EXPECT_EQ(texts(r), Texts{"writing Z:\\dev\\shm\\Area again"});
    EXPECT_EQ(target.writes.back(), *area);
    EXPECT_TRUE(loop->tick().messages.empty());
}

}  // namespace
