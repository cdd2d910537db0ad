// The station's Phidgets boards: the twelve board slots the outputs take their device from, the
// attach counters and the servo flags, and the device list (grid 4 on the "Devices" frame).
//
// The device manager's events land here (PhidgetManager_OnAttach, _OnDetach, _OnError). An attach
// binds the board by kind into the first slot of its kind, or the second; gives it its first
// settings; lists it by serial; and lets pending events run once. A board whose serial is already
// held in a slot of its kind goes back into that same slot, so a board unplugged and plugged in
// again is driven from the same table as before. Detach and error colour the board's row, with one
// beep. Every failing step is skipped (AddDeviceRow stops at its first one), nothing is shown.
//
// Slots bound to a serial ([BOARDS]) take that board whenever it attaches, and no other; they stay
// empty while it is away, and the device list shows them from the start, red until the board
// comes. Unbound boards fill the slots of their kind that are not bound, as above.
#pragma once

#include "devices/device.h"
#include "station/core/board_slots.h"
#include "station/core/grid.h"
#include "station/core/station_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <string_view>

namespace station {

// The six attach counters, one per kind.
enum class AttachCounter : int { InterfaceKit, TextLcd, TextLed, SingleServo, Led64, FourServo };
inline constexpr std::size_t kAttachCounterCount = 6;

// The device list's shape.
inline constexpr int kDeviceListCols = 4;
inline constexpr std::array<int, kDeviceListCols> kDeviceListWidths{250, 1600, 800, 800};
inline constexpr std::array<std::string_view, kDeviceListCols> kDeviceListHeaders{"#", "Phidget", "Version",
                                                                                  "Serial#"};
inline constexpr int kDeviceListNameCol = 1;
inline constexpr int kDeviceListSerialCol = 3;

// The row the EPIC card's open lists.
inline constexpr std::int16_t kEpicRowNumber = 1;
inline constexpr std::string_view kEpicRowName = "EPIC USB";

class DeviceManagement : public devices::DeviceEvents {
public:
    using Beep = std::function<void()>;   // the system beep
    using Yield = std::function<void()>;  // lets pending events run once

    DeviceManagement(StationState& state, Beep beep, Yield yield);

    // ---- The manager's events ----
    void onAttach(const devices::DevicePtr& device) override;
    void onDetach(const devices::DevicePtr& device) override;  // red
    // The text and code are not used: the yellow cell is the only trace.
    void onError(const devices::DevicePtr& device, std::string_view description, std::int32_t code) override;

    // ---- The device list ----
    // SetUpDeviceGrid: the header row alone, four columns with their widths and headers.
    void setUpDeviceGrid();
    // AddDeviceRow: marks the row whose column 3 equals `serial` green, or adds a row with the four
    // texts and a green cell in the grid's current column. Stops at its first failing step.
    void addDeviceRow(std::int16_t number, std::string_view name, std::string_view version, std::string_view serial);
    // MarkDeviceRow: the first row whose column 3 reads as the device's serial number gets `colour`
    // in column 1, with one beep; no matching row, no beep.
    void markDeviceRow(const devices::Device& device, Colour colour);

    // ---- Slots, counters, flags ----
    // The board in the slot, or nullptr while it is empty.
    devices::Device* slot(BoardSlot slot) const { return m_slots[index(slot)].get(); }
    std::int16_t counter(AttachCounter counter) const { return m_counters[static_cast<std::size_t>(counter)]; }
    bool fourServoFlag() const { return m_fourServo; }
    bool singleServoFlag() const { return m_singleServo; }
    // Start-up: every counter to 0.
    void resetCounters() { m_counters.fill(0); }
    // Shutdown (ReleaseDevices): every slot empty.
    void releaseAll();
    // The serial bound to each slot (in BoardSlot order); boards already in slots are seated
    // again by it. Before setUpDeviceGrid, so the list can show the bound boards.
    using Bindings = std::array<std::optional<std::int32_t>, kBoardSlotCount>;
    void setBindings(const Bindings& bindings);

private:
    static constexpr std::size_t index(BoardSlot slot) { return static_cast<std::size_t>(slot); }
    std::int16_t count(AttachCounter counter);
    void bind(BoardSlot first, BoardSlot second, const devices::DevicePtr& device);
    Grid& list() { return m_state.grid(GridId::Devices); }

    StationState& m_state;
    Beep m_beep;
    Yield m_yield;
    std::array<devices::DevicePtr, kBoardSlotCount> m_slots{};
    Bindings m_bound{};
    std::vector<std::int32_t> m_waiting;  // bound serials listed before their board came
    std::array<std::int16_t, kAttachCounterCount> m_counters{};
    bool m_fourServo = false;
    bool m_singleServo = false;
};

}  // namespace station
