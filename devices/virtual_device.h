// A virtual Phidgets board: the ranges of the real one, its last written values for the panel and
// tests, and every write reported to a sink (the backend's write record and device log). A write
// that the board refuses (no such operation on this kind, an index or value out of range, the
// board detached) returns false and is reported too.
//
// A write costs a range check, a store and one virtual call to the sink; the sink is told whether
// the value changed, so it can keep the log to changes.
#pragma once

#include "devices/device.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devices {

// The write operations, named as the log names them.
enum class Operation : std::uint8_t {
    DiscreteLED,
    OutputState,
    DisplayString,
    Brightness,
    Backlight,
    CursorOn,
    MotorPosition,
};
inline constexpr std::size_t kOperationCount = 7;
std::string_view operationName(Operation op);

// Ranges of the real boards.
inline constexpr int kLedCount = 64;
inline constexpr std::int32_t kLedMaxBrightness = 100;
inline constexpr int kKitOutputs = 16;
inline constexpr int kLcdLines = 2;
inline constexpr int kLcdColumns = 20;
inline constexpr int kTextLedLines = 4;
inline constexpr int kTextLedColumns = 8;
inline constexpr std::int32_t kDisplayMaxBrightness = 255;
inline constexpr float kServoMinPosition = -23.0f;
inline constexpr float kServoMaxPosition = 233.0f;
inline constexpr int kMaxMotors = 8;

// One write as the sink sees it. `index` is -1 for operations without one; `text` points into the
// caller's buffer and is valid only during the call.
struct WriteValue {
    enum class Kind : std::uint8_t { Number, Flag, Position, Text } kind = Kind::Number;
    std::int32_t number = 0;
    bool flag = false;
    float position = 0.0f;
    std::string_view text;
};

// A write kept past its call (queued for a board's thread, recorded by the virtual backend): the
// operation, the index and a copy of the value that owns its text.
struct HeldWrite {
    Operation op = Operation::DiscreteLED;
    int index = -1;
    WriteValue::Kind kind = WriteValue::Kind::Number;
    std::int32_t number = 0;
    bool flag = false;
    float position = 0.0f;
    std::string text;

    WriteValue value() const;  // a view of the copy, valid while this lives unchanged
    // Copies a write in; the text reuses this one's capacity. Inline: the virtual backend records
    // every write it is given.
    void hold(Operation heldOp, int heldIndex, const WriteValue& held)
    {
        op = heldOp;
        index = heldIndex;
        kind = held.kind;
        number = held.number;
        flag = held.flag;
        position = held.position;
        text.assign(held.text);
    }
};

class VirtualDevice;

class WriteSink {
public:
    virtual ~WriteSink() = default;
    // `changed`: an accepted write that stored a new value, or the first write to this index.
    virtual void written(const VirtualDevice& device, Operation op, int index, const WriteValue& value,
                         bool ok, bool changed) = 0;
};

// What describes a board: enough to make it again, identical, after an unplug.
struct BoardSpec {
    std::string className;
    std::int32_t serial = 0;
    int motors = 0;  // servos only
    float version = 1.0f;
};

class VirtualDevice final : public Device {
public:
    // `sink` may be null (then writes are only stored); it must outlive the device or be cleared.
    VirtualDevice(BoardSpec spec, WriteSink* sink);

    // ---- Device ----
    std::string_view className() const override { return m_spec.className; }
    std::int32_t serialNumber() const override { return m_spec.serial; }
    float version() const override { return m_spec.version; }
    std::optional<int> ledCount() const override;
    std::optional<int> numOutputs() const override;
    std::optional<int> numMotors() const override;
    bool setDiscreteLED(int led, std::int32_t brightness) override;
    bool setOutputState(int output, bool on) override;
    bool setDisplayString(int line, std::string_view text) override;
    bool setBrightness(std::int32_t value) override;
    bool setBacklight(bool on) override;
    bool setCursorOn(bool on) override;
    bool setMotorPosition(int motor, float position) override;
    std::optional<PositionRange> motorPositionRange(int motor) const override;

    // ---- The board's state, for the backend, the panel and tests ----
    const BoardSpec& spec() const { return m_spec; }
    BoardKind kind() const { return m_kind; }
    bool attached() const { return m_attached; }
    // Plugging in starts the board as at power-on: nothing written yet, so the first write to each
    // index after a return is logged again.
    void setAttached(bool attached);
    void setSink(WriteSink* sink) { m_sink = sink; }

    // Lines or outputs the board has (0 for kinds without them).
    int lineCount() const;
    int lineColumns() const;
    int motorCount() const { return m_kind == BoardKind::Servo ? m_spec.motors : 0; }

    // The last accepted value; empty while nothing was written there since power-on.
    std::optional<std::int32_t> led(int index) const;
    std::optional<bool> output(int index) const;
    std::optional<std::string_view> line(int index) const;  // whole, as written
    std::optional<std::int32_t> brightness() const;
    std::optional<bool> backlight() const;
    std::optional<bool> cursorOn() const;
    std::optional<float> motorPosition(int index) const;

private:
    bool report(Operation op, int index, const WriteValue& value, bool ok, bool changed);
    bool accepts(BoardKind kind) const { return m_attached && m_kind == kind; }

    BoardSpec m_spec;
    BoardKind m_kind;
    WriteSink* m_sink;
    bool m_attached = false;

    std::array<std::int32_t, kLedCount> m_leds{};
    std::bitset<kLedCount> m_ledKnown;
    std::array<bool, kKitOutputs> m_outputs{};
    std::bitset<kKitOutputs> m_outputKnown;
    std::array<std::string, kTextLedLines> m_lines;
    std::bitset<kTextLedLines> m_lineKnown;
    std::int32_t m_brightness = 0;
    bool m_backlight = false;
    bool m_cursorOn = false;
    std::bitset<3> m_settingKnown;  // brightness, backlight, cursor
    std::array<float, kMaxMotors> m_motors{};
    std::bitset<kMaxMotors> m_motorKnown;
};

}  // namespace devices
