#include "console_loop.h"

#include <algorithm>
#include <cmath>

namespace server::console {

void ConsoleLoop::setTimerInterval(int ms)
{
    m_interval = std::max(ms, 1);
    if (m_running) startTimer();
}

void ConsoleLoop::startTimer()
{
    m_running = true;
    m_next = m_clock() + m_interval;
}

void ConsoleLoop::after(int ms, std::function<void()> callback)
{
    m_oneShots.push_back({m_clock() + std::max(ms, 0), std::move(callback)});
}

void ConsoleLoop::fillHooks(ServerHooks& hooks)
{
    hooks.setTimerInterval = [this](int ms) { setTimerInterval(ms); };
    hooks.startTimer = [this] { startTimer(); };
    hooks.stopTimer = [this] { stopTimer(); };
    hooks.oneShot = [this](int ms, std::function<void()> callback) { after(ms, std::move(callback)); };
}

bool ConsoleLoop::runDueOneShots(double now)
{
    bool ran = false;
    // A callback may add one-shots: take the due ones out first.
    std::vector<OneShot> due;
    for (auto it = m_oneShots.begin(); it != m_oneShots.end();) {
        if (it->due <= now) {
            due.push_back(std::move(*it));
            it = m_oneShots.erase(it);
        } else {
            ++it;
        }
    }
    for (OneShot& o : due) {
        o.callback();
        ran = true;
    }
    return ran;
}

void ConsoleLoop::run(const std::function<void()>& tick, const Wait& wait, const std::function<void()>& service,
                      const std::function<bool()>& stop)
{
    while (!stop()) {
        double now = m_clock();
        if (m_running && now >= m_next) {
            tick();
            if (stop()) break;
            now = m_clock();
            // The next slot after now: the ones a slow tick covered are skipped, the later ones keep
            // their places. (A tick that set a new interval has moved the slot already.)
            if (m_next <= now) m_next += (std::floor((now - m_next) / m_interval) + 1) * m_interval;
        }
        if (runDueOneShots(now)) {
            if (stop()) break;
            now = m_clock();
        }
        double until = kMaxWaitMs;
        if (m_running) until = std::min(until, m_next - now);
        for (const OneShot& o : m_oneShots) until = std::min(until, o.due - now);
        if (wait(static_cast<int>(std::ceil(std::max(until, 0.0))))) service();
    }
}

}  // namespace server::console
