// The "Switches" tab: chords sent to the simulator by scan code, and the gear test that alternates
// them. The keys go through a platform::KeyInjector (XTest in the program, recording in tests).
#pragma once

#include "platform/key_injection.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>

namespace station {

class StationModel;

// SendScanCodes: presses the keys in order in one call, then releases them in the same order in a
// second, then lets pending events run once. Only key 1 is required; the first key that is 0 ends
// the list. Returns how many releases the system accepted.
std::int16_t sendScanCodes(platform::KeyInjector& keys, const std::function<void()>& yield,
                           std::array<std::uint8_t, 4> codes);

inline constexpr std::array<std::uint8_t, 4> kGearUpKeys{0x38, 0x2A, 0x9D, 0x30};
inline constexpr std::array<std::uint8_t, 4> kGearDownKeys{0x24, 0, 0, 0};
inline constexpr int kGearTestIntervalMs = 5000;

class Switches : public QObject {
    Q_OBJECT
public:
    // Installs the handlers of "Gear Up", "Gear Down" and "Timer Enabled" on the model.
    Switches(StationModel& model, platform::KeyInjector& keys, QObject* parent = nullptr);

    void gearUp();    // Command1_Click
    void gearDown();  // Command2_Click
    void timerEnabled(bool ticked);  // Check1_Click
    void timerTick();  // Timer1_Timer: one step of the gear test

    QTimer& timer() { return m_timer1; }
    bool toggle() const { return m_toggle; }

private:
    StationModel& m_model;
    platform::KeyInjector& m_keys;
    QTimer m_timer1;
    bool m_toggle = false;
};

}  // namespace station
