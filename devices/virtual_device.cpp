#include "devices/virtual_device.h"

#include <utility>

namespace devices {

namespace {

constexpr std::array<std::string_view, kOperationCount> kOperationNames{
    "DiscreteLED", "OutputState", "DisplayString", "Brightness", "Backlight", "CursorOn", "MotorPosition",
};

constexpr std::size_t kBrightnessBit = 0;
constexpr std::size_t kBacklightBit = 1;
constexpr std::size_t kCursorBit = 2;

WriteValue numberValue(std::int32_t number)
{
    WriteValue v;
    v.kind = WriteValue::Kind::Number;
    v.number = number;
    return v;
}

WriteValue flagValue(bool flag)
{
    WriteValue v;
    v.kind = WriteValue::Kind::Flag;
    v.flag = flag;
    return v;
}

bool inRange(int index, int count) { return index >= 0 && index < count; }

// Stores `value` in `slot` unless the write was refused; true when that changed what the board
// shows (or was the first write there since power-on).
template <typename T, typename Known>
bool store(bool ok, T& slot, Known&& known, const T& value)
{
    if (!ok)
        return false;
    if (known && slot == value)
        return false;
    slot = value;
    known = true;
    return true;
}

}  // namespace

WriteValue HeldWrite::value() const
{
    WriteValue v;
    v.kind = kind;
    v.number = number;
    v.flag = flag;
    v.position = position;
    v.text = text;
    return v;
}

std::string_view operationName(Operation op) { return kOperationNames[static_cast<std::size_t>(op)]; }

VirtualDevice::VirtualDevice(BoardSpec spec, WriteSink* sink)
    : m_spec(std::move(spec)), m_kind(kindOfClass(m_spec.className).value_or(BoardKind::Other)), m_sink(sink)
{
    if (m_spec.motors < 0)
        m_spec.motors = 0;
    if (m_spec.motors > kMaxMotors)
        m_spec.motors = kMaxMotors;
}

void VirtualDevice::setAttached(bool attached)
{
    if (attached && !m_attached) {
        m_ledKnown.reset();
        m_outputKnown.reset();
        m_lineKnown.reset();
        m_settingKnown.reset();
        m_motorKnown.reset();
        m_leds.fill(0);
        m_outputs.fill(false);
        for (std::string& line : m_lines)
            line.clear();
        m_motors.fill(0.0f);
    }
    m_attached = attached;
}

std::optional<int> VirtualDevice::ledCount() const
{
    return accepts(BoardKind::Led) ? std::optional<int>(kLedCount) : std::nullopt;
}

std::optional<int> VirtualDevice::numOutputs() const
{
    return accepts(BoardKind::InterfaceKit) ? std::optional<int>(kKitOutputs) : std::nullopt;
}

std::optional<int> VirtualDevice::numMotors() const
{
    return accepts(BoardKind::Servo) ? std::optional<int>(m_spec.motors) : std::nullopt;
}

int VirtualDevice::lineCount() const
{
    return m_kind == BoardKind::TextLcd ? kLcdLines : m_kind == BoardKind::TextLed ? kTextLedLines : 0;
}

int VirtualDevice::lineColumns() const
{
    return m_kind == BoardKind::TextLcd ? kLcdColumns : m_kind == BoardKind::TextLed ? kTextLedColumns : 0;
}

bool VirtualDevice::report(Operation op, int index, const WriteValue& value, bool ok, bool changed)
{
    if (m_sink)
        m_sink->written(*this, op, index, value, ok, changed);
    return ok;
}

bool VirtualDevice::setDiscreteLED(int led, std::int32_t brightness)
{
    const bool ok = accepts(BoardKind::Led) && inRange(led, kLedCount) && brightness >= 0 &&
                    brightness <= kLedMaxBrightness;
    const bool changed = ok && store(ok, m_leds[led], m_ledKnown[led], brightness);
    return report(Operation::DiscreteLED, led, numberValue(brightness), ok, changed);
}

bool VirtualDevice::setOutputState(int output, bool on)
{
    const bool ok = accepts(BoardKind::InterfaceKit) && inRange(output, kKitOutputs);
    const bool changed = ok && store(ok, m_outputs[output], m_outputKnown[output], on);
    return report(Operation::OutputState, output, flagValue(on), ok, changed);
}

bool VirtualDevice::setDisplayString(int line, std::string_view text)
{
    const bool ok = (accepts(BoardKind::TextLcd) || accepts(BoardKind::TextLed)) && inRange(line, lineCount());
    bool changed = false;
    if (ok && (!m_lineKnown[line] || m_lines[line] != text)) {
        m_lines[line].assign(text);
        m_lineKnown[line] = true;
        changed = true;
    }
    WriteValue v;
    v.kind = WriteValue::Kind::Text;
    v.text = text;
    return report(Operation::DisplayString, line, v, ok, changed);
}

bool VirtualDevice::setBrightness(std::int32_t value)
{
    const bool ok = (accepts(BoardKind::TextLcd) || accepts(BoardKind::TextLed)) && value >= 0 &&
                    value <= kDisplayMaxBrightness;
    const bool changed = ok && store(ok, m_brightness, m_settingKnown[kBrightnessBit], value);
    return report(Operation::Brightness, -1, numberValue(value), ok, changed);
}

bool VirtualDevice::setBacklight(bool on)
{
    const bool ok = accepts(BoardKind::TextLcd);
    const bool changed = ok && store(ok, m_backlight, m_settingKnown[kBacklightBit], on);
    return report(Operation::Backlight, -1, flagValue(on), ok, changed);
}

bool VirtualDevice::setCursorOn(bool on)
{
    const bool ok = accepts(BoardKind::TextLcd);
    const bool changed = ok && store(ok, m_cursorOn, m_settingKnown[kCursorBit], on);
    return report(Operation::CursorOn, -1, flagValue(on), ok, changed);
}

bool VirtualDevice::setMotorPosition(int motor, float position)
{
    // Written as "not outside" so that NaN is refused too.
    const bool ok = accepts(BoardKind::Servo) && inRange(motor, m_spec.motors) && position >= kServoMinPosition &&
                    position <= kServoMaxPosition;
    const bool changed = ok && store(ok, m_motors[motor], m_motorKnown[motor], position);
    WriteValue v;
    v.kind = WriteValue::Kind::Position;
    v.position = position;
    return report(Operation::MotorPosition, motor, v, ok, changed);
}

std::optional<Device::PositionRange> VirtualDevice::motorPositionRange(int motor) const
{
    if (m_kind != BoardKind::Servo || !inRange(motor, m_spec.motors))
        return std::nullopt;
    return PositionRange{kServoMinPosition, kServoMaxPosition};
}

std::optional<std::int32_t> VirtualDevice::led(int index) const
{
    if (m_kind != BoardKind::Led || !inRange(index, kLedCount) || !m_ledKnown[index])
        return std::nullopt;
    return m_leds[index];
}

std::optional<bool> VirtualDevice::output(int index) const
{
    if (m_kind != BoardKind::InterfaceKit || !inRange(index, kKitOutputs) || !m_outputKnown[index])
        return std::nullopt;
    return m_outputs[index];
}

std::optional<std::string_view> VirtualDevice::line(int index) const
{
    if (!inRange(index, lineCount()) || !m_lineKnown[index])
        return std::nullopt;
    return std::string_view(m_lines[index]);
}

std::optional<std::int32_t> VirtualDevice::brightness() const
{
    return m_settingKnown[kBrightnessBit] ? std::optional<std::int32_t>(m_brightness) : std::nullopt;
}

std::optional<bool> VirtualDevice::backlight() const
{
    return m_settingKnown[kBacklightBit] ? std::optional<bool>(m_backlight) : std::nullopt;
}

std::optional<bool> VirtualDevice::cursorOn() const
{
    return m_settingKnown[kCursorBit] ? std::optional<bool>(m_cursorOn) : std::nullopt;
}

std::optional<float> VirtualDevice::motorPosition(int index) const
{
    if (!inRange(index, motorCount()) || !m_motorKnown[index])
        return std::nullopt;
    return m_motors[index];
}

}  // namespace devices
