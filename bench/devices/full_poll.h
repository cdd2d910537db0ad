// One poll's device writes for the device benchmarks: every LED, output, display line and motor of
// the boards written once, then repeated LED writes up to `total`, as a table with more rows would
// make them.
#pragma once

#include "devices/device.h"

#include <string>
#include <vector>

namespace benchdevices {

struct PollBoards {
    std::vector<devices::Device*> leds, kits, lcds, textLeds, servos;
};

// `flip` 0 keeps every value; otherwise every value changes from the previous poll. Returns the
// number of writes made.
inline int writeFullPoll(const PollBoards& b, int flip, int total)
{
    static const std::string lines[2] = {"ALT 12000  SPD 350", "HDG 270  FUEL 6200"};
    int writes = 0;
    const int v = flip & 1;
    for (devices::Device* d : b.leds)
        for (int i = 0; i < 64; ++i, ++writes)
            d->setDiscreteLED(i, v ? 100 - i : i);
    for (devices::Device* d : b.kits)
        for (int i = 0; i < 16; ++i, ++writes)
            d->setOutputState(i, (i + v) % 2 == 0);
    for (devices::Device* d : b.lcds)
        for (int l = 0; l < 2; ++l, ++writes)
            d->setDisplayString(l, lines[(l + v) % 2]);
    for (devices::Device* d : b.textLeds)
        for (int l = 0; l < 4; ++l, ++writes)
            d->setDisplayString(l, std::string_view(lines[(l + v) % 2]).substr(0, 8));
    for (devices::Device* d : b.servos)
        for (int m = 0; m < d->numMotors().value_or(0); ++m, ++writes)
            d->setMotorPosition(m, v ? 100.0f : 50.0f + m);
    for (; writes < total && !b.leds.empty(); ++writes)
        b.leds[writes % b.leds.size()]->setDiscreteLED(writes % 64, v ? 100 - writes % 64 : writes % 64);
    return writes;
}

}  // namespace benchdevices
