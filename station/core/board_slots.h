// The station's twelve board slots (pViperLED_1 ... pViper4Servo_2), described once: the slot, the
// keyword [BOARDS] binds it by, the class of board it takes and the name the station has always
// given it. Two slots of each kind, first and second side by side, so a slot's partner is its
// index with the lowest bit flipped.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace station {

enum class BoardSlot : int {
    Led64_1,
    Led64_2,
    Kit_1,
    Kit_2,
    TextLcd_1,
    TextLcd_2,
    TextLed_1,
    TextLed_2,
    Servo_1,      // a "PhidgetServo" with one motor (the G-suit)
    Servo_2,
    FourServo_1,  // a "PhidgetServo" with any other motor count (the gauge needles)
    FourServo_2,
};

struct BoardSlotInfo {
    BoardSlot slot;
    std::string_view keyword;    // in [BOARDS]
    std::string_view className;  // the boards it takes
    std::string_view name;       // the station's own name for it
};
inline constexpr std::array<BoardSlotInfo, 12> kBoardSlots{{
    {BoardSlot::Led64_1, "LED64-1", "PhidgetLED", "pViperLED_1"},
    {BoardSlot::Led64_2, "LED64-2", "PhidgetLED", "pViperLED_2"},
    {BoardSlot::Kit_1, "IK-1", "PhidgetInterfaceKit", "pViper01616_1"},
    {BoardSlot::Kit_2, "IK-2", "PhidgetInterfaceKit", "pViper01616_2"},
    {BoardSlot::TextLcd_1, "TEXTLCD-1", "PhidgetTextLCD", "pViperTextLCD_1"},
    {BoardSlot::TextLcd_2, "TEXTLCD-2", "PhidgetTextLCD", "pViperTextLCD_2"},
    {BoardSlot::TextLed_1, "TEXTLED-1", "PhidgetTextLED", "pViperTextLED_1"},
    {BoardSlot::TextLed_2, "TEXTLED-2", "PhidgetTextLED", "pViperTextLED_2"},
    {BoardSlot::Servo_1, "GSUIT-1", "PhidgetServo", "pViperServo_1"},
    {BoardSlot::Servo_2, "GSUIT-2", "PhidgetServo", "pViperServo_2"},
    {BoardSlot::FourServo_1, "SERVO4-1", "PhidgetServo", "pViper4Servo_1"},
    {BoardSlot::FourServo_2, "SERVO4-2", "PhidgetServo", "pViper4Servo_2"},
}};
inline constexpr std::size_t kBoardSlotCount = kBoardSlots.size();

constexpr const BoardSlotInfo& slotInfo(BoardSlot slot) { return kBoardSlots[static_cast<std::size_t>(slot)]; }

namespace detail {
constexpr bool boardSlotsInOrder()
{
    for (std::size_t i = 0; i < kBoardSlotCount; ++i) {
        if (static_cast<std::size_t>(kBoardSlots[i].slot) != i)
            return false;
        if (i % 2 == 1 && kBoardSlots[i].className != kBoardSlots[i - 1].className)
            return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::boardSlotsInOrder(), "kBoardSlots: one row per BoardSlot in its order, in pairs of one class");

}  // namespace station
