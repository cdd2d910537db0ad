// A servo board for the output tests: records every MotorPosition write, refused or not, and
// refuses what a real board refuses (a motor it lacks, a position outside -23 to 233).
#pragma once

#include "devices/device.h"

#include <string>
#include <vector>

namespace station::testing {

class FakeServo : public devices::Device {
public:
    // `ok` is the same answer the caller got from setMotorPosition, so a test can tell a refused
    // write from one that was never tried.
    struct Write {
        int motor;
        float position;
        bool ok;
    };

    explicit FakeServo(int motors, std::int32_t serial = 401) : m_motors(motors), m_serial(serial) {}

    std::vector<Write> writes;

    std::string_view className() const override { return devices::kClassServo; }
    std::int32_t serialNumber() const override { return m_serial; }
    float version() const override { return 1; }
    std::optional<int> ledCount() const override { return std::nullopt; }
    std::optional<int> numOutputs() const override { return std::nullopt; }
    std::optional<int> numMotors() const override { return m_motors; }
    // The setters that have nothing to do with motors refuse and are not recorded in `writes`.
    bool setDiscreteLED(int, std::int32_t) override { return false; }
    bool setOutputState(int, bool) override { return false; }
    bool setDisplayString(int, std::string_view) override { return false; }
    bool setBrightness(std::int32_t) override { return false; }
    bool setBacklight(bool) override { return false; }
    bool setCursorOn(bool) override { return false; }
    bool setMotorPosition(int motor, float position) override
    {
        // Both limits are accepted: 233 passes, 233.5 does not. A position that is not a number
        // fails the comparisons and is refused too.
        const bool ok = motor >= 0 && motor < m_motors && position >= -23 && position <= 233;
        writes.push_back({motor, position, ok});
        return ok;
    }

    // Must keep the same limits as setMotorPosition, because sendPosition adds the range to its
    // message only for a position outside it: 240 gives "240: outside -23..233" and the
    // calibration hint. For a motor the board lacks there is no range, so the message is the
    // position alone.
    std::optional<PositionRange> motorPositionRange(int motor) const override
    {
        if (motor < 0 || motor >= m_motors)
            return std::nullopt;
        return PositionRange{-23, 233};
    }

private:
    int m_motors;
    std::int32_t m_serial;
};

}  // namespace station::testing
