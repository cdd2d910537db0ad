// Ordered lists of steps that other pieces of the station fill in: the poll's output steps and the
// shutdown routine. The order lives here, once; each output installs its own entry. An empty entry
// is simply skipped, so the order can be tested before every output exists.
#pragma once

#include "station_state.h"

#include <array>
#include <cstddef>
#include <functional>

namespace station {

template <typename Id, std::size_t N>
class StepTable {
public:
    using Step = std::function<void()>;

    void set(Id id, Step step) { m_steps[index(id)] = std::move(step); }
    // Runs `step` after whatever the entry already does: for entries two pieces share.
    void append(Id id, Step step)
    {
        Step& entry = m_steps[index(id)];
        if (!entry) {
            entry = std::move(step);
            return;
        }
        entry = [first = std::move(entry), then = std::move(step)] {
            first();
            then();
        };
    }
    bool has(Id id) const { return static_cast<bool>(m_steps[index(id)]); }
    void runOne(Id id) const
    {
        if (const Step& step = m_steps[index(id)])
            step();
    }
    static constexpr std::size_t size() { return N; }

protected:
    static constexpr std::size_t index(Id id) { return static_cast<std::size_t>(id) - 1; }
    std::array<Step, N> m_steps{};
};

// The poll's outputs, numbered as the poll runs them.
enum class OutputStep : int {
    TextLedValues = 1,  // BuildTextLedValues for maPTLED_1, then maPTLED_2
    TextLcdValues,      // BuildTextLcdValues for maPTLCD_1, then maPTLCD_2
    GaugeValues,        // ComputeGaugeValues
    Yield,              // let pending events run once (the step table supplies it)
    Lamps,              // UpdateLamps: kLampPasses
    TextLed,            // WriteTextLed: kTextLedPasses
    TextLcd,            // WriteTextLcd: kTextLcdPasses
    DedPfl,             // ShowDedLines, then ShowPflLines
    GaugeServos,        // DriveGaugeServos
    Epic,               // UpdateEpicGauges, only while mbEpicOpen or mbUpdateEpicAnyway
    GSuit,              // DriveGSuitServo
};
// The last step names the count: steps are numbered from 1 without gaps.
inline constexpr std::size_t kOutputStepCount = static_cast<std::size_t>(OutputStep::GSuit);
static_assert(kOutputStepCount == 11, "the poll runs eleven output steps");

class OutputSteps : public StepTable<OutputStep, kOutputStepCount> {
public:
    // Runs steps 1 to 11 in order. The yield step calls `yield`; the EPIC step runs only while the
    // card is open or values are to be shown without it, judged when its turn comes (an earlier
    // step's yield may have changed the flags).
    void run(const StationFlags& flags, const std::function<void()>& yield) const
    {
        for (std::size_t i = 1; i <= N; ++i) {
            const auto id = static_cast<OutputStep>(i);
            if (id == OutputStep::Yield) {
                if (has(id))
                    runOne(id);
                else if (yield)
                    yield();
                continue;
            }
            if (id == OutputStep::Epic && !flags.epicOpen && !flags.updateEpicAnyway)
                continue;
            runOne(id);
        }
    }

private:
    static constexpr std::size_t N = kOutputStepCount;
};

// ShutDownStation, in order; every step skips its own failure, then the process ends.
enum class ShutdownStep : int {
    DeviceLog = 1,   // the device log marks the start of the shutdown first
    StopTimers,      // tmrBrisko and tmrTarvex
    LampsOff,        // SetAllLamps with on false, set brightness true
    ReleaseDevices,  // the twelve board slots
    CloseEpic,       // CloseEpicCard, only while mbEpicOpen
    CloseSockets,    // CloseSockets
    ReleaseObject,   // moFlightData
};
inline constexpr std::size_t kShutdownStepCount = static_cast<std::size_t>(ShutdownStep::ReleaseObject);
static_assert(kShutdownStepCount == 7, "the shutdown routine has seven steps");

class ShutdownSteps : public StepTable<ShutdownStep, kShutdownStepCount> {
public:
    void run() const
    {
        for (std::size_t i = 1; i <= kShutdownStepCount; ++i)
            runOne(static_cast<ShutdownStep>(i));
    }
};

}  // namespace station
