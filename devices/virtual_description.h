// The texts that say which virtual boards exist and what happens to them while the station runs.
//
// Description (`--devices`): items separated by commas, each
//     CLASS[:MOTORS]@SERIAL[/VERSION]
// e.g. "PhidgetLED@101,PhidgetServo:4@401/2.1". CLASS is one of the five class names, exactly;
// MOTORS (0 to 8) only on "PhidgetServo", which has 4 without it; SERIAL 0 to 2147483647, once per
// description; VERSION a decimal number, 1 without it. Spaces around an item are ignored.
//
// Timeline (`--device-events`): items separated by commas, each
//     SECONDS:ACTION:SERIAL
// e.g. "1.5:detach:101,2.0:attach:101,2.5:error:301". SECONDS after start-up (0 or more), ACTION
// "attach", "detach" or "error", SERIAL one of the description's. Events run in time order; those
// with the same time in the order written.
//
// A bad item gives one message naming it; nothing else is parsed after it.
#pragma once

#include "devices/virtual_device.h"

#include <string>
#include <string_view>
#include <vector>

namespace devices {

inline constexpr int kDefaultServoMotors = 4;
inline constexpr float kDefaultVersion = 1.0f;

struct DescriptionResult {
    std::vector<BoardSpec> boards;  // in the order written
    std::string error;              // set when the description is bad
    bool ok() const { return error.empty(); }
};
DescriptionResult parseDescription(std::string_view text);

enum class DeviceAction : std::uint8_t { Attach, Detach, Error };
std::string_view actionName(DeviceAction action);

struct TimelineEvent {
    double seconds = 0.0;
    DeviceAction action = DeviceAction::Attach;
    std::int32_t serial = 0;
    friend bool operator==(const TimelineEvent&, const TimelineEvent&) = default;
};

struct TimelineResult {
    std::vector<TimelineEvent> events;  // sorted by time, stable
    std::string error;
    bool ok() const { return error.empty(); }
};
// `boards`: the description the serials must come from.
TimelineResult parseTimeline(std::string_view text, const std::vector<BoardSpec>& boards);

}  // namespace devices
