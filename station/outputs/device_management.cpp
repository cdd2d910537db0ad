#include "station/outputs/device_management.h"

#include "common/whole_number.h"
#include "station/core/board_bindings.h"
#include "station/core/number_text.h"

#include <algorithm>

#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace station {

// Each slot's class is a kind the attach binds.
static_assert([] {
    for (const BoardSlotInfo& s : kBoardSlots)
        if (!devices::kindOfClass(s.className))
            return false;
    return true;
}());

DeviceManagement::DeviceManagement(StationState& state, Beep beep, Yield yield)
    : m_state(state), m_beep(std::move(beep)), m_yield(std::move(yield))
{
}

// A 16-bit counter that has reached its top stays there: the increment is the step that fails,
// and the board is still bound and numbered.
std::int16_t DeviceManagement::count(AttachCounter counter)
{
    std::int16_t& value = m_counters[static_cast<std::size_t>(counter)];
    if (value < std::numeric_limits<std::int16_t>::max())
        ++value;
    return value;
}

// A slot bound to the board's serial takes it. Otherwise a board whose serial a slot of its kind
// already holds takes that slot again (a board that came back); any other board takes the first
// slot while it is empty, else the second, leaving out a slot bound to another board.
void DeviceManagement::bind(BoardSlot first, BoardSlot second, const devices::DevicePtr& device)
{
    devices::DevicePtr& a = m_slots[index(first)];
    devices::DevicePtr& b = m_slots[index(second)];
    const std::optional<std::int32_t>& boundA = m_bound[index(first)];
    const std::optional<std::int32_t>& boundB = m_bound[index(second)];
    const std::int32_t serial = device->serialNumber();
    if (boundA == serial)
        a = device;
    else if (boundB == serial)
        b = device;
    else if (a && a->serialNumber() == serial && !boundA)
        a = device;
    else if (b && b->serialNumber() == serial && !boundB)
        b = device;
    else if (!a && !boundA)
        a = device;
    else if (!boundB)
        b = device;
    // Both slots are bound to other boards: this one drives nothing.
}

void DeviceManagement::setBindings(const Bindings& bindings)
{
    m_bound = bindings;
    const std::array<devices::DevicePtr, kBoardSlotCount> held = m_slots;
    m_slots.fill(nullptr);
    for (std::size_t i = 0; i < kBoardSlotCount; ++i)
        if (held[i])
            bind(static_cast<BoardSlot>(i & ~std::size_t{1}), static_cast<BoardSlot>(i | 1), held[i]);
}

void DeviceManagement::onAttach(const devices::DevicePtr& device)
{
    if (!device)
        return;
    using devices::BoardKind;
    const std::string_view className = device->className();
    const BoardKind kind = devices::kindOf(*device);
    const std::optional<int> motors = kind == BoardKind::Servo ? device->numMotors() : std::nullopt;
    std::int16_t number = 0;

    if (kind == BoardKind::InterfaceKit) {
        count(AttachCounter::InterfaceKit);
        bind(BoardSlot::Kit_1, BoardSlot::Kit_2, device);
        if (const std::optional<int> outputs = device->numOutputs())
            for (int k = 0; k < *outputs; ++k)
                device->setOutputState(k, false);
        number = counter(AttachCounter::InterfaceKit);
    } else if (kind == BoardKind::TextLcd) {
        count(AttachCounter::TextLcd);
        bind(BoardSlot::TextLcd_1, BoardSlot::TextLcd_2, device);
        device->setBrightness(m_state.window.brightness);
        device->setBacklight(true);
        device->setCursorOn(false);
        device->setDisplayString(0, "");
        device->setDisplayString(1, "");
        number = counter(AttachCounter::TextLcd);
    } else if (kind == BoardKind::TextLed) {
        count(AttachCounter::TextLed);
        bind(BoardSlot::TextLed_1, BoardSlot::TextLed_2, device);
        device->setBrightness(m_state.window.brightness);
        number = counter(AttachCounter::TextLed);
    } else if (kind == BoardKind::Servo && motors == 1) {
        m_singleServo = true;
        count(AttachCounter::SingleServo);
        bind(BoardSlot::Servo_1, BoardSlot::Servo_2, device);
        device->setMotorPosition(0, 0.0f);
        number = counter(AttachCounter::SingleServo);
    } else if (kind == BoardKind::Servo) {
        // Any other count, 0 and 8 included, and a count that cannot be read: a four-servo board.
        m_fourServo = true;
        count(AttachCounter::FourServo);
        bind(BoardSlot::FourServo_1, BoardSlot::FourServo_2, device);
        for (int m = 0; m < motors.value_or(0); ++m)
            device->setMotorPosition(m, 0.0f);
        number = counter(AttachCounter::FourServo);
    } else if (kind == BoardKind::Led) {
        // Nothing is sent: the LEDs stay as they are until the next lamp pass.
        count(AttachCounter::Led64);
        bind(BoardSlot::Led64_1, BoardSlot::Led64_2, device);
        number = counter(AttachCounter::Led64);
    }

    std::string name(className);
    if (kind == BoardKind::Servo && motors)
        name += "(" + integerText(*motors) + ")";
    const std::string serial = integerText(device->serialNumber());
    // A bound board listed before it came: its row gets the board's own texts now.
    if (const auto waiting = std::find(m_waiting.begin(), m_waiting.end(), device->serialNumber());
        waiting != m_waiting.end()) {
        m_waiting.erase(waiting);
        Grid& grid = list();
        for (int r = 1; r < grid.rows(); ++r)
            if (grid.textOr(r, kDeviceListSerialCol) == serial) {
                grid.setText(r, 0, integerText(number));
                grid.setText(r, 1, name);
                grid.setText(r, 2, singleText(device->version()));
                break;
            }
    }
    addDeviceRow(number, name, singleText(device->version()), serial);
    if (m_yield)
        m_yield();
}

void DeviceManagement::onDetach(const devices::DevicePtr& device)
{
    if (device)
        markDeviceRow(*device, kColourRed);
}

void DeviceManagement::onError(const devices::DevicePtr& device, std::string_view, std::int32_t)
{
    if (device)
        markDeviceRow(*device, kColourYellow);
}

void DeviceManagement::setUpDeviceGrid()
{
    Grid& grid = list();
    grid.setRows(1);
    grid.setCols(kDeviceListCols);
    for (int c = 0; c < kDeviceListCols; ++c)
        grid.setColWidth(c, kDeviceListWidths[c]);
    for (int c = 0; c < kDeviceListCols; ++c)
        grid.setText(0, c, kDeviceListHeaders[c]);
    // The bound boards, absent until they attach.
    m_waiting.clear();
    for (std::size_t i = 0; i < kBoardSlotCount; ++i) {
        if (!m_bound[i])
            continue;
        const int row = grid.rows();
        if (!grid.setRows(row + 1))
            return;
        grid.setText(row, 0, "0");
        grid.setText(row, 1, kBoardSlots[i].className);
        grid.setText(row, kDeviceListSerialCol, integerText(*m_bound[i]));
        grid.setColour(row, kDeviceListNameCol, kColourRed);
        m_waiting.push_back(*m_bound[i]);
    }
}

void DeviceManagement::addDeviceRow(std::int16_t number, std::string_view name, std::string_view version,
                                    std::string_view serial)
{
    Grid& grid = list();
    for (int r = 1; r < grid.rows(); ++r) {
        const std::optional<std::string_view> listed = grid.text(r, kDeviceListSerialCol);
        if (!listed)
            return;  // a list without its serial column (not set up yet): the first failing step
        if (*listed == serial) {
            if (grid.select(r, kDeviceListNameCol))
                grid.setColour(r, kDeviceListNameCol, kColourGreen);
            return;
        }
    }
    const int row = grid.rows();
    if (!grid.setRows(row + 1) || !grid.select(row, grid.currentCol()) ||
        !grid.setColour(row, grid.currentCol(), kColourGreen) || !grid.setText(row, 0, integerText(number)) ||
        !grid.setText(row, 1, name) || !grid.setText(row, 2, version))
        return;
    grid.setText(row, kDeviceListSerialCol, serial);
}

void DeviceManagement::markDeviceRow(const devices::Device& device, Colour colour)
{
    Grid& grid = list();
    const std::int64_t serial = device.serialNumber();
    for (int r = 1; r < grid.rows(); ++r) {
        // The EPIC card's empty serial reads as no number, so it never matches.
        const auto listed = common::parseWholeNumber<std::int64_t>(grid.textOr(r, kDeviceListSerialCol));
        if (listed != serial)
            continue;
        if (m_beep)
            m_beep();
        grid.select(r, kDeviceListNameCol);
        grid.setColour(r, kDeviceListNameCol, colour);
        return;
    }
}

void DeviceManagement::releaseAll()
{
    for (devices::DevicePtr& slot : m_slots)
        slot.reset();
}

}  // namespace station
