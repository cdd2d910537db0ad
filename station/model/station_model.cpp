#include "station_model.h"

#include <cstdio>
#include <algorithm>
#include <string>

namespace station {

StationModel::StationModel(Hooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks))
{
    // Both timers run from the moment the window exists; they find nothing to do until start-up
    // and the activity check have given them work.
    m_tmrBrisko.setInterval(m_state.window.pollInterval);
    m_tmrTarvex.setInterval(1000);
    // Qt's default coarse timers may fire up to 5% late, which makes a 250 ms poll a 261 ms one.
    m_tmrBrisko.setTimerType(Qt::PreciseTimer);
    m_tmrTarvex.setTimerType(Qt::PreciseTimer);
    m_shutdownSteps.set(ShutdownStep::StopTimers, [this] {
        m_tmrBrisko.stop();
        m_tmrTarvex.stop();
    });
}

StationModel::~StationModel() = default;

void StationModel::yield()
{
    if (m_hooks.yield)
        m_hooks.yield();
}

void StationModel::beep()
{
    if (m_hooks.beep)
        m_hooks.beep();
}

void StationModel::showMessage(std::string_view title, std::string_view text)
{
    if (m_hooks.messages)
        m_hooks.messages->showMessage(title, text);
}

void StationModel::sayNotice(std::string_view text)
{
    std::fprintf(stderr, "mondrel: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    m_state.window.notice = std::string(text);
    notifyWindowChanged();
}

void StationModel::setControlHandler(Control control, ControlHandler handler)
{
    m_handlers[static_cast<std::size_t>(control)] = std::move(handler);
}

void StationModel::click(Control control, bool checked)
{
    if (m_ending)
        return;
    switch (control) {
    case Control::ChkNoScreenUpdate: m_state.window.checks[0] = checked; break;
    case Control::ChkAllLampsOn: m_state.window.checks[1] = checked; break;
    case Control::ChkUpdateEpicAnyway: m_state.window.checks[2] = checked; break;
    default: break;
    }
    // Copied: the handler may replace itself.
    if (ControlHandler handler = m_handlers[static_cast<std::size_t>(control)])
        handler(checked);
}

void StationModel::setBrightness(int value)
{
    m_state.window.brightness = std::clamp(value, kBrightnessSlider.min, kBrightnessSlider.max);
    notifyWindowChanged();
}

void StationModel::setPollInterval(int ms)
{
    const int value = std::clamp(ms, kPollSlider.min, kPollSlider.max);
    m_state.window.pollInterval = value;
    m_tmrBrisko.setInterval(value);
    m_state.window.timerValue = std::to_string(value);
    notifyWindowChanged();
}

void StationModel::shutDownStation(int status)
{
    if (m_ending)
        return;
    m_ending = true;
    m_shutdownSteps.run();
    if (m_hooks.end)
        m_hooks.end(m_failureStatus != 0 ? m_failureStatus : status);
}

void StationModel::endProcess(int status)
{
    if (m_ending)
        return;
    m_ending = true;
    if (m_hooks.end)
        m_hooks.end(m_failureStatus != 0 ? m_failureStatus : status);
}

}  // namespace station
