#include "client/flight_data_object.h"

#include "testing/bus_fixture.h"
#include "testing/event_pump.h"
#include "testing/test_pattern.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace suitetest;
using client::FlightDataObject;

TEST(ClientPollFields, EveryPublishedFieldButTheServerState)
{
    std::set<fd::FieldId> seen(client::pollFields().begin(), client::pollFields().end());
    EXPECT_EQ(seen.size(), client::kPollFieldCount) << "no field is read twice";
    for (fd::FieldId id : {fd::FieldId::Tarvexy, fd::FieldId::FalconVersion, fd::FieldId::ClassDescription})
        EXPECT_EQ(seen.count(id), 0u) << fd::field(id).name;
}

TEST(ClientStoreValue, ByTheFieldsType)
{
    fd::FlightData r;
    const auto& kias = fd::field(fd::FieldId::KIAS);
    const auto& bits = fd::field(fd::FieldId::LightBits);
    const auto& ded = fd::field(fd::FieldId::DEDLines);
    EXPECT_TRUE(client::storeValue(kias, double(0.1f), r));
    EXPECT_EQ(r.KIAS, 0.1f);
    EXPECT_TRUE(client::storeValue(bits, -5, r));
    EXPECT_EQ(r.LightBits, -5);
    EXPECT_TRUE(client::storeValue(ded, QByteArray("AB\0C", 4), r));
    EXPECT_EQ(r.DEDLines.view(), std::string("AB\0C", 4) + std::string(126, ' ')) << "padded with blanks";
    EXPECT_TRUE(client::storeValue(ded, QByteArray(140, 'x'), r));
    EXPECT_EQ(r.DEDLines.view(), std::string(130, 'x')) << "cut at 130";

    // Refused: the field keeps its value.
    EXPECT_FALSE(client::storeValue(kias, 3, r));
    EXPECT_FALSE(client::storeValue(kias, 1e300, r));
    EXPECT_FALSE(client::storeValue(bits, 2.0, r));
    EXPECT_FALSE(client::storeValue(ded, QStringLiteral("text"), r));
    EXPECT_EQ(r.KIAS, 0.1f);
    EXPECT_EQ(r.LightBits, -5);
    EXPECT_EQ(r.DEDLines.view(), std::string(130, 'x'));
}

class FlightDataObjectTest : public BusFixture {
protected:
    void SetUp() override { startBus({"--fill", "5", "--active", "--model", "BMS2"}); }
};

TEST_F(FlightDataObjectTest, PollFillsTheStationRecordFromTheServer)
{
    FlightDataObject object;
    QString error;
    ASSERT_TRUE(object.create(client, &error)) << error.toStdString();
    EXPECT_EQ(object.tarvexy(), std::optional<bool>(true));

    fd::FlightData station;
    station.Tarvexy = false;
    ASSERT_TRUE(object.poll(station)) << object.lastError().toStdString();
    fd::FlightData expected = patternRecord(fd::MemoryModel::BMS2, 5);
    expected.Tarvexy = false;  // not among the reads
    expected.rwr = {};         // the arrays are not read
    EXPECT_TRUE(station == expected);
    for (const fd::FieldDescriptor& f : fd::fieldTable()) {
        if (!f.single) continue;
        EXPECT_EQ(station.*f.single, expected.*f.single) << f.name;
    }

    EXPECT_TRUE(object.readsAllAtOnce());
    fd::FlightData byProperty, sequential;
    ASSERT_TRUE(object.pollByProperty(byProperty)) << object.lastError().toStdString();
    ASSERT_TRUE(object.pollSequential(sequential)) << object.lastError().toStdString();
    EXPECT_TRUE(byProperty == station) << "GetAll and the reads one by one give the same record";
    EXPECT_TRUE(sequential == station);

    // Each poll fills first: a newer raw record shows at once.
    control("FillRaw", {"BMS2", 6});
    ASSERT_TRUE(object.poll(station));
    EXPECT_EQ(station.KIAS, patternRecord(fd::MemoryModel::BMS2, 6).KIAS);
}

TEST_F(FlightDataObjectTest, FailedReadsLeaveTheRecordAndReleaseFreesTheObject)
{
    fd::FlightData station;
    station.KIAS = 42.0f;
    {
        FlightDataObject object;
        EXPECT_FALSE(object.poll(station)) << "no object yet";
        EXPECT_EQ(object.tarvexy(), std::nullopt);
        ASSERT_TRUE(object.create(client));
        ASSERT_EQ(objectCount(), 1);

        // The object vanishes behind the client's back (as when the server restarts).
        ASSERT_EQ(method(object.path(), "Release").type(), QDBusMessage::ReplyMessage);
        EXPECT_FALSE(object.poll(station));
        EXPECT_TRUE(object.readsAllAtOnce()) << "a vanished object is no reason to read one by one";
        EXPECT_FALSE(object.pollByProperty(station));
        EXPECT_FALSE(object.pollSequential(station));
        EXPECT_EQ(station.KIAS, 42.0f);
        EXPECT_EQ(object.tarvexy(), std::nullopt);

        ASSERT_TRUE(object.create(client)) << "a new object after a failure";
        EXPECT_EQ(objectCount(), 1);
    }
    EXPECT_EQ(objectCount(), 0) << "the destructor releases";

    FlightDataObject none;
    QString error;
    EXPECT_FALSE(none.create(client, &error, "Tarvex.NotRegistered"));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(none.create(client, &error, "NoDot")) << "an invalid name is an error, not an abort";
    EXPECT_FALSE(none.isCreated());
}

// One poll without waiting, its answers pumped in; what `done` was given.
bool pollOnEvents(FlightDataObject& object, fd::FlightData& station)
{
    std::vector<bool> results;
    EXPECT_TRUE(object.startPoll(&station, [&](bool ok) { results.push_back(ok); }));
    EXPECT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results.size(), 1u);
    return !results.empty() && results.front();
}

TEST_F(FlightDataObjectTest, PollOnEventsNamesTheBusErrorOfAVanishedObject)
{
    FlightDataObject object;
    ASSERT_TRUE(object.create(client));
    fd::FlightData station;
    ASSERT_TRUE(pollOnEvents(object, station)) << object.lastError().toStdString();
    EXPECT_TRUE(object.lastErrorName().isEmpty());
    EXPECT_EQ(station.KIAS, patternRecord(fd::MemoryModel::BMS2, 5).KIAS);

    ASSERT_EQ(method(object.path(), "Release").type(), QDBusMessage::ReplyMessage);
    station.KIAS = 42.0f;
    EXPECT_FALSE(pollOnEvents(object, station));
    EXPECT_FALSE(object.lastErrorName().isEmpty()) << object.lastError().toStdString();
    EXPECT_TRUE(object.readsAllAtOnce()) << "a vanished object is no reason to read one by one";
    EXPECT_EQ(station.KIAS, 42.0f);
}

class ServerWithoutGetAllTest : public BusFixture {
protected:
    void SetUp() override { startBus({"--fill", "7", "--active", "--model", "BMS2", "--no-get-all"}); }
};

TEST_F(ServerWithoutGetAllTest, PollReadsPropertyByPropertyFromTheFirstRefusalOn)
{
    FlightDataObject object;
    ASSERT_TRUE(object.create(client));
    fd::FlightData station;
    ASSERT_TRUE(object.poll(station)) << object.lastError().toStdString();
    EXPECT_FALSE(object.readsAllAtOnce());
    fd::FlightData expected = patternRecord(fd::MemoryModel::BMS2, 7);
    expected.Tarvexy = station.Tarvexy;
    expected.rwr = {};
    EXPECT_TRUE(station == expected) << "the refused GetAll's poll still filled the record";

    control("FillRaw", {"BMS2", 8});
    ASSERT_TRUE(object.poll(station)) << object.lastError().toStdString();
    EXPECT_EQ(station.KIAS, patternRecord(fd::MemoryModel::BMS2, 8).KIAS) << "each poll still fills first";

    ASSERT_TRUE(object.create(client));
    EXPECT_TRUE(object.readsAllAtOnce()) << "a new object asks again";
}

TEST_F(ServerWithoutGetAllTest, PollOnEventsReadsPropertyByPropertyFromTheNextPollOn)
{
    FlightDataObject object;
    ASSERT_TRUE(object.create(client));
    fd::FlightData station;
    EXPECT_FALSE(pollOnEvents(object, station)) << "the refused GetAll brings no values";
    EXPECT_FALSE(object.readsAllAtOnce());
    EXPECT_TRUE(pollOnEvents(object, station)) << object.lastError().toStdString();
    EXPECT_EQ(station.KIAS, patternRecord(fd::MemoryModel::BMS2, 7).KIAS);
}

}  // namespace
