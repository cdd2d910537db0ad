#include "switches.h"

#include "station_model.h"

namespace station {

std::int16_t sendScanCodes(platform::KeyInjector& keys, const std::function<void()>& yield,
                           std::array<std::uint8_t, 4> codes)
{
    std::array<platform::KeyEvent, 4> presses{};
    std::array<platform::KeyEvent, 4> releases{};
    std::size_t n = 0;
    // Key 1 always counts; after it the first missing (0) key ends the list.
    while (n < codes.size() && (n == 0 || codes[n] != 0)) {
        presses[n] = {codes[n], false};
        releases[n] = {codes[n], true};
        ++n;
    }
    keys.inject(presses.data(), n);
    const int accepted = keys.inject(releases.data(), n);
    if (yield)
        yield();
    return static_cast<std::int16_t>(accepted);
}

Switches::Switches(StationModel& model, platform::KeyInjector& keys, QObject* parent)
    : QObject(parent), m_model(model), m_keys(keys)
{
    m_timer1.setInterval(kGearTestIntervalMs);
    connect(&m_timer1, &QTimer::timeout, this, &Switches::timerTick);
    model.setControlHandler(Control::CmdGearUp, [this](bool) { gearUp(); });
    model.setControlHandler(Control::CmdGearDown, [this](bool) { gearDown(); });
    model.setControlHandler(Control::ChkTimerEnabled, [this](bool ticked) { timerEnabled(ticked); });
}

void Switches::gearUp()
{
    sendScanCodes(m_keys, [this] { m_model.yield(); }, kGearUpKeys);
}

void Switches::gearDown()
{
    sendScanCodes(m_keys, [this] { m_model.yield(); }, kGearDownKeys);
}

void Switches::timerEnabled(bool ticked)
{
    if (ticked)
        m_timer1.start();
    else
        m_timer1.stop();
}

void Switches::timerTick()
{
    m_toggle = !m_toggle;
    m_model.beep();
    if (m_toggle)
        gearDown();
    else
        gearUp();
}

}  // namespace station
