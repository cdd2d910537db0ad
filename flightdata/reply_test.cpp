#include "flightdata/reply.h"

#include "flightdata/numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using fd::MemoryModel;

std::vector<std::string> elementsOf(const std::string& reply)
{
    fd::SplitReply s;
    EXPECT_EQ(fd::splitReply(reply, s), fd::SplitStatus::Complete);
    EXPECT_EQ(s.length, reply.size());
    return {s.elements.begin(), s.elements.end()};
}

fd::FlightData sample()
{
    fd::FlightData d;
    float v = 0.5f;
    for (const auto& f : fd::fieldTable()) {
        if (f.single) d.*f.single = (v *= -1.75f);
        if (f.integer) d.*f.integer = static_cast<std::int32_t>(v * 1000);
    }
    d.LightBits = INT32_MIN;
    d.KIAS = 12345678.0f;
    d.Mach = 0.85f;
    d.DEDLines.assign(std::string("UHF  242.00  STPT \x01 8") + std::string(3, '\0') + "\rCR");
    d.PFLLines.assign("FLCS FAULT");
    for (std::size_t i = 0; i < fd::kMaxRwrSlots; ++i) {
        d.rwr.RWRSymbol[i] = static_cast<std::int32_t>(i);
        d.rwr.Bearing[i] = static_cast<float>(i) / 4;
    }
    return d;
}

TEST(ElementTable, ElementsLandOnTheirFields)
{
    const auto& t = fd::replyElements();
    EXPECT_EQ(t[0].field, fd::FieldId::ShipNorth);
    EXPECT_EQ(t[18].form, fd::ElementForm::Engine2);
    EXPECT_EQ(t[23].field, fd::FieldId::RPM2);
    EXPECT_EQ(t[25].field, fd::FieldId::FTIT2);
    EXPECT_EQ(t[30].field, fd::FieldId::OilPressure2);
    EXPECT_EQ(t[31].field, fd::FieldId::LightBits);
    EXPECT_EQ(t[31].form, fd::ElementForm::Long);
    EXPECT_EQ(t[63].field, fd::FieldId::DEDLines);
    EXPECT_EQ(t[66].field, fd::FieldId::PFLInvert);
    EXPECT_EQ(t[67].field, fd::FieldId::UFCTChan);
    EXPECT_EQ(t[69].field, fd::FieldId::RWRObjectCount);
    EXPECT_EQ(t[70].form, fd::ElementForm::RwrList);
    EXPECT_EQ(t[70].rwr, fd::RwrArrayId::RWRSymbol);
    EXPECT_EQ(t[75].rwr, fd::RwrArrayId::Lethality);
    EXPECT_EQ(t[76].field, fd::FieldId::FWDFuel);
    EXPECT_EQ(t[83].field, fd::FieldId::VersionNum);
    EXPECT_EQ(t[84].form, fd::ElementForm::Active);
}

TEST(ReplyWriter, FormsPerModel)
{
    const fd::FlightData d = sample();
    for (const auto& info : fd::memoryModels()) {
        const std::string reply = fd::buildReply(d, info.model, true);
        ASSERT_EQ(reply.front(), '\r');
        ASSERT_EQ(reply.back(), '\r');
        const auto e = elementsOf(reply);
        // 86 carriage returns outside the four texts.
        std::size_t crs = std::count(reply.begin(), reply.end(), '\r');
        for (int k = 63; k <= 66; ++k) crs -= std::count(e[k].begin(), e[k].end(), '\r');
        EXPECT_EQ(crs, 86u) << info.code;

        EXPECT_EQ(e[13], "1.234568E+07");
        EXPECT_EQ(e[12], "0.85");
        EXPECT_EQ(e[31], "-2147483648");
        for (int k : {18, 23, 25, 30}) {
            char buf[fd::kNumberBufferSize];
            const float v = d.*fd::field(fd::replyElements()[k].field).single;
            EXPECT_EQ(e[k], info.engine2 ? std::string(buf, fd::formatSingle(v, buf)) : "0") << k;
        }
        EXPECT_EQ(e[63].size(), 130u);
        EXPECT_EQ(e[63], d.DEDLines.view()) << "NUL and CR kept in place";
        for (int k = 70; k <= 75; ++k) {
            EXPECT_EQ(static_cast<std::size_t>(std::count(e[k].begin(), e[k].end(), '/')),
                      info.rwrSlots - 2)
                << k;
            EXPECT_NE(e[k].front(), '/');
            EXPECT_NE(e[k].back(), '/');
        }
        EXPECT_EQ(e[70].substr(0, 6), "0/1/2/");
        EXPECT_EQ(e[71].substr(0, 11), "0/0.25/0.5/");
        EXPECT_EQ(e[84], "1");
        EXPECT_EQ(elementsOf(fd::buildReply(d, info.model, false))[84], "0");
    }
}

TEST(ReplyWriter, NeverFilledRecordAndZeroLists)
{
    const std::string reply = fd::buildReply(fd::FlightData{}, MemoryModel::BMS2, false);
    const auto e = elementsOf(reply);
    std::string zeros = "0";
    for (int i = 1; i < 20; ++i) zeros += "/0";
    EXPECT_EQ(e[72], zeros);
    EXPECT_EQ(e[64], std::string(130, '\0'));
    EXPECT_EQ(e[84], "0");
}

TEST(ActivityAnswer, OnlyTrueCounts)
{
    EXPECT_TRUE(fd::isActiveAnswer({fd::activityAnswer(true).data(), 2}));
    EXPECT_FALSE(fd::isActiveAnswer({fd::activityAnswer(false).data(), 2}));
    EXPECT_FALSE(fd::isActiveAnswer("\x01\x00"));
    EXPECT_FALSE(fd::isActiveAnswer("\xFF"));
    EXPECT_TRUE(fd::isActivityQuery("X"));
    for (const char* r : {"x", "XX", "Y", "X\r", ""}) EXPECT_FALSE(fd::isActivityQuery(r)) << r;
}

// What the station stores after the server writes a record, for every model.
TEST(ReplyRoundTrip, WriterToReader)
{
    const fd::FlightData d = sample();
    for (const auto& info : fd::memoryModels()) {
        fd::SplitReply s;
        const std::string reply = fd::buildReply(d, info.model, true);
        ASSERT_EQ(fd::splitReply(reply, s), fd::SplitStatus::Complete);
        fd::FlightData r;
        r.rwr.Bearing[0] = 99;  // lists are never stored
        EXPECT_TRUE(fd::storeReply(s, r));
        EXPECT_EQ(r.KIAS, 12345680.0f);
        EXPECT_EQ(r.Mach, 0.85f);
        EXPECT_EQ(r.LightBits, INT32_MIN);
        EXPECT_EQ(r.UFCTChan, d.UFCTChan);
        EXPECT_EQ(r.VersionNum, d.VersionNum);
        EXPECT_EQ(r.DEDLines, d.DEDLines) << "a CR inside a text does not shift later elements";
        EXPECT_EQ(r.PFLLines, d.PFLLines);
        EXPECT_EQ(r.RPM2, info.engine2 ? d.RPM2 : 0.0f);
        EXPECT_EQ(r.rwr.Bearing[0], 99.0f);
        for (const auto& f : fd::fieldTable()) {
            if (!f.single) continue;
            const float want = (info.engine2 || !fd::isEngine2Field(f.id)) ? d.*f.single : 0.0f;
            EXPECT_NEAR(r.*f.single, want, std::fabs(want) * 1e-6) << f.name;
        }
    }
}

std::string replyWith(int k, const std::string& text)
{
    fd::SplitReply s;
    const std::string base = fd::buildReply(fd::FlightData{}, MemoryModel::OF, true);
    EXPECT_EQ(fd::splitReply(base, s), fd::SplitStatus::Complete);
    std::string out;
    for (int i = 0; i < 85; ++i) out += "\r" + (i == k ? text : std::string(s.elements[i]));
    return out + "\r";
}

// Stores the elements of a reply whose element k is `text` (the rest from an empty record) into
// `r`, as storeReply meets them: the split would refuse the odd forms some of these texts have.
bool storeWith(int k, const std::string& text, fd::FlightData& r)
{
    fd::SplitReply s;
    const std::string base = fd::buildReply(fd::FlightData{}, MemoryModel::OF, true);
    EXPECT_EQ(fd::splitReply(base, s), fd::SplitStatus::Complete);
    s.elements[std::size_t(k)] = text;
    return fd::storeReply(s, r);
}

TEST(ReplyReader, StoringRules)
{
    fd::FlightData r;
    r.UFCTChan = 5;
    r.KIAS = 3;

    storeWith(67, "9999999999", r);
    EXPECT_EQ(r.UFCTChan, 5) << "too large for a Long keeps the previous value";
    storeWith(13, "fast", r);
    EXPECT_EQ(r.KIAS, 0.0f) << "no number gives 0";
    storeWith(31, "6.5", r);
    EXPECT_EQ(r.LightBits, 6) << "halves to even";
    storeWith(63, "SHORT", r);
    EXPECT_EQ(r.DEDLines.view(), "SHORT" + std::string(125, ' ')) << "short text padded with spaces";
    storeWith(65, std::string(140, 'L'), r);
    EXPECT_EQ(r.PFLLines.view(), std::string(130, 'L')) << "long text cut";

    for (auto [text, active] : {std::pair{"1", true}, {"0", false}, {"2", true}, {"no", false}})
        EXPECT_EQ(storeWith(84, text, r), active) << text;
}

TEST(ReplyReader, MisalignedBytesAreRejected)
{
    const std::string reply = fd::buildReply(sample(), MemoryModel::OF, true);
    fd::SplitReply s;
    // Starting at the second element's carriage return shifts everything by one.
    const auto second = reply.find('\r', 1);
    const std::string shifted = reply.substr(second) + "\r1\r";
    EXPECT_EQ(fd::splitReply(shifted, s), fd::SplitStatus::Malformed);
    const std::string listInNumber = replyWith(13, "1/2");
    EXPECT_EQ(fd::splitReply(listInNumber, s), fd::SplitStatus::Malformed);
    EXPECT_EQ(fd::splitReply("abc", s), fd::SplitStatus::Malformed);
    const std::string cut = reply.substr(0, reply.size() - 1);
    EXPECT_EQ(fd::splitReply(cut, s), fd::SplitStatus::Incomplete);

    // A reply cut short after its lists, then a whole one: the tail's numbers would fill the
    // first reply's last elements. The next reply's first number gives it away.
    std::size_t afterLists = 0;
    for (int k = 0; k <= 76; ++k) afterLists = reply.find('\r', afterLists + 1);
    const std::string merged = reply.substr(0, afterLists) + reply;
    EXPECT_EQ(fd::splitReply(merged, s), fd::SplitStatus::Malformed);
    fd::ReplyAssembler asmb;
    asmb.append(merged);
    fd::FlightData r;
    bool active = false;
    EXPECT_EQ(asmb.takeReply(r, active), fd::ReplyAssembler::Result::Stored);
    fd::FlightData whole;
    ASSERT_EQ(fd::splitReply(reply, s), fd::SplitStatus::Complete);
    fd::storeReply(s, whole);
    EXPECT_TRUE(r == whole) << "only the whole reply is taken";
    // A list cut short, then the first elements of a new reply ending exactly at a carriage
    // return: the lists' lengths give it away.
    std::size_t list75 = 0, next = 0;
    for (int k = 0; k <= 75; ++k) list75 = reply.find('\r', list75 + 1);
    for (int k = 0; k <= 9; ++k) next = reply.find('\r', next + 1);
    EXPECT_EQ(fd::splitReply(reply.substr(0, list75 + 6) + reply.substr(0, next + 1), s), fd::SplitStatus::Malformed);
    // What may follow a whole reply.
    for (const std::string& next : {std::string("\r"), std::string("\xFF\xFF"), std::string(2, '\0')})
        EXPECT_EQ(fd::splitReply(reply + next, s), fd::SplitStatus::Complete);
}

// The element texts of a whole reply, to be rearranged into near misses.
std::vector<std::string> elementTexts(const std::string& reply)
{
    const auto views = elementsOf(reply);
    return {views.begin(), views.end()};
}

std::string joined(const std::vector<std::string>& elements)
{
    std::string out;
    for (const std::string& e : elements) out += "\r" + e;
    return out + "\r";
}

TEST(ReplyReader, AReplyWithAnElementOfTheWrongFormIsRejectedWhole)
{
    const std::vector<std::string> good = elementTexts(fd::buildReply(sample(), MemoryModel::OF, true));
    const std::vector<std::string> bms = elementTexts(fd::buildReply(sample(), MemoryModel::BMS2, true));
    using Edit = std::vector<std::string> (*)(std::vector<std::string>);
    const struct {
        const char* name;
        Edit edit;
    } cases[] = {
        // 85 elements still, every later number one field off up to the missing one.
        {"an empty element first, one number missing",
         [](std::vector<std::string> e) { e.erase(e.begin() + 21); e.insert(e.begin(), ""); return e; }},
        {"an empty number", [](std::vector<std::string> e) { e[13] = ""; return e; }},
        {"a word for a number", [](std::vector<std::string> e) { e[13] = "fast"; return e; }},
        {"a number with a tail", [](std::vector<std::string> e) { e[22] = "15229.95x"; return e; }},
        {"a Long that is empty", [](std::vector<std::string> e) { e[31] = ""; return e; }},
        {"an empty active flag", [](std::vector<std::string> e) { e[84] = ""; return e; }},
        {"a text one byte short", [](std::vector<std::string> e) { e[63].pop_back(); return e; }},
        {"a text one byte long", [](std::vector<std::string> e) { e[64] += "A"; return e; }},
        // A number where the first text stands and the last text gone: the texts would each move
        // one field on.
        {"a number in a text's place",
         [](std::vector<std::string> e) { e.erase(e.begin() + 66); e.insert(e.begin() + 63, "5"); return e; }},
        {"a list one value short",
         [](std::vector<std::string> e) { e[71] = e[71].substr(0, e[71].rfind('/')); return e; }},
        {"a list value that is no number", [](std::vector<std::string> e) { e[72].replace(0, 1, "x"); return e; }},
        {"an empty list value", [](std::vector<std::string> e) { e[73].insert(0, "/"); e[73].erase(e[73].rfind('/')); return e; }},
        {"lists of two lengths", [](std::vector<std::string> e) {
             e[75] = e[75].substr(0, e[75].find('/', e[75].size() / 2)); return e; }},
    };
    fd::SplitReply s;
    ASSERT_EQ(fd::splitReply(joined(good), s), fd::SplitStatus::Complete);
    ASSERT_EQ(fd::splitReply(joined(bms), s), fd::SplitStatus::Complete);
    for (const auto& c : cases) {
        const std::string reply = joined(c.edit(good));
        EXPECT_EQ(fd::splitReply(reply, s), fd::SplitStatus::Malformed) << c.name;
        fd::ReplyAssembler asmb;
        asmb.append(reply);
        fd::FlightData r;
        bool active = false;
        while (asmb.takeReply(r, active) == fd::ReplyAssembler::Result::Discarded) {
        }
        EXPECT_TRUE(r == fd::FlightData{}) << c.name << ": nothing of it is stored";
    }
    // Numbers in every form the reader's grammar takes stay accepted.
    for (const char* number : {"-0.5", "+3", "1.234568E+07", "1e-05", "7."}) {
        std::vector<std::string> e = good;
        e[13] = number;
        EXPECT_EQ(fd::splitReply(joined(e), s), fd::SplitStatus::Complete) << number;
    }
}

TEST(ReplyAssembler, SplitAndMergedArrivals)
{
    const fd::FlightData d = sample();
    const std::string a = fd::buildReply(d, MemoryModel::BMS2, true);
    fd::FlightData d2 = d;
    d2.KIAS = 111;
    const std::string b = fd::buildReply(d2, MemoryModel::BMS2, false);

    // Every split point of a reply followed by the start of the next one.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        const std::string stream = a + b;
        std::uniform_int_distribution<std::size_t> cut(1, stream.size() - 1);
        const std::size_t c1 = cut(rng), c2 = std::max(c1, cut(rng));
        fd::ReplyAssembler asmb;
        fd::FlightData r;
        bool active = false;
        std::vector<float> seen;
        std::vector<bool> actives;
        for (auto piece : {stream.substr(0, c1), stream.substr(c1, c2 - c1), stream.substr(c2)}) {
            asmb.append(piece);
            while (asmb.takeReply(r, active) == fd::ReplyAssembler::Result::Stored) {
                seen.push_back(r.KIAS);
                actives.push_back(active);
            }
        }
        ASSERT_EQ(seen.size(), 2u) << c1 << " " << c2;
        EXPECT_EQ(seen[0], 12345680.0f);
        EXPECT_EQ(seen[1], 111.0f);
        EXPECT_EQ(actives, (std::vector<bool>{true, false}));
        EXPECT_EQ(asmb.buffered(), 0u);
    }
}

TEST(ReplyAssembler, RecoversFromNoiseAndTruncation)
{
    const std::string a = fd::buildReply(sample(), MemoryModel::OF, true);
    fd::ReplyAssembler asmb;
    fd::FlightData r;
    bool active = false;
    // Garbage, then the tail of a reply cut short, then a whole reply.
    asmb.append("garbage" + a.substr(a.size() / 2) + a);
    fd::ReplyAssembler::Result res;
    int stored = 0;
    while ((res = asmb.takeReply(r, active)) != fd::ReplyAssembler::Result::NeedMore)
        if (res == fd::ReplyAssembler::Result::Stored) ++stored;
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(r.KIAS, 12345680.0f);
    EXPECT_EQ(r.LightBits, INT32_MIN);

    fd::ReplyAssembler flood;
    flood.append("\r" + std::string(fd::ReplyAssembler::kMaxBuffered + 1, 'z'));
    EXPECT_EQ(flood.takeReply(r, active), fd::ReplyAssembler::Result::Discarded);
    EXPECT_EQ(flood.buffered(), 0u);
}

TEST(ReplyAssembler, ActivityAnswer)
{
    fd::ReplyAssembler asmb;
    EXPECT_EQ(asmb.takeActivityAnswer(), std::nullopt);
    asmb.append("\xFF");
    EXPECT_EQ(asmb.takeActivityAnswer(), std::nullopt) << "waits for the second byte";
    asmb.append("\xFF");
    EXPECT_EQ(asmb.takeActivityAnswer(), true);
    asmb.append(std::string("\0\0", 2));
    EXPECT_EQ(asmb.takeActivityAnswer(), false);
    asmb.append("\rwhatever");
    EXPECT_EQ(asmb.takeActivityAnswer(), false) << "any other arrival reads as false";
    EXPECT_EQ(asmb.buffered(), 0u);
}

}  // namespace
