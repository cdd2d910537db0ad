#include "server/mqtt/topics.h"

#include "testing/test_pattern.h"

#include <gtest/gtest.h>

#include <map>

namespace server::mqtt {
namespace {

// Records what the publisher hands over; refuses everything after `budget` messages.
struct RecordingLink : BrokerLink {
    std::vector<std::pair<std::string, std::string>> messages;
    std::size_t budget = SIZE_MAX;
    bool publish(std::string_view topic, std::string_view payload) override
    {
        if (messages.size() >= budget) return false;
        messages.emplace_back(topic, payload);
        return true;
    }
    std::map<std::string, std::string> last() const
    {
        std::map<std::string, std::string> m;
        for (const auto& [t, p] : messages) m[t] = p;
        return m;
    }
    std::vector<std::string> topics() const
    {
        std::vector<std::string> t;
        for (const auto& m : messages) t.push_back(m.first);
        return t;
    }
};

// The elements of a reply as the station's reader splits it.
std::vector<std::string> elementsOf(const std::string& reply)
{
    fd::SplitReply split;
    EXPECT_EQ(fd::splitReply(reply, split), fd::SplitStatus::Complete);
    return {split.elements.begin(), split.elements.end()};
}

TEST(Topics, EveryFieldCarriesItsReplyElementUnderItsRecordName)
{
    for (const fd::MemoryModel model : {fd::MemoryModel::OF, fd::MemoryModel::BMS2, fd::MemoryModel::AF}) {
        SCOPED_TRACE(static_cast<int>(model));
        const fd::FlightData raw = suitetest::patternRecord(model, 3);
        const std::string reply = fd::buildReply(raw, model, true);
        const std::vector<std::string> elements = elementsOf(reply);
        Publisher p("tarvex");
        RecordingLink link;
        p.refresh(link, raw, model, true, 1);
        const auto got = link.last();

        EXPECT_EQ(got.at("tarvex/reply"), reply);
        EXPECT_EQ(got.at("tarvex/active"), "1");
        EXPECT_EQ(got.at("tarvex/ShipNorth"), elements[0]);
        EXPECT_EQ(got.at("tarvex/KIAS"), elements[13]);
        EXPECT_EQ(got.at("tarvex/RPM2"), elements[23]);  // "0" under OF and AF
        EXPECT_EQ(got.at("tarvex/LightBits"), elements[31]);
        EXPECT_EQ(got.at("tarvex/RWRSymbol"), elements[70]);
        EXPECT_EQ(got.at("tarvex/Lethality"), elements[75]);
        EXPECT_EQ(got.at("tarvex/VersionNum"), elements[83]);
        // Every element of the reply reaches its topic: by field name, by array name, or per line.
        const auto& table = fd::replyElements();
        for (std::size_t k = 0; k + 1 < table.size(); ++k) {
            const fd::ReplyElement& e = table[k];
            if (e.form == fd::ElementForm::RwrList) {
                EXPECT_EQ(got.at("tarvex/" + std::string(fd::rwrArray(e.rwr).name)), elements[k]);
            } else if (e.form == fd::ElementForm::Text130) {
                std::string joined;
                for (int line = 0; line < 5; ++line)
                    joined += got.at("tarvex/" + std::string(fd::field(e.field).name) + "/" + std::to_string(line));
                EXPECT_EQ(joined, elements[k]) << fd::field(e.field).name;
                EXPECT_EQ(joined.size(), 130u);
            } else {
                EXPECT_EQ(got.at("tarvex/" + std::string(fd::field(e.field).name)), elements[k]) << k;
            }
        }
        // 74 values, 6 lists, 4 x 5 lines, 4 x 32 bits, the active flag and the reply.
        EXPECT_EQ(got.size(), 74u + 6 + 20 + 128 + 1 + 1);
        EXPECT_EQ(link.messages.size(), got.size());
    }
}

TEST(Topics, LampWordsArePublishedBitByBitAsTheirMaskReadsThem)
{
    fd::FlightData raw;
    raw.LightBits = static_cast<std::int32_t>(0x80000008u);  // bit 31 and bit 3 (mask 8)
    raw.LightBits2 = 1;
    raw.HSIBits = 0x40000000;
    Publisher p("tarvex");
    RecordingLink link;
    p.refresh(link, raw, fd::MemoryModel::OF, false, 1);
    const auto got = link.last();
    EXPECT_EQ(got.at("tarvex/LightBits"), "-2147483640");
    for (int bit = 0; bit < 32; ++bit) {
        SCOPED_TRACE(bit);
        EXPECT_EQ(got.at("tarvex/LightBits/bit/" + std::to_string(bit)), (bit == 3 || bit == 31) ? "1" : "0");
        EXPECT_EQ(got.at("tarvex/LightBits2/bit/" + std::to_string(bit)), bit == 0 ? "1" : "0");
        EXPECT_EQ(got.at("tarvex/LightBits3/bit/" + std::to_string(bit)), "0");
        EXPECT_EQ(got.at("tarvex/HSIBits/bit/" + std::to_string(bit)), bit == 30 ? "1" : "0");
    }
    // Only the four lamp words: the words that accompany them are values alone.
    EXPECT_EQ(got.count("tarvex/LightBitsSet/bit/0"), 0u);
    EXPECT_EQ(got.at("tarvex/active"), "0");
}

TEST(Topics, OnlyWhatChangedGoesOutAgain)
{
    fd::FlightData raw = suitetest::patternRecord(fd::MemoryModel::OF, 1);
    Publisher p("cockpit/left");
    RecordingLink link;
    p.refresh(link, raw, fd::MemoryModel::OF, true, 1);
    ASSERT_FALSE(link.messages.empty());
    EXPECT_EQ(link.messages.front().first, "cockpit/left/ShipNorth");

    // Same generation: nothing is looked at again.
    link.messages.clear();
    EXPECT_EQ(p.refresh(link, raw, fd::MemoryModel::OF, true, 1).published, 0u);
    // A new generation with equal content publishes nothing either.
    EXPECT_EQ(p.refresh(link, raw, fd::MemoryModel::OF, true, 2).published, 0u);
    EXPECT_TRUE(link.messages.empty());

    raw.KIAS = 250.5f;
    raw.LightBits ^= 1 << 4;
    raw.DEDLines.bytes[27] = 'Q';  // line 1
    p.refresh(link, raw, fd::MemoryModel::OF, true, 3);
    EXPECT_EQ(link.topics(), (std::vector<std::string>{"cockpit/left/KIAS", "cockpit/left/LightBits",
                                                        "cockpit/left/LightBits/bit/4", "cockpit/left/DEDLines/1",
                                                        "cockpit/left/reply"}));
    EXPECT_EQ(link.last().at("cockpit/left/KIAS"), "250.5");

    // The active flag alone changes the flag, the reply's last element, nothing else.
    link.messages.clear();
    p.refresh(link, raw, fd::MemoryModel::OF, false, 3);
    EXPECT_EQ(link.topics(), (std::vector<std::string>{"cockpit/left/active", "cockpit/left/reply"}));

    // A model change publishes what differs between the two models' texts of the same record.
    link.messages.clear();
    p.refresh(link, raw, fd::MemoryModel::BMS2, false, 3);
    const auto got = link.last();
    EXPECT_EQ(got.at("cockpit/left/RPM2"), "1024.1");
    EXPECT_EQ(got.count("cockpit/left/KIAS"), 0u);
    EXPECT_EQ(got.count("cockpit/left/Bearing"), 1u);  // 20 slots instead of 40
}

TEST(Topics, WhatTheLinkRefusedGoesOutLaterWithTheValueOfThatLaterRefresh)
{
    fd::FlightData raw;
    Publisher p("tarvex");
    RecordingLink link;
    link.budget = 10;
    Publisher::Counts c = p.refresh(link, raw, fd::MemoryModel::OF, false, 1);
    EXPECT_EQ(c.published, 10u);
    EXPECT_TRUE(c.incomplete);

    // Refused while away; meanwhile the airspeed moved twice. The same generation is not skipped
    // while something is due.
    raw.KIAS = 100;
    link.budget = 10;
    p.refresh(link, raw, fd::MemoryModel::OF, false, 2);
    raw.KIAS = 180;
    link.budget = SIZE_MAX;
    c = p.refresh(link, raw, fd::MemoryModel::OF, false, 3);
    EXPECT_FALSE(c.incomplete);
    const auto got = link.last();
    EXPECT_EQ(got.at("tarvex/KIAS"), "180");
    EXPECT_EQ(got.size(), p.plan().topics().size());
    // The ten taken first were not sent twice.
    EXPECT_EQ(link.messages.size(), p.plan().topics().size());
    const std::vector<std::string> sent = link.topics();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "tarvex/ShipNorth"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "tarvex/KIAS"), 1);
}

TEST(Topics, AfterResendAllEveryTopicGoesOutOnceMoreWithoutANewRefresh)
{
    const fd::FlightData raw = suitetest::patternRecord(fd::MemoryModel::AF, 2);
    Publisher p("tarvex");
    RecordingLink link;
    p.refresh(link, raw, fd::MemoryModel::AF, true, 7);
    const auto first = link.last();
    link.messages.clear();
    p.resendAll();
    p.refresh(link, raw, fd::MemoryModel::AF, true, 7);
    EXPECT_EQ(link.last(), first);
    EXPECT_EQ(link.messages.size(), first.size());
    link.messages.clear();
    p.refresh(link, raw, fd::MemoryModel::AF, true, 7);
    EXPECT_TRUE(link.messages.empty());
}

TEST(Topics, APrefixMustMakeValidTopicNames)
{
    EXPECT_EQ(prefixError("tarvex"), "");
    EXPECT_EQ(prefixError("home/cockpit/f16"), "");
    EXPECT_EQ(prefixError(""), "is empty");
    EXPECT_EQ(prefixError("a/+/b"), "holds \"+\" or \"#\", which only subscriptions may use");
    EXPECT_EQ(prefixError("a#"), "holds \"+\" or \"#\", which only subscriptions may use");
    EXPECT_EQ(prefixError("tarvex/"), "ends in \"/\" (topics would get an empty level)");
    EXPECT_EQ(prefixError(std::string("ta\0rvex", 7)), "holds a control character");
    EXPECT_EQ(prefixError(std::string(1025, 'a')), "is longer than 1024 characters");
    EXPECT_EQ(prefixError("cockpit/\xc3\xa9t\xc3\xa9"), "");  // UTF-8 "été"
    EXPECT_EQ(prefixError("\xf0\x9f\x9b\xab"), "");          // a 4-byte sequence
    for (const char* bad : {"caf\xe9", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"})
        EXPECT_EQ(prefixError(bad), "is not UTF-8 text") << bad;
    EXPECT_EQ(Publisher("a/b").plan().serverTopic(), "a/b/server");
}

}  // namespace
}  // namespace server::mqtt
