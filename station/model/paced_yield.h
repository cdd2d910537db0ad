// The program's yield hook: lets pending events run, but not again within kYieldSpacing of the
// last time. A poll yields some forty times (after each pass, each gauge row, each display); on an
// idle event loop each costs about 2 us, which alone is most of a 1 ms poll's budget. Events still
// run at the poll's yields, at most kYieldSpacing late, and always once the poll returns to the
// event loop.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <functional>

namespace station {

inline constexpr std::chrono::microseconds kYieldSpacing{100};

class PacedYield {
public:
    using Clock = std::function<std::chrono::nanoseconds()>;
    explicit PacedYield(Clock now = steadyNow) : m_now(std::move(now)) {}

    void operator()()
    {
        const std::chrono::nanoseconds now = m_now();
        if (m_ran && now - m_last < kYieldSpacing)
            return;
        QCoreApplication::processEvents();
        m_ran = true;
        m_last = m_now();
    }

    static std::chrono::nanoseconds steadyNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

private:
    Clock m_now;
    bool m_ran = false;
    std::chrono::nanoseconds m_last{0};
};

}  // namespace station
