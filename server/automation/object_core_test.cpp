#include "object_core.h"
#include "testing/fake_state.h"

#include "flightdata/memory_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using automation::Bytes;
using automation::Error;
using automation::Failure;
using automation::ObjectCore;
using automation::Value;

using State = suitetest::FakeState;
using Sink = suitetest::ListSink;

Value readOk(const ObjectCore& o, std::string_view name, const State& s)
{
    auto r = o.read(name, s);
    EXPECT_TRUE(std::holds_alternative<Value>(r)) << name;
    return std::holds_alternative<Value>(r) ? std::get<Value>(r) : Value{};
}

TEST(AutomationObjectCore, FreshObjectReadsZeroButLiveServerState)
{
    State s;
    s.active = true;
    s.model = fd::MemoryModel::BMS2;
    ObjectCore o;
    for (const fd::FieldDescriptor& f : fd::fieldTable()) {
        const Value v = readOk(o, f.name, s);
        EXPECT_EQ(automation::signatureOf(v), automation::signatureOf(f.type)) << f.name;
        switch (f.type) {
        case fd::FieldType::Single: EXPECT_EQ(std::get<double>(v), 0.0) << f.name; break;
        case fd::FieldType::Long: EXPECT_EQ(std::get<std::int32_t>(v), 0) << f.name; break;
        case fd::FieldType::Text130:
            EXPECT_EQ(std::get<Bytes>(v).data, std::string(130, '\0')) << f.name;
            break;
        default: break;
        }
    }
    EXPECT_EQ(std::get<bool>(readOk(o, "Tarvexy", s)), true);
    EXPECT_EQ(std::get<std::string>(readOk(o, "FalconVersion", s)), "BMS2");
    s.model = fd::MemoryModel::AF;
    s.active = false;
    EXPECT_EQ(std::get<std::string>(readOk(o, "FalconVersion", s)), "AF") << "read live, not cached";
    EXPECT_EQ(std::get<bool>(readOk(o, "Tarvexy", s)), false);
    EXPECT_EQ(std::get<std::string>(readOk(o, "ClassDescription", s)), "FlightData");
}

TEST(AutomationObjectCore, WritesReadBackAndServerStateFieldsIgnoreThem)
{
    State s;
    ObjectCore o;
    const float tenth = 0.1f;  // not exact in binary: the double must carry the float exactly
    struct Case {
        const char* name;
        Value written;
        Value read;
    };
    std::string longText(200, 'x');
    longText[0] = '\0';
    longText[1] = '\r';
    const Case cases[] = {
        {"KIAS", Value{static_cast<double>(tenth)}, Value{static_cast<double>(tenth)}},
        {"ShipNorth", Value{-3.4028234663852886e38}, Value{-3.4028234663852886e38}},
        {"Mach", Value{std::numeric_limits<double>::infinity()},
         Value{std::numeric_limits<double>::infinity()}},
        {"LightBits", Value{std::int32_t{-2147483647 - 1}}, Value{std::int32_t{-2147483647 - 1}}},
        {"DEDLines", Value{Bytes{"AB"}}, Value{Bytes{std::string("AB") + std::string(128, '\0')}}},
        {"PFLLines", Value{Bytes{longText}}, Value{Bytes{longText.substr(0, 130)}}},
        {"Tarvexy", Value{true}, Value{false}},
        {"FalconVersion", Value{std::string("AF")}, Value{std::string("OF")}},
        {"ClassDescription", Value{std::string("Other")}, Value{std::string("FlightData")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(o.write(c.name, c.written), std::nullopt) << c.name;
        EXPECT_EQ(readOk(o, c.name, s), c.read) << c.name;
    }
    ObjectCore other;
    EXPECT_EQ(std::get<double>(readOk(other, "KIAS", s)), 0.0) << "objects are independent";

    EXPECT_EQ(o.write("Alpha", Value{std::nan("")}), std::nullopt);
    EXPECT_TRUE(std::isnan(std::get<double>(readOk(o, "Alpha", s))));

    Sink sink;
    o.fill(s, sink);
    EXPECT_EQ(std::get<double>(readOk(o, "KIAS", s)), 0.0) << "the next fill overwrites writes";
}

TEST(AutomationObjectCore, BadWritesAndReadsAreErrors)
{
    State s;
    ObjectCore o;
    struct Case {
        const char* name;
        Value value;
        Failure failure;
    };
    const Case cases[] = {
        {"KIAS", Value{std::int32_t{3}}, Failure::TypeMismatch},
        {"LightBits", Value{1.0}, Failure::TypeMismatch},
        {"DEDLines", Value{std::string("text")}, Failure::TypeMismatch},
        {"FalconVersion", Value{Bytes{"OF"}}, Failure::TypeMismatch},
        {"Tarvexy", Value{std::int32_t{1}}, Failure::TypeMismatch},
        {"KIAS", Value{1e39}, Failure::ValueOverflow},
        {"kias", Value{1.0}, Failure::UnknownProperty},
        {"RWRSymbol", Value{1.0}, Failure::UnknownProperty},
    };
    for (const Case& c : cases) {
        const std::optional<Error> e = o.write(c.name, c.value);
        ASSERT_TRUE(e.has_value()) << c.name;
        EXPECT_EQ(e->failure, c.failure) << c.name << ": " << e->message;
    }
    EXPECT_EQ(std::get<double>(readOk(o, "KIAS", s)), 0.0) << "a refused write stores nothing";
    const auto r = o.read("Bearing", s);
    ASSERT_TRUE(std::holds_alternative<Error>(r));
    EXPECT_EQ(std::get<Error>(r).failure, Failure::UnknownProperty);
}

TEST(AutomationObjectCore, RadarWarningIndexRangeFollowsTheModelSelectedNow)
{
    State s;
    for (int m = 0; m < 3; ++m)
        for (std::size_t i = 0; i < fd::kMaxRwrSlots; ++i) {
            s.raw[m].rwr.Bearing[i] = float(100 * m + i);
            s.raw[m].rwr.Lethality[i] = float(1000 * m + i);
        }
    ObjectCore o;
    Sink sink;
    s.model = fd::MemoryModel::BMS2;
    o.fill(s, sink);
    s.model = fd::MemoryModel::OF;
    o.fill(s, sink);

    struct Case {
        fd::MemoryModel model;
        const char* method;
        std::int64_t index;
        std::optional<float> value;
    };
    const Case cases[] = {
        {fd::MemoryModel::BMS2, "Bearing", 20, 120.0f},
        {fd::MemoryModel::BMS2, "Bearing", 21, std::nullopt},
        {fd::MemoryModel::BMS2, "Lethality", 0, 1000.0f},
        {fd::MemoryModel::OF, "Bearing", 40, 40.0f},
        {fd::MemoryModel::OF, "Bearing", 41, std::nullopt},
        {fd::MemoryModel::OF, "Selected", -1, std::nullopt},
        {fd::MemoryModel::OF, "MissileLaunch", std::int64_t{1} << 40, std::nullopt},
        {fd::MemoryModel::AF, "Bearing", 40, 0.0f},  // no snapshot under AF yet
    };
    for (const Case& c : cases) {
        s.model = c.model;
        const auto r = o.rwr(c.method, c.index, s);
        if (c.value) {
            ASSERT_TRUE(std::holds_alternative<float>(r)) << c.method << "(" << c.index << ")";
            EXPECT_EQ(std::get<float>(r), *c.value) << c.method << "(" << c.index << ")";
        } else {
            ASSERT_TRUE(std::holds_alternative<Error>(r)) << c.method << "(" << c.index << ")";
            EXPECT_EQ(std::get<Error>(r).failure, Failure::IndexOutOfRange);
        }
    }
    EXPECT_TRUE(std::holds_alternative<Error>(o.rwr("RWRSymbol", 0, s))) << "no accessor for it";
}

TEST(AutomationObjectCore, FillFailureIsShownAndTheCallGoesOn)
{
    State s;
    s.raw[0].KIAS = 5.0f;
    ObjectCore o;
    Sink sink;
    s.failNextRead = true;
    o.fill(s, sink);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].first, "Tarvex Error");
    EXPECT_EQ(sink.shown[0].second,
              "Subscript out of range\rGenerated by: FillFlightData\rSource: Tarvex(9)");
    EXPECT_EQ(std::get<double>(readOk(o, "KIAS", s)), 0.0) << "nothing was copied";
    o.fill(s, sink);
    EXPECT_EQ(std::get<double>(readOk(o, "KIAS", s)), 5.0);
    EXPECT_EQ(sink.shown.size(), 1u);
}

TEST(AutomationObjectCore, BusNameValidation)
{
    for (const char* good : {"Tarvex.clsFlightData", ":1.42", "a.b", "a-b._c.D9", ":a.1"})
        EXPECT_TRUE(automation::isValidBusName(good)) << good;
    for (const char* bad : {"", "Tarvex", "Tarvex.", ".a.b", "a..b", "1a.b", "a.9b", "a.b c", "a/b.c",
                            ":1", "Tärvex.x"})
        EXPECT_FALSE(automation::isValidBusName(bad)) << bad;
    EXPECT_FALSE(automation::isValidBusName("a." + std::string(255, 'b')));
}

}  // namespace
