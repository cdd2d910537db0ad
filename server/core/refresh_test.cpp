#include "server/core/messages.h"
#include "server/core/refresh.h"
#include "server/core/port_text.h"
#include "server/core/reply_cache.h"

#include "flightdata/reply.h"
#include "testing/fake_area_source.h"

#include <gtest/gtest.h>

namespace {

using fd::MemoryModel;
using Outcome = server::RefreshMachine::Outcome;

constexpr const char* kArea = "TestArea";

struct Refresh : ::testing::Test {
    platform::FakeAreaSource source;
    server::RefreshMachine machine{source, kArea};
    std::shared_ptr<std::vector<std::uint8_t>> area;

    void simulatorStarts(std::size_t size = fd::kMaxAreaSize) { area = source.create(kArea, size); }
    void write(const fd::FlightData& record, MemoryModel model)
    {
        ASSERT_TRUE(fd::encodeArea(record, model, *area));
    }
    static fd::FlightData sample(float kias)
    {
        fd::FlightData r;
        r.KIAS = kias;
        r.LightBits = static_cast<std::int32_t>(0x80000001u);
        r.RPM2 = 77.0f;
        r.DEDLines.assign("UHF  242.00  STPT", '\0');
        for (std::size_t i = 0; i < fd::kMaxRwrSlots; ++i) r.rwr.Bearing[i] = float(i);
        return r;
    }
};

TEST_F(Refresh, AbsentAreaRetriesQuietlyAndAttachTickDoesNotCopy)
{
    for (int i = 0; i < 3; ++i) EXPECT_EQ(machine.tick(MemoryModel::OF).outcome, Outcome::NotAttached);
    EXPECT_FALSE(machine.isActive());
    EXPECT_EQ(machine.errorCount(), 0);

    simulatorStarts();
    write(sample(250.0f), MemoryModel::OF);
    EXPECT_EQ(machine.tick(MemoryModel::OF).outcome, Outcome::Attached);
    EXPECT_TRUE(machine.isActive());
    EXPECT_EQ(machine.rawRecord(MemoryModel::OF).KIAS, 0.0f) << "the attach tick copies nothing";

    const auto r = machine.tick(MemoryModel::OF);
    EXPECT_EQ(r.outcome, Outcome::Copied);
    EXPECT_TRUE(r.recordChanged);
    EXPECT_EQ(machine.rawRecord(MemoryModel::OF).KIAS, 250.0f);
    EXPECT_EQ(machine.rawRecord(MemoryModel::OF).LightBits, std::int32_t(0x80000001u));
    EXPECT_EQ(machine.rawRecord(MemoryModel::OF).RPM2, 0.0f) << "OF has no engine 2";
    EXPECT_EQ(machine.rawRecord(MemoryModel::OF).DEDLines.view().size(), 130u);
    EXPECT_EQ(machine.rawRecord(MemoryModel::OF).DEDLines.bytes[129], '\0') << "NULs are kept";
    EXPECT_EQ(source.liveViews(), 1);
}

TEST_F(Refresh, FrozenAreaKeepsBeingCopiedAndStaysActive)
{
    simulatorStarts();
    write(sample(300.0f), MemoryModel::OF);
    machine.tick(MemoryModel::OF);
    machine.tick(MemoryModel::OF);
    const auto generation = machine.generation(MemoryModel::OF);

    source.remove(kArea);  // the simulator exits; our mapping keeps the area alive
    for (int i = 0; i < 3; ++i) {
        const auto r = machine.tick(MemoryModel::OF);
        EXPECT_EQ(r.outcome, Outcome::Copied);
        EXPECT_FALSE(r.recordChanged);
    }
    EXPECT_TRUE(machine.isActive());
    EXPECT_EQ(machine.rawRecord(MemoryModel::OF).KIAS, 300.0f);
    EXPECT_EQ(machine.generation(MemoryModel::OF), generation) << "unchanged bytes keep the record";

    write(sample(310.0f), MemoryModel::OF);  // a write still lands in the mapped bytes
    EXPECT_TRUE(machine.tick(MemoryModel::OF).recordChanged);
    EXPECT_NE(machine.generation(MemoryModel::OF), generation);
}

TEST_F(Refresh, ModelSwitchCopiesIntoTheNewModelsRecordFromTheNextTick)
{
    simulatorStarts();
    write(sample(120.0f), MemoryModel::OF);
    machine.tick(MemoryModel::OF);
    machine.tick(MemoryModel::OF);

    // The switch itself changes nothing: the BMS2 record is still all zeros.
    EXPECT_EQ(machine.rawRecord(MemoryModel::BMS2), fd::FlightData{});
    write(sample(130.0f), MemoryModel::BMS2);
    EXPECT_EQ(machine.tick(MemoryModel::BMS2).outcome, Outcome::Copied);
    EXPECT_EQ(machine.rawRecord(MemoryModel::BMS2).KIAS, 130.0f);
    EXPECT_EQ(machine.rawRecord(MemoryModel::BMS2).RPM2, 77.0f);
    EXPECT_EQ(machine.rawRecord(MemoryModel::BMS2).rwr.Bearing[20], 20.0f);
    EXPECT_EQ(machine.rawRecord(MemoryModel::BMS2).rwr.Bearing[21], 0.0f) << "21 slots only";
    EXPECT_EQ(machine.rawRecord(MemoryModel::OF).KIAS, 120.0f) << "the OF record keeps its copy";

    // OF and AF share the layout: AF reads the same values once it is refreshed.
    write(sample(120.0f), MemoryModel::OF);
    machine.tick(MemoryModel::AF);
    EXPECT_EQ(machine.rawRecord(MemoryModel::AF), machine.rawRecord(MemoryModel::OF));
}

TEST_F(Refresh, ShortOrUnmappableAreaIsNotAttached)
{
    simulatorStarts(fd::modelInfo(MemoryModel::BMS2).areaSize);
    EXPECT_EQ(machine.tick(MemoryModel::OF).outcome, Outcome::NotAttached) << "1320 bytes < OF layout";
    EXPECT_EQ(source.liveViews(), 0) << "the short view was released";
    EXPECT_EQ(machine.tick(MemoryModel::BMS2).outcome, Outcome::Attached);

    platform::FakeAreaSource other;
    server::RefreshMachine m2{other, kArea};
    other.create(kArea, fd::kMaxAreaSize);
    other.failNextOpen({platform::AreaError::Kind::MapFailed, 12, "mapping: no memory"});
    EXPECT_EQ(m2.tick(MemoryModel::OF).outcome, Outcome::NotAttached);
    EXPECT_EQ(m2.errorCount(), 0);
    EXPECT_EQ(m2.tick(MemoryModel::OF).outcome, Outcome::Attached) << "retried at the next tick";
}

TEST_F(Refresh, OpenFailureOtherThanAbsenceIsAnAttachError)
{
    source.failNextOpen({platform::AreaError::Kind::OpenFailed, 13, "opening /TestArea: Permission denied"});
    const auto r = machine.tick(MemoryModel::OF);
    EXPECT_EQ(r.outcome, Outcome::AttachError);
    EXPECT_EQ(r.number, 13);
    EXPECT_EQ(server::routineErrorText(r.description, r.source, r.number),
              "opening /TestArea: Permission denied\rGenerated by: AttachSharedMemory(13)\r\r0");
}

// A refresh error: the area shrinks under the mapping (or the model asks for more than is mapped).
// The view is let go, the tick counts, and the next tick attaches afresh. The count is of failures
// in a row: a whole copy between two of them starts it again.
TEST_F(Refresh, ShrunkAreaIsACountedRefreshErrorAndReattaches)
{
    simulatorStarts();
    for (int n = 1; n <= 6; ++n) {
        area->resize(fd::kMaxAreaSize);
        write(sample(float(n)), MemoryModel::OF);
        ASSERT_EQ(machine.tick(MemoryModel::OF).outcome, Outcome::Attached);
        ASSERT_EQ(machine.tick(MemoryModel::OF).outcome, Outcome::Copied);
        area->resize(100);
        const auto r = machine.tick(MemoryModel::OF);
        ASSERT_EQ(r.outcome, Outcome::RefreshError);
        EXPECT_EQ(machine.errorCount(), 1) << "a copy came before it";
        EXPECT_FALSE(machine.isActive());
        EXPECT_EQ(source.liveViews(), 0);
        EXPECT_EQ(r.description, "The shared memory area holds 100 bytes, fewer than the 1948 of Open Falcon");
        EXPECT_EQ(machine.tick(MemoryModel::OF).outcome, Outcome::NotAttached) << "quiet while short";
    }
    EXPECT_EQ(machine.rawRecord(MemoryModel::OF).KIAS, 6.0f) << "the last whole copy stays";

    // Attached each time, but never a whole copy: the failures add up to the limit, counted on
    // from the last one above.
    for (int n = 2; n <= 5; ++n) {
        area->resize(fd::kMaxAreaSize);
        ASSERT_EQ(machine.tick(MemoryModel::OF).outcome, Outcome::Attached);
        area->resize(100);
        ASSERT_EQ(machine.tick(MemoryModel::OF).outcome, Outcome::RefreshError);
        EXPECT_EQ(machine.errorCount(), n);
    }
    EXPECT_EQ(machine.errorCount(), server::RefreshMachine::kErrorLimit);

    // Switching to a larger layout than the one attached also fails the copy instead of reading past.
    platform::FakeAreaSource small;
    server::RefreshMachine m2{small, kArea};
    small.create(kArea, 1320);
    ASSERT_EQ(m2.tick(MemoryModel::BMS2).outcome, Outcome::Attached);
    EXPECT_EQ(m2.tick(MemoryModel::AF).outcome, Outcome::RefreshError);
}

TEST_F(Refresh, ReleaseStopsEveryLaterTick)
{
    simulatorStarts();
    machine.tick(MemoryModel::OF);
    machine.release();
    EXPECT_EQ(source.liveViews(), 0);
    EXPECT_EQ(machine.tick(MemoryModel::OF).outcome, Outcome::Stopped);
}

struct FixedState : server::ServerState {
    const server::RefreshMachine* m;
    MemoryModel model = MemoryModel::OF;
    MemoryModel memoryModel() const override { return model; }
    bool isActive() const override { return m->isActive(); }
    const fd::FlightData& rawRecord(MemoryModel x) const override { return m->rawRecord(x); }
};

TEST_F(Refresh, CachedReplyEqualsAFreshBuildAndIsRebuiltOnEveryChange)
{
    FixedState state;
    state.m = &machine;
    server::ReplyCache cache;
    auto check = [&] {
        const std::string fresh = fd::buildReply(machine.rawRecord(state.model), state.model, machine.isActive());
        EXPECT_EQ(cache.reply(state, machine.generation(state.model)), fresh);
    };
    check();
    check();
    EXPECT_EQ(cache.builds(), 1) << "nothing changed, nothing rebuilt";
    simulatorStarts();
    write(sample(1.0f), MemoryModel::OF);
    machine.tick(MemoryModel::OF);  // active flag changes
    check();
    machine.tick(MemoryModel::OF);  // record changes
    check();
    state.model = MemoryModel::BMS2;  // model changes
    check();
    state.model = MemoryModel::AF;  // same layout, other record
    check();
    EXPECT_EQ(cache.builds(), 5);
}

TEST(Messages, LayoutsAndCaption)
{
    EXPECT_EQ(server::refreshErrorText("boom"), "Error: boom\rHas Occurred In Tarvex");
    EXPECT_EQ(server::replyErrorText("gone", "BlowItOutYourTCPIPPort", "TarvexSock", 7),
              "gone\rGenerated by: BlowItOutYourTCPIPPort\rSource: TarvexSock(7)");
    EXPECT_EQ(server::programCaption(server::kFileDescription, 2, 0, 1), "Tarvex Data Server (v2.01)");
    EXPECT_EQ(server::programCaption("X", 3, 1, 12), "X (v3.112)");
}

}  // namespace

namespace {

TEST(PortText, LeadingNumberRules)
{
    struct Case { const char* text; std::optional<std::uint16_t> port; };
    for (const Case& c : {Case{"1001", 1001}, Case{"1001abc", 1001}, Case{"abc", 0}, Case{"", 0},
                          Case{"0", 0}, Case{"65535", 65535}, Case{"65536", std::nullopt},
                          Case{"-1", std::nullopt}, Case{"99999999999", std::nullopt}})
        EXPECT_EQ(server::portFromText(c.text), c.port) << c.text;
}

}  // namespace
