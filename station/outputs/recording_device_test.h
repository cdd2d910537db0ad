// A board for the output tests: holds what was written, like a real board would show it, records
// every accepted and refused write in order, and refuses writes outside its range or while unplugged.
#pragma once

#include "devices/device.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace station::testing {

class RecordingDevice : public devices::Device {
public:
    struct Write {
        std::string op;
        int index;
        std::variant<std::int32_t, bool, std::string> value;
        bool ok;
        long sequence;  // across every RecordingDevice: tells the order of writes to several boards
    };

    RecordingDevice(std::string_view className, int count) : m_class(className), m_count(count) {}
    static RecordingDevice led64() { return {devices::kClassLed, 64}; }
    static RecordingDevice interfaceKit() { return {devices::kClassInterfaceKit, 16}; }
    static RecordingDevice textLcd() { return {devices::kClassTextLcd, 2}; }
    static RecordingDevice textLed() { return {devices::kClassTextLed, 4}; }

    std::string_view className() const override { return m_class; }
    std::int32_t serialNumber() const override { return 1; }
    float version() const override { return 1; }
    std::optional<int> ledCount() const override { return count(devices::kClassLed); }
    std::optional<int> numOutputs() const override { return count(devices::kClassInterfaceKit); }
    std::optional<int> numMotors() const override { return std::nullopt; }

    bool setDiscreteLED(int led, std::int32_t brightness) override
    {
        const bool ok = plugged && is(devices::kClassLed) && inRange(led) && brightness >= 0 && brightness <= 100;
        if (ok)
            leds[led] = brightness;
        return record("DiscreteLED", led, brightness, ok);
    }
    bool setOutputState(int output, bool on) override
    {
        const bool ok = plugged && is(devices::kClassInterfaceKit) && inRange(output);
        if (ok)
            outputs[output] = on;
        return record("OutputState", output, on, ok);
    }
    bool setDisplayString(int line, std::string_view text) override
    {
        const bool ok = plugged && (is(devices::kClassTextLcd) || is(devices::kClassTextLed)) && inRange(line);
        if (ok)
            lines[line] = std::string(text);
        return record("DisplayString", line, std::string(text), ok);
    }
    bool setBrightness(std::int32_t value) override
    {
        const bool ok = plugged && (is(devices::kClassTextLcd) || is(devices::kClassTextLed)) && value >= 0 && value <= 255;
        if (ok)
            brightness = value;
        return record("Brightness", -1, value, ok);
    }
    bool setBacklight(bool) override { return false; }
    bool setCursorOn(bool) override { return false; }
    bool setMotorPosition(int, float) override { return false; }

    bool plugged = true;
    std::map<int, std::int32_t> leds;
    std::map<int, bool> outputs;
    std::map<int, std::string> lines;
    std::optional<std::int32_t> brightness;
    std::vector<Write> writes;

    long firstSequence() const { return writes.empty() ? -1 : writes.front().sequence; }
    long lastSequence() const { return writes.empty() ? -1 : writes.back().sequence; }

    int refused() const
    {
        int n = 0;
        for (const Write& w : writes)
            n += !w.ok;
        return n;
    }

private:
    bool is(std::string_view cls) const { return m_class == cls; }
    std::optional<int> count(std::string_view cls) const
    {
        if (!is(cls) || !plugged)
            return std::nullopt;
        return m_count;
    }
    bool inRange(int index) const { return index >= 0 && index < m_count; }
    template <typename V>
    bool record(const char* op, int index, V value, bool ok)
    {
        writes.push_back({op, index, std::move(value), ok, s_clock++});
        return ok;
    }

    static inline long s_clock = 0;
    std::string m_class;
    int m_count;
};

}  // namespace station::testing
