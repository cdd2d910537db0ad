#include "reception.h"

#include "connection_texts.h"

#include "testing/test_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using station::Reception;
using station::StationState;
using suitetest::patternRecord;

const std::string kTrue("\xFF\xFF", 2);
const std::string kFalse("\0\0", 2);

// What the station record holds after `raw` travelled as a reply: the arrays are never taken.
fd::FlightData received(fd::FlightData raw, fd::MemoryModel model)
{
    raw.rwr = {};
    raw.Tarvexy = false;
    if (!fd::modelInfo(model).engine2)
        raw.NozzlePos2 = raw.RPM2 = raw.FTIT2 = raw.OilPressure2 = 0.0f;
    return raw;
}

struct ReceptionTest : ::testing::Test {
    StationState state;
    Reception reception;
    int yields = 0;
    int cleared = 0;
    Reception::Hooks hooks{[this] { ++yields; }, [this] { ++cleared; }};

    Reception::Outcome arrive(std::string_view bytes) { return reception.onArrival(state, bytes, hooks); }
};

TEST_F(ReceptionTest, AWholeReplyLandsInTheStationRecordInOneCopy)
{
    struct Case {
        fd::MemoryModel model;
        bool active;
    };
    for (const Case c : {Case{fd::MemoryModel::OF, true}, Case{fd::MemoryModel::BMS2, false},
                         Case{fd::MemoryModel::AF, true}}) {
        SCOPED_TRACE(fd::modelInfo(c.model).code);
        const fd::FlightData raw = patternRecord(c.model, 3);
        state.record.RPM2 = 5.0f;                  // engine 2 reads 0 under OF and AF
        state.record.rwr.Bearing[0] = 7.0f;        // the arrays hold what the reception record holds
        state.flags.simulatorActive = !c.active;   // element 84 decides
        const int yieldsBefore = yields;
        const auto out = arrive(fd::buildReply(raw, c.model, c.active));
        EXPECT_EQ(out.repliesStored, 1);
        EXPECT_FALSE(out.discarded);
        EXPECT_TRUE(state.record == received(raw, c.model));
        EXPECT_EQ(state.record.rwr, fd::RwrArrays{}) << "no reply sets the arrays";
        EXPECT_EQ(state.flags.simulatorActive, c.active);
        EXPECT_EQ(yields, yieldsBefore + 1);
        EXPECT_EQ(reception.buffered(), 0u);
    }
    EXPECT_EQ(cleared, 1) << "only the reply that turned the flag off (OF, then BMS2 with 0)";
}

TEST_F(ReceptionTest, TheMessageLineShowsReceivingOnlyWhileTheScreenIsUpdated)
{
    for (const bool screen : {true, false}) {
        state.flags.screenUpdate = screen;
        state.window.message = "Sending";
        arrive("\r");  // any arrival, even one that is not a whole reply
        EXPECT_EQ(state.window.message, screen ? station::kMessageReceiving : "Sending");
    }
}

TEST_F(ReceptionTest, ASplitReplyWaitsForItsRestAtEveryCut)
{
    const fd::FlightData raw = patternRecord(fd::MemoryModel::BMS2, 1);
    const std::string reply = fd::buildReply(raw, fd::MemoryModel::BMS2, true);
    const fd::FlightData before = state.record;
    for (std::size_t cut = 1; cut < reply.size(); ++cut) {
        state.record = before;
        yields = 0;
        const auto first = arrive(std::string_view(reply).substr(0, cut));
        ASSERT_EQ(first.repliesStored, 0) << cut;
        ASSERT_TRUE(state.record == before) << "nothing copied before the rest, cut " << cut;
        ASSERT_EQ(yields, 0);
        const auto second = arrive(std::string_view(reply).substr(cut));
        ASSERT_EQ(second.repliesStored, 1) << cut;
        ASSERT_TRUE(state.record == received(raw, fd::MemoryModel::BMS2)) << cut;
        ASSERT_EQ(yields, 1);
    }
}

TEST_F(ReceptionTest, MergedTruncatedAndGarbageArrivals)
{
    const auto model = fd::MemoryModel::BMS2;
    const fd::FlightData a = patternRecord(model, 1);
    const fd::FlightData b = patternRecord(model, 2);
    const std::string ra = fd::buildReply(a, model, true);
    const std::string rb = fd::buildReply(b, model, true);
    struct Case {
        const char* name;
        std::vector<std::string> arrivals;
        int stored;                        // over all arrivals
        const fd::FlightData* expected;    // nullptr: the record is untouched
    };
    const std::vector<Case> cases = {
        {"two replies in one arrival: the later one counts", {ra + rb}, 2, &b},
        {"a reply and the start of the next", {ra + rb.substr(0, 300), rb.substr(300)}, 2, &b},
        {"a reply cut short, then a whole one", {ra.substr(0, ra.size() / 2), rb}, 1, &b},
        {"a reply without its closing carriage return", {ra.substr(0, ra.size() - 1)}, 0, nullptr},
        {"noise before a reply", {"hello" + ra}, 1, &a},
        {"bytes without a carriage return", {"garbage", std::string(1000, '\0')}, 0, nullptr},
        {"a list where a number belongs", {"\r1/2/3" + ra.substr(ra.find('\r', 1))}, 0, nullptr},
        {"86 carriage returns and nothing else", {std::string(86, '\r')}, 0, nullptr},
        {"a flood that is no reply", {"\r" + std::string(fd::ReplyAssembler::kMaxBuffered + 10, '7')}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationState fresh;
        fresh.record.KIAS = 42.0f;
        const fd::FlightData before = fresh.record;
        Reception r;
        int stored = 0;
        for (const std::string& bytes : c.arrivals) stored += r.onArrival(fresh, bytes, {}).repliesStored;
        EXPECT_EQ(stored, c.stored);
        EXPECT_TRUE(fresh.record == (c.expected ? received(*c.expected, model) : before));
    }
}

// Whatever the network does to a stream of whole replies, replies cut short and junk, the station
// record only ever holds one whole reply: no value lands under another element's field. (A reply
// cut after its lists, whose successor's arrival ends exactly at the carriage return where the
// cut reply would have ended, cannot be told from a whole one; the cuts stop before element 76.)
TEST_F(ReceptionTest, RandomCutsOfRepliesAndJunkNeverMixFields)
{
    const auto model = fd::MemoryModel::OF;
    const fd::FlightData a = patternRecord(model, 1);
    const fd::FlightData b = patternRecord(model, 2);
    const std::string ra = fd::buildReply(a, model, true);
    const std::string rb = fd::buildReply(b, model, true);
    const fd::FlightData ea = received(a, model), eb = received(b, model), none;
    std::size_t lastCut = 0;
    for (int k = 0; k <= 76; ++k) lastCut = ra.find('\r', lastCut + 1);
    std::mt19937 rng(12);
    for (int round = 0; round < 200; ++round) {
        std::string stream;
        for (int i = 0; i < 6; ++i) {
            switch (rng() % 4) {
            case 0: stream += ra; break;
            case 1: stream += rb; break;
            case 2: stream += (rng() % 2 ? ra : rb).substr(0, rng() % lastCut); break;  // cut short
            default:
                for (int n = int(rng() % 40); n > 0; --n) stream += char(rng() % 256);
            }
        }
        StationState s;
        Reception r;
        for (std::size_t pos = 0; pos < stream.size();) {
            const std::size_t n = std::min<std::size_t>(stream.size() - pos, 1 + rng() % 1500);
            r.onArrival(s, std::string_view(stream).substr(pos, n), {});
            pos += n;
            ASSERT_TRUE(s.record == none || s.record == ea || s.record == eb) << "round " << round;
        }
    }
}

TEST_F(ReceptionTest, TheAnswerToXIsKnownByItsForm)
{
    const std::string reply = fd::buildReply(patternRecord(fd::MemoryModel::OF, 1), fd::MemoryModel::OF, true);
    struct Case {
        const char* name;
        std::vector<std::string> arrivals;
        bool active;
        bool pending;  // afterwards
        int stored;
    };
    const std::vector<Case> cases = {
        {"true", {kTrue}, true, false, 0},
        {"false", {kFalse}, false, false, 0},
        {"true in two arrivals", {"\xFF", "\xFF"}, true, false, 0},
        {"a first byte of true, then 0", {"\xFF", std::string(1, '\0')}, false, false, 0},
        {"anything else is not true", {"junk"}, false, false, 0},
        {"a reply to an earlier Y on its way, then the answer", {reply, kTrue}, true, false, 1},
        {"the same in one arrival", {reply + kFalse}, false, false, 1},
        {"a reply in pieces, then the answer", {reply.substr(0, 500), reply.substr(500), kTrue}, true, false, 1},
        {"only the reply: the answer is still awaited", {reply}, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationState s;
        s.flags.activityReplyPending = true;
        s.flags.simulatorActive = !c.active;
        Reception r;
        int stored = 0;
        for (const std::string& bytes : c.arrivals) stored += r.onArrival(s, bytes, {}).repliesStored;
        EXPECT_EQ(s.flags.simulatorActive, c.active);
        EXPECT_EQ(s.flags.activityReplyPending, c.pending);
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(ReceptionTest, AnAnswerIsNeitherCopiedNorYielded)
{
    state.flags.activityReplyPending = true;
    state.record.KIAS = 42.0f;
    const auto out = arrive(kTrue);
    EXPECT_TRUE(out.activityAnswered);
    EXPECT_EQ(state.record.KIAS, 42.0f);
    EXPECT_EQ(yields, 0);
    // Without an "X" outstanding, the two bytes are no reply.
    EXPECT_TRUE(arrive(kTrue).discarded);
    EXPECT_EQ(state.record.KIAS, 42.0f);
}

TEST_F(ReceptionTest, NumbersAreReadAsTheStationDoesAndRepliesOutOfFormAreRejectedWhole)
{
    // Element texts of a reply the server would never send, each still in its element's form.
    std::vector<std::string> e(fd::kReplyElements, "0");
    std::string list = "0";  // the 40 values of an OF list
    for (int i = 1; i < 40; ++i) list += "/0";
    for (std::size_t k = 70; k <= 75; ++k) e[k] = list;
    e[13] = "+250.5";             // KIAS: a sign is a number's
    e[31] = "-2147483648";        // LightBits: bit 31
    e[35] = "99999999999";        // LightBits2: too large for a Long, keeps its value
    e[36] = "2.5";                // LightBits3: halves to even
    e[9] = "1.5E+02";             // Pitch: exponent form
    for (std::size_t k = 63; k <= 66; ++k) e[k] = std::string(130, 'x');
    e[84] = "1";
    auto joined = [](const std::vector<std::string>& elements) {
        std::string reply;
        for (const std::string& t : elements) reply += "\r" + t;
        return reply + "\r";
    };
    state.record.LightBits2 = 77;
    state.record.Roll = 3.0f;
    ASSERT_EQ(arrive(joined(e)).repliesStored, 1);
    EXPECT_EQ(state.record.KIAS, 250.5f);
    EXPECT_EQ(state.record.LightBits, INT32_MIN);
    EXPECT_EQ(state.record.LightBits2, 0) << "the reception record's value, never set";
    EXPECT_EQ(state.record.LightBits3, 2);
    EXPECT_EQ(state.record.Pitch, 150.0f);
    EXPECT_EQ(state.record.Roll, 0.0f);
    EXPECT_TRUE(state.flags.simulatorActive);

    // One element out of its form, and nothing of the reply is taken.
    const fd::FlightData before = state.record;
    for (const auto& [k, text] : std::vector<std::pair<std::size_t, std::string>>{
             {13, "250.5abc"}, {10, "x"}, {10, ""}, {63, "ABC"}, {70, "0/0"}, {84, "2"}}) {
        std::vector<std::string> off = e;
        off[k] = text;
        off[9] = "7";
        const auto out = arrive(joined(off));
        EXPECT_EQ(out.repliesStored, 0) << k << " \"" << text << "\"";
        EXPECT_TRUE(out.discarded) << k;
        EXPECT_TRUE(state.record == before) << k << " \"" << text << "\"";
    }
}

}  // namespace
