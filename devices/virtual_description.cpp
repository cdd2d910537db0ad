#include "devices/virtual_description.h"

#include "common/error_text.h"
#include "common/decimal_number.h"
#include "common/whole_number.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <system_error>

namespace devices {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The items between commas. An empty text has none; an empty item between commas is kept, so it
// can be reported.
std::vector<std::string_view> splitItems(std::string_view text)
{
    std::vector<std::string_view> items;
    if (trim(text).empty())
        return items;
    for (;;) {
        const std::size_t comma = text.find(',');
        items.push_back(trim(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

std::optional<std::int32_t> serialNumber(std::string_view text)
{
    const auto serial = common::parseWholeNumber<std::int64_t>(text);
    if (!serial || *serial < 0 || *serial > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*serial);
}

using common::quoted;

std::string itemError(std::string_view what, std::string_view item, std::string_view reason)
{
    return std::string("bad ") + std::string(what) + " " + quoted(item) + ": " + std::string(reason);
}

constexpr std::string_view kClassList =
    "PhidgetLED, PhidgetInterfaceKit, PhidgetTextLCD, PhidgetTextLED or PhidgetServo";

}  // namespace

DescriptionResult parseDescription(std::string_view text)
{
    DescriptionResult result;
    const auto fail = [&](std::string_view item, const std::string& reason) {
        result.boards.clear();
        result.error = itemError("device", item, reason);
        return result;
    };
    for (const std::string_view item : splitItems(text)) {
        if (item.empty())
            return fail(item, "empty item (two commas, or one at an end)");
        const std::size_t at = item.find('@');
        if (at == std::string_view::npos)
            return fail(item, "no @SERIAL");
        std::string_view head = item.substr(0, at);
        std::string_view tail = item.substr(at + 1);

        BoardSpec board;
        std::optional<std::string_view> motorText;
        if (const std::size_t colon = head.find(':'); colon != std::string_view::npos) {
            motorText = head.substr(colon + 1);
            head = head.substr(0, colon);
        }
        const auto kind = kindOfClass(head);
        if (!kind)
            return fail(item, "unknown class " + quoted(head) + " (use " + std::string(kClassList) + ")");
        board.className = std::string(head);
        if (motorText) {
            if (*kind != BoardKind::Servo)
                return fail(item, "a motor count is for PhidgetServo only");
            const auto motors = common::parseWholeNumber<int>(*motorText);
            if (!motors || *motors < 0 || *motors > kMaxMotors)
                return fail(item, "motor count " + quoted(*motorText) + " is not a whole number from 0 to " +
                                      std::to_string(kMaxMotors));
            board.motors = *motors;
        } else if (*kind == BoardKind::Servo) {
            board.motors = kDefaultServoMotors;
        }

        std::string_view serialText = tail;
        if (const std::size_t slash = tail.find('/'); slash != std::string_view::npos) {
            serialText = tail.substr(0, slash);
            const std::string_view versionText = tail.substr(slash + 1);
            const auto version = common::parseDecimalNumber<float>(versionText);
            if (!version)
                return fail(item, "version " + quoted(versionText) + " is not a decimal number");
            board.version = *version;
        } else {
            board.version = kDefaultVersion;
        }
        const auto serial = serialNumber(serialText);
        if (!serial)
            return fail(item, "serial " + quoted(serialText) + " is not a whole number from 0 to 2147483647");
        board.serial = *serial;
        const bool taken = std::any_of(result.boards.begin(), result.boards.end(),
                                       [&](const BoardSpec& b) { return b.serial == board.serial; });
        if (taken)
            return fail(item, "serial " + std::to_string(board.serial) + " is already used by another device");
        result.boards.push_back(std::move(board));
    }
    return result;
}

std::string_view actionName(DeviceAction action)
{
    switch (action) {
    case DeviceAction::Attach:
        return "attach";
    case DeviceAction::Detach:
        return "detach";
    case DeviceAction::Error:
        return "error";
    }
    return "attach";
}

TimelineResult parseTimeline(std::string_view text, const std::vector<BoardSpec>& boards)
{
    TimelineResult result;
    const auto fail = [&](std::string_view item, const std::string& reason) {
        result.events.clear();
        result.error = itemError("device event", item, reason);
        return result;
    };
    for (const std::string_view item : splitItems(text)) {
        if (item.empty())
            return fail(item, "empty item (two commas, or one at an end)");
        const std::size_t first = item.find(':');
        const std::size_t second = first == std::string_view::npos ? first : item.find(':', first + 1);
        if (second == std::string_view::npos)
            return fail(item, "not SECONDS:ACTION:SERIAL");
        const std::string_view timeText = item.substr(0, first);
        const std::string_view actionText = item.substr(first + 1, second - first - 1);
        const std::string_view serialText = item.substr(second + 1);

        TimelineEvent event;
        const auto seconds = common::parseDecimalNumber<double>(timeText);
        if (!seconds || *seconds < 0.0)
            return fail(item, "time " + quoted(timeText) + " is not a number of seconds (0 or more)");
        event.seconds = *seconds;
        if (actionText == "attach")
            event.action = DeviceAction::Attach;
        else if (actionText == "detach")
            event.action = DeviceAction::Detach;
        else if (actionText == "error")
            event.action = DeviceAction::Error;
        else
            return fail(item, "unknown action " + quoted(actionText) + " (use attach, detach or error)");
        const auto serial = serialNumber(serialText);
        if (!serial)
            return fail(item, "serial " + quoted(serialText) + " is not a whole number from 0 to 2147483647");
        const bool known = std::any_of(boards.begin(), boards.end(),
                                       [&](const BoardSpec& b) { return b.serial == *serial; });
        if (!known)
            return fail(item, "no device with serial " + std::to_string(*serial) + " is described");
        event.serial = *serial;
        result.events.push_back(event);
    }
    std::stable_sort(result.events.begin(), result.events.end(),
                     [](const TimelineEvent& a, const TimelineEvent& b) { return a.seconds < b.seconds; });
    return result;
}

}  // namespace devices
