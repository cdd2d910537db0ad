// The Phidgets-style device layer the station drives: one object per attached board, reached by
// late-bound operations the way the vendor's automation objects are. An operation a board does not
// have, an index or value outside its range, or any call on a board that is no longer connected
// returns failure; nothing blocks. Backends (virtual boards today, real hardware later) implement it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace devices {

// The board kinds the station drives; Other is any class it does not know (a test hook).
enum class BoardKind : std::uint8_t { Led, InterfaceKit, TextLcd, TextLed, Servo, Other };

// Each kind's class name exactly as the boards report it; the station compares them letter for
// letter. In BoardKind order.
struct BoardClass {
    BoardKind kind;
    std::string_view name;
};
inline constexpr std::array<BoardClass, 5> kBoardClasses{{
    {BoardKind::Led, "PhidgetLED"},
    {BoardKind::InterfaceKit, "PhidgetInterfaceKit"},
    {BoardKind::TextLcd, "PhidgetTextLCD"},
    {BoardKind::TextLed, "PhidgetTextLED"},
    {BoardKind::Servo, "PhidgetServo"},
}};
static_assert(kBoardClasses.size() == static_cast<std::size_t>(BoardKind::Other));

constexpr std::string_view classNameOf(BoardKind kind)
{
    return kind == BoardKind::Other ? std::string_view() : kBoardClasses[static_cast<std::size_t>(kind)].name;
}
inline constexpr std::string_view kClassLed = classNameOf(BoardKind::Led);
inline constexpr std::string_view kClassInterfaceKit = classNameOf(BoardKind::InterfaceKit);
inline constexpr std::string_view kClassTextLcd = classNameOf(BoardKind::TextLcd);
inline constexpr std::string_view kClassTextLed = classNameOf(BoardKind::TextLed);
inline constexpr std::string_view kClassServo = classNameOf(BoardKind::Servo);

// Empty when `className` is none of the five, compared exactly.
constexpr std::optional<BoardKind> kindOfClass(std::string_view className)
{
    for (const BoardClass& c : kBoardClasses)
        if (className == c.name)
            return c.kind;
    return std::nullopt;
}

class Device {
public:
    virtual ~Device() = default;

    // Identity: kept by the object even while the board is away, so a detach can still be matched.
    virtual std::string_view className() const = 0;
    virtual std::int32_t serialNumber() const = 0;
    virtual float version() const = 0;

    // Counts; empty when the board lacks the operation or is not connected.
    virtual std::optional<int> ledCount() const = 0;    // "PhidgetLED"
    virtual std::optional<int> numOutputs() const = 0;  // "PhidgetInterfaceKit"
    virtual std::optional<int> numMotors() const = 0;   // "PhidgetServo"

    // Writes; false when the write is refused (see the header comment).
    virtual bool setDiscreteLED(int led, std::int32_t brightness) = 0;  // "PhidgetLED", 0 = dark
    virtual bool setOutputState(int output, bool on) = 0;              // "PhidgetInterfaceKit"
    virtual bool setDisplayString(int line, std::string_view text) = 0; // TextLCD, TextLED (8-bit text)
    virtual bool setBrightness(std::int32_t value) = 0;                  // TextLCD, TextLED
    virtual bool setBacklight(bool on) = 0;                              // TextLCD
    virtual bool setCursorOn(bool on) = 0;                               // TextLCD
    virtual bool setMotorPosition(int motor, float position) = 0;        // "PhidgetServo"

    // The positions a motor takes, for saying why a write was refused; empty when unknown.
    struct PositionRange {
        float min;
        float max;
    };
    virtual std::optional<PositionRange> motorPositionRange(int /*motor*/) const { return std::nullopt; }
};

using DevicePtr = std::shared_ptr<Device>;

// What a board is, asked of the board itself.
inline BoardKind kindOf(const Device& device) { return kindOfClass(device.className()).value_or(BoardKind::Other); }

// What the station does with the manager's events. Events are delivered on the station's thread,
// one after another, and may arrive inside any yield of the station.
class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;
    virtual void onAttach(const DevicePtr& device) = 0;
    virtual void onDetach(const DevicePtr& device) = 0;
    virtual void onError(const DevicePtr& device, std::string_view description, std::int32_t code) = 0;
};

// One per station, held for the whole run. It announces every board that is present when it is
// created, and every board that arrives or leaves later, to the DeviceEvents it was made for.
class DeviceManager {
public:
    virtual ~DeviceManager() = default;
};

// Creates the manager for `events`; a failure (the backend's library is missing, say) gives an
// empty manager and a reason, which the station treats as a start-up failure.
struct ManagerResult {
    std::unique_ptr<DeviceManager> manager;
    std::string error;  // set when manager is empty
};
using DeviceManagerFactory = std::function<ManagerResult(DeviceEvents& events)>;

}  // namespace devices
