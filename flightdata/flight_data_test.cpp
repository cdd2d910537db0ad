#include "flightdata/flight_data.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(FieldTable, NamesTypesAndOrder)
{
    const auto& t = fd::fieldTable();
    ASSERT_EQ(t.size(), 81u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].order, static_cast<int>(i) + 1);
        EXPECT_EQ(&fd::field(t[i].id), &t[i]);
        EXPECT_EQ(fd::findField(t[i].name), &t[i]);
        names.insert(t[i].name);
    }
    EXPECT_EQ(names.size(), 81u) << "field names must be unique";

    struct Case { std::string_view name; int order; fd::FieldType type; };
    const Case cases[] = {
        {"ShipNorth", 1, fd::FieldType::Single},       {"LightBits", 32, fd::FieldType::Long},
        {"DEDLines", 64, fd::FieldType::Text130},      {"PFLInvert", 67, fd::FieldType::Text130},
        {"Tarvexy", 68, fd::FieldType::Boolean},       {"FalconVersion", 69, fd::FieldType::String},
        {"UFCTChan", 70, fd::FieldType::Long},         {"Total", 75, fd::FieldType::Single},
        {"VersionNum", 80, fd::FieldType::Long},       {"ClassDescription", 81, fd::FieldType::String},
    };
    for (const auto& c : cases) {
        const auto* f = fd::findField(c.name);
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->order, c.order) << c.name;
        EXPECT_EQ(f->type, c.type) << c.name;
    }
    EXPECT_EQ(fd::findField("kias"), nullptr) << "names are case-sensitive";
}

TEST(FieldTable, AccessorsReachTheNamedMember)
{
    fd::FlightData d;
    (d.*fd::findField("KIAS")->single) = 250.5f;
    (d.*fd::findField("HSISet")->integer) = -7;
    (d.*fd::findField("Tarvexy")->boolean) = true;
    (d.*fd::findField("PFLLines")->text).assign("PFL");
    EXPECT_EQ(d.KIAS, 250.5f);
    EXPECT_EQ(d.HSISet, -7);
    EXPECT_TRUE(d.Tarvexy);
    EXPECT_EQ(d.PFLLines.view().substr(0, 4), std::string_view("PFL\0", 4));
    ASSERT_NE(fd::findRwrArray("Lethality"), nullptr);
    (d.rwr.*fd::findRwrArray("Lethality")->singles)[40] = 2.0f;
    EXPECT_EQ(d.rwr.Lethality[40], 2.0f);
    EXPECT_NE(fd::findRwrArray("RWRSymbol")->integers, nullptr);
}

TEST(Text130, AssignPadsAndCutsAndLinesSplit)
{
    fd::Text130 t;
    t.assign(std::string(200, 'x'));
    EXPECT_EQ(t.view(), std::string(130, 'x'));
    t.assign("ab", ' ');
    EXPECT_EQ(t.view(), "ab" + std::string(128, ' '));
    std::string five;
    for (char c = 'A'; c < 'F'; ++c) five += std::string(26, c);
    t.assign(five);
    EXPECT_EQ(t.line(0), std::string(26, 'A'));
    EXPECT_EQ(t.line(4), std::string(26, 'E'));
}

}  // namespace
