#include "station/outputs/device_management.h"

#include "devices/virtual_backend.h"
#include "devices/virtual_backend_test_access.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace station {
namespace {

using devices::BoardSpec;
using devices::Operation;
using devices::VirtualBackend;
using devices::VirtualDevice;

// The station's device management over virtual boards, with the beep and the yield counted.
struct Desk {
    explicit Desk(std::vector<BoardSpec> boards = {}, bool setUp = true)
        : backend(std::move(boards)),
          management(state, [this] { ++beeps; }, [this] { ++yields; if (insideYield) insideYield(); })
    {
        management.resetCounters();
        if (setUp)
            management.setUpDeviceGrid();
        manager = backend.factory()(management).manager;
    }
    std::shared_ptr<VirtualDevice> plugIn(BoardSpec spec) { return devices::attachNewBoard(backend, std::move(spec)); }
    Grid& list() { return state.grid(GridId::Devices); }
    std::vector<std::string> row(int r)
    {
        std::vector<std::string> out;
        for (int c = 0; c < kDeviceListCols; ++c)
            out.emplace_back(list().textOr(r, c));
        return out;
    }
    std::int32_t serialIn(BoardSlot slot) const
    {
        const devices::Device* d = management.slot(slot);
        return d ? d->serialNumber() : -1;
    }

    StationState state;
    int beeps = 0;
    int yields = 0;
    std::function<void()> insideYield;
    VirtualBackend backend;
    DeviceManagement management;
    std::unique_ptr<devices::DeviceManager> manager;
};

BoardSpec board(std::string_view cls, std::int32_t serial, int motors = 0, float version = 1.0f)
{
    return BoardSpec{std::string(cls), serial, motors, version};
}

TEST(DeviceManagementTest, SetUpDeviceGridGivesTheHeadedEmptyList)
{
    Desk desk;
    EXPECT_EQ(desk.list().rows(), 1);
    EXPECT_EQ(desk.list().cols(), 4);
    EXPECT_EQ(desk.row(0), (std::vector<std::string>{"#", "Phidget", "Version", "Serial#"}));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(desk.list().colWidth(c), kDeviceListWidths[c]);
}

TEST(DeviceManagementTest, BindingByKindAndOrderOfArrival)
{
    struct Case {
        std::string_view cls;
        int motors;
        BoardSlot first;
        BoardSlot second;
        AttachCounter counter;
        const char* listName;
    };
    const Case cases[] = {
        {devices::kClassLed, 0, BoardSlot::Led64_1, BoardSlot::Led64_2, AttachCounter::Led64, "PhidgetLED"},
        {devices::kClassInterfaceKit, 0, BoardSlot::Kit_1, BoardSlot::Kit_2, AttachCounter::InterfaceKit,
         "PhidgetInterfaceKit"},
        {devices::kClassTextLcd, 0, BoardSlot::TextLcd_1, BoardSlot::TextLcd_2, AttachCounter::TextLcd,
         "PhidgetTextLCD"},
        {devices::kClassTextLed, 0, BoardSlot::TextLed_1, BoardSlot::TextLed_2, AttachCounter::TextLed,
         "PhidgetTextLED"},
        {devices::kClassServo, 1, BoardSlot::Servo_1, BoardSlot::Servo_2, AttachCounter::SingleServo,
         "PhidgetServo(1)"},
        {devices::kClassServo, 4, BoardSlot::FourServo_1, BoardSlot::FourServo_2, AttachCounter::FourServo,
         "PhidgetServo(4)"},
        {devices::kClassServo, 8, BoardSlot::FourServo_1, BoardSlot::FourServo_2, AttachCounter::FourServo,
         "PhidgetServo(8)"},
        {devices::kClassServo, 0, BoardSlot::FourServo_1, BoardSlot::FourServo_2, AttachCounter::FourServo,
         "PhidgetServo(0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listName);
        Desk desk;
        desk.plugIn(board(c.cls, 11, c.motors));
        EXPECT_EQ(desk.serialIn(c.first), 11);
        EXPECT_EQ(desk.serialIn(c.second), -1);
        desk.plugIn(board(c.cls, 12, c.motors));
        EXPECT_EQ(desk.serialIn(c.first), 11);
        EXPECT_EQ(desk.serialIn(c.second), 12);
        desk.plugIn(board(c.cls, 13, c.motors, 2.5f));
        EXPECT_EQ(desk.serialIn(c.first), 11);
        EXPECT_EQ(desk.serialIn(c.second), 13) << "a third board replaces the second";
        EXPECT_EQ(desk.management.counter(c.counter), 3);
        ASSERT_EQ(desk.list().rows(), 4);
        EXPECT_EQ(desk.row(1), (std::vector<std::string>{"1", c.listName, "1", "11"}));
        EXPECT_EQ(desk.row(3), (std::vector<std::string>{"3", c.listName, "2.5", "13"}));
        for (int r = 1; r <= 3; ++r)
            EXPECT_EQ(desk.list().colour(r, 1), kColourGreen);
        EXPECT_EQ(desk.yields, 3) << "one yield at the end of each attach";
        EXPECT_EQ(desk.beeps, 0);
        // No other slot took anything.
        int bound = 0;
        for (std::size_t s = 0; s < kBoardSlotCount; ++s)
            bound += desk.management.slot(static_cast<BoardSlot>(s)) != nullptr;
        EXPECT_EQ(bound, 2);
        EXPECT_EQ(desk.management.singleServoFlag(), c.first == BoardSlot::Servo_1);
        EXPECT_EQ(desk.management.fourServoFlag(), c.first == BoardSlot::FourServo_1);
    }
}

struct Write {
    Operation op;
    int index;
    std::string value;
    friend bool operator==(const Write&, const Write&) = default;
};
std::ostream& operator<<(std::ostream& out, const Write& w)
{
    return out << devices::operationName(w.op) << "(" << w.index << ")=" << w.value;
}

std::vector<Write> writesOf(const VirtualBackend& backend)
{
    std::vector<Write> out;
    for (const devices::WriteRecord& r : backend.writes()) {
        std::string value;
        switch (r.kind) {
        case devices::WriteValue::Kind::Number: value = std::to_string(r.number); break;
        case devices::WriteValue::Kind::Flag: value = r.flag ? "true" : "false"; break;
        case devices::WriteValue::Kind::Position: value = std::to_string(static_cast<int>(r.position)); break;
        case devices::WriteValue::Kind::Text: value = "'" + r.text + "'"; break;
        }
        out.push_back({r.op, r.index, value});
    }
    return out;
}

TEST(DeviceManagementTest, FirstSettingsInTheirOrder)
{
    std::vector<Write> kitOff;
    for (int k = 0; k < 16; ++k)
        kitOff.push_back({Operation::OutputState, k, "false"});
    const std::vector<Write> fourAtZero = {{Operation::MotorPosition, 0, "0"}, {Operation::MotorPosition, 1, "0"},
                                           {Operation::MotorPosition, 2, "0"}, {Operation::MotorPosition, 3, "0"}};
    struct Case {
        BoardSpec spec;
        std::vector<Write> expected;
    };
    const Case cases[] = {
        {board(devices::kClassTextLcd, 301),
         {{Operation::Brightness, -1, "90"},
          {Operation::Backlight, -1, "true"},
          {Operation::CursorOn, -1, "false"},
          {Operation::DisplayString, 0, "''"},
          {Operation::DisplayString, 1, "''"}}},
        {board(devices::kClassTextLed, 201), {{Operation::Brightness, -1, "90"}}},  // lines not cleared
        {board(devices::kClassLed, 101), {}},                                        // nothing sent
        {board(devices::kClassInterfaceKit, 102), kitOff},
        {board(devices::kClassServo, 401, 4), fourAtZero},
        {board(devices::kClassServo, 501, 1), {{Operation::MotorPosition, 0, "0"}}},
        {board(devices::kClassServo, 601, 0), {}},
        {board("PhidgetRFID", 701), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.className + " " + std::to_string(c.spec.serial));
        Desk desk;
        desk.state.window.brightness = 90;
        desk.plugIn(c.spec);
        EXPECT_EQ(writesOf(desk.backend), c.expected);
    }
}

TEST(DeviceManagementTest, UnknownClassIsListedWithZeroAndBoundNowhere)
{
    Desk desk;
    desk.plugIn(board("PhidgetRFID", 777, 0, 3.0f));
    desk.plugIn(board("phidgetled", 778));  // letter case counts
    EXPECT_EQ(desk.row(1), (std::vector<std::string>{"0", "PhidgetRFID", "3", "777"}));
    EXPECT_EQ(desk.row(2), (std::vector<std::string>{"0", "phidgetled", "1", "778"}));
    for (std::size_t s = 0; s < kBoardSlotCount; ++s)
        EXPECT_EQ(desk.management.slot(static_cast<BoardSlot>(s)), nullptr);
    for (std::size_t k = 0; k < kAttachCounterCount; ++k)
        EXPECT_EQ(desk.management.counter(static_cast<AttachCounter>(k)), 0);
}

TEST(DeviceManagementTest, BoardThatComesBackTakesItsOwnSlotAgain)
{
    Desk desk({board(devices::kClassLed, 101), board(devices::kClassLed, 102)});
    desk.backend.attachInitial();
    ASSERT_EQ(desk.serialIn(BoardSlot::Led64_1), 101);
    ASSERT_EQ(desk.serialIn(BoardSlot::Led64_2), 102);

    EXPECT_TRUE(desk.backend.detach(101));
    EXPECT_EQ(desk.beeps, 1);
    EXPECT_EQ(desk.list().colour(1, 1), kColourRed);
    EXPECT_EQ(desk.management.slot(BoardSlot::Led64_1), desk.backend.board(101).get())
        << "a detach leaves the slot as it is";

    EXPECT_TRUE(desk.backend.attach(101));
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_1), 101);
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_2), 102) << "the other board keeps its slot";
    EXPECT_EQ(desk.list().rows(), 3) << "no row added";
    EXPECT_EQ(desk.list().colour(1, 1), kColourGreen);
    EXPECT_EQ(desk.list().textOr(1, 0), "1") << "the first number stays";
    EXPECT_EQ(desk.management.counter(AttachCounter::Led64), 3) << "every attach counts";
    EXPECT_EQ(desk.beeps, 1);

    // A new object for the same board: the slot takes it.
    auto again = std::make_shared<VirtualDevice>(board(devices::kClassLed, 102), nullptr);
    again->setAttached(true);
    desk.management.onAttach(again);
    EXPECT_EQ(desk.management.slot(BoardSlot::Led64_2), again.get());
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_1), 101);

    // A new serial still follows the order rule.
    desk.plugIn(board(devices::kClassLed, 103));
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_1), 101);
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_2), 103);
}

TEST(DeviceManagementTest, LoneBoardComesBackIntoTheFirstSlot)
{
    Desk desk({board(devices::kClassServo, 401, 4)});
    desk.backend.attachInitial();
    desk.backend.detach(401);
    desk.backend.attach(401);
    EXPECT_EQ(desk.serialIn(BoardSlot::FourServo_1), 401);
    EXPECT_EQ(desk.serialIn(BoardSlot::FourServo_2), -1);
}

TEST(DeviceManagementTest, DetachAndErrorColourTheRowWithOneBeepEach)
{
    struct Case {
        const char* name;
        std::function<void(VirtualBackend&)> event;
        Colour colour;
    };
    const Case cases[] = {
        {"detach", [](VirtualBackend& b) { b.detach(301); }, kColourRed},
        {"error", [](VirtualBackend& b) { b.fail(301); }, kColourYellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk({board(devices::kClassLed, 101), board(devices::kClassTextLcd, 301)});
        desk.backend.attachInitial();
        desk.list().select(1, 2);
        c.event(desk.backend);
        EXPECT_EQ(desk.beeps, 1);
        EXPECT_EQ(desk.list().colour(2, 1), c.colour);
        EXPECT_EQ(desk.list().colour(1, 1), kColourGreen);
        EXPECT_EQ(desk.list().currentRow(), 2);
        EXPECT_EQ(desk.list().currentCol(), 1);
    }
}

TEST(DeviceManagementTest, EventsForUnlistedBoardsDoNothing)
{
    Desk desk;
    auto stranger = std::make_shared<VirtualDevice>(board(devices::kClassLed, 555), nullptr);
    desk.management.onError(stranger, "lost", -5);
    desk.management.onDetach(stranger);
    EXPECT_EQ(desk.beeps, 0);
    EXPECT_EQ(desk.list().rows(), 1);
}

TEST(DeviceManagementTest, EpicRowIsListedOnceAndNeverMatchesABoard)
{
    Desk desk;
    desk.management.addDeviceRow(kEpicRowNumber, kEpicRowName, "", "");
    desk.management.addDeviceRow(kEpicRowNumber, kEpicRowName, "", "");
    ASSERT_EQ(desk.list().rows(), 2);
    EXPECT_EQ(desk.row(1), (std::vector<std::string>{"1", "EPIC USB", "", ""}));
    EXPECT_EQ(desk.list().colour(1, 1), kColourGreen);

    // A board with serial 0 must not take the EPIC row for its own.
    auto zero = desk.plugIn(board(devices::kClassLed, 0));
    ASSERT_EQ(desk.list().rows(), 3);
    desk.backend.detach(0);
    EXPECT_EQ(desk.beeps, 1);
    EXPECT_EQ(desk.list().colour(1, 1), kColourGreen);
    EXPECT_EQ(desk.list().colour(2, 1), kColourRed);
}

TEST(DeviceManagementTest, NewRowIsColouredInTheCurrentColumn)
{
    Desk desk;
    desk.list().select(0, 2);  // the user clicked the version header
    desk.plugIn(board(devices::kClassLed, 101));
    EXPECT_EQ(desk.list().colour(1, 2), kColourGreen);
    EXPECT_EQ(desk.list().colour(1, 1), std::nullopt);
    EXPECT_EQ(desk.list().currentRow(), 1);
}

TEST(DeviceManagementTest, AttachInAStartUpYieldIsBoundButNotListed)
{
    Desk desk({}, /*setUp=*/false);
    desk.plugIn(board(devices::kClassTextLcd, 301));
    EXPECT_EQ(desk.serialIn(BoardSlot::TextLcd_1), 301);
    EXPECT_EQ(desk.backend.board(301)->backlight(), true) << "set up all the same";
    desk.management.setUpDeviceGrid();
    EXPECT_EQ(desk.list().rows(), 1);
    desk.plugIn(board(devices::kClassTextLcd, 302));
    EXPECT_EQ(desk.row(1), (std::vector<std::string>{"2", "PhidgetTextLCD", "1", "302"}));
}

TEST(DeviceManagementTest, FailingOperationsAreSkipped)
{
    Desk desk;
    // Announced while already away: every read and write fails, the board is bound and listed.
    auto gone = std::make_shared<VirtualDevice>(board(devices::kClassTextLcd, 301, 0, 1.5f), nullptr);
    desk.management.onAttach(gone);
    auto kit = std::make_shared<VirtualDevice>(board(devices::kClassInterfaceKit, 102), nullptr);
    desk.management.onAttach(kit);
    auto servo = std::make_shared<VirtualDevice>(board(devices::kClassServo, 401, 1), nullptr);
    desk.management.onAttach(servo);  // motor count unreadable: a four-servo board
    EXPECT_EQ(desk.management.slot(BoardSlot::TextLcd_1), gone.get());
    EXPECT_EQ(desk.management.slot(BoardSlot::Kit_1), kit.get());
    EXPECT_EQ(desk.management.slot(BoardSlot::FourServo_1), servo.get());
    EXPECT_EQ(desk.row(1), (std::vector<std::string>{"1", "PhidgetTextLCD", "1.5", "301"}));
    EXPECT_EQ(desk.row(3), (std::vector<std::string>{"1", "PhidgetServo", "1", "401"}));
    EXPECT_EQ(desk.yields, 3);
}

TEST(DeviceManagementTest, AttachInsideTheAttachYield)
{
    Desk desk({board(devices::kClassLed, 101), board(devices::kClassLed, 102)});
    bool once = false;
    desk.insideYield = [&] {
        if (!once) {
            once = true;
            devices::attachNewBoard(desk.backend, board(devices::kClassTextLed, 201));
        }
    };
    desk.backend.attachInitial();
    EXPECT_EQ(desk.row(1)[3], "101");
    EXPECT_EQ(desk.row(2)[3], "201");
    EXPECT_EQ(desk.row(3)[3], "102");
    EXPECT_EQ(desk.serialIn(BoardSlot::TextLed_1), 201);
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_2), 102);
}

TEST(DeviceManagementTest, ReleaseAllEmptiesEverySlot)
{
    Desk desk({board(devices::kClassLed, 101), board(devices::kClassServo, 501, 1)});
    desk.backend.attachInitial();
    desk.management.releaseAll();
    for (std::size_t s = 0; s < kBoardSlotCount; ++s)
        EXPECT_EQ(desk.management.slot(static_cast<BoardSlot>(s)), nullptr);
    EXPECT_TRUE(desk.management.singleServoFlag()) << "flags are never cleared";
}

}  // namespace
}  // namespace station

namespace station {
namespace {

DeviceManagement::Bindings bound(std::initializer_list<std::pair<BoardSlot, std::int32_t>> pairs)
{
    DeviceManagement::Bindings b{};
    for (const auto& [slot, serial] : pairs)
        b[static_cast<std::size_t>(slot)] = serial;
    return b;
}

// Boards bound to slots take them whatever the order they arrive in; unbound ones take what is
// left; a bound board that is away leaves its slot empty.
TEST(DeviceManagementBindings, BoundBoardsTakeTheirSlotsInAnyOrder)
{
    Desk desk({}, false);
    desk.management.setBindings(bound({{BoardSlot::Led64_1, 500}, {BoardSlot::Kit_2, 700}}));
    desk.management.setUpDeviceGrid();
    // Listed from the start, red until they come.
    ASSERT_EQ(desk.list().rows(), 3);
    EXPECT_EQ(desk.row(1), (std::vector<std::string>{"0", "PhidgetLED", "", "500"}));
    EXPECT_EQ(desk.list().colour(1, 1), kColourRed);
    EXPECT_EQ(desk.row(2), (std::vector<std::string>{"0", "PhidgetInterfaceKit", "", "700"}));

    desk.plugIn(board(devices::kClassLed, 100));  // unbound: the first LED slot is bound, so the second
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_1), -1);
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_2), 100);
    desk.plugIn(board(devices::kClassLed, 500));
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_1), 500);
    EXPECT_EQ(desk.row(1), (std::vector<std::string>{"2", "PhidgetLED", "1", "500"}));  // its own texts now
    EXPECT_EQ(desk.list().colour(1, 1), kColourGreen);
    desk.plugIn(board(devices::kClassLed, 101));  // a third: replaces the unbound one in the second slot
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_2), 101);
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_1), 500);

    desk.plugIn(board(devices::kClassInterfaceKit, 200));  // IK-1 is free
    desk.plugIn(board(devices::kClassInterfaceKit, 201));  // IK-2 is bound to 700: no slot at all
    EXPECT_EQ(desk.serialIn(BoardSlot::Kit_1), 200);
    EXPECT_EQ(desk.serialIn(BoardSlot::Kit_2), -1);
    desk.plugIn(board(devices::kClassInterfaceKit, 700));
    EXPECT_EQ(desk.serialIn(BoardSlot::Kit_2), 700);

    // Unplugged and back: the bound board returns to its slot, an unbound one to its own.
    desk.backend.detach(500);
    desk.backend.detach(101);
    desk.backend.attach(101);
    desk.backend.attach(500);
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_1), 500);
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_2), 101);
    EXPECT_EQ(desk.list().rows(), 7);  // 500, 700, 100, 101, 200, 201: one row each
}

TEST(DeviceManagementBindings, BindingsThatArriveLateSeatTheBoardsAlreadyAttached)
{
    Desk desk;
    desk.plugIn(board(devices::kClassLed, 500));
    desk.plugIn(board(devices::kClassLed, 100));
    ASSERT_EQ(desk.serialIn(BoardSlot::Led64_1), 500);
    desk.management.setBindings(bound({{BoardSlot::Led64_2, 500}}));
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_2), 500);
    EXPECT_EQ(desk.serialIn(BoardSlot::Led64_1), 100);
}

}  // namespace
}  // namespace station
