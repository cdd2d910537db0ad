#include "console_timer_win32.h"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {

// Set by the console handler. The loop sleeps rather than waiting on an event: under Wine a wait
// is a round trip to the wine server, a sleep is not.
std::atomic<bool> g_stop{false};
HANDLE g_done = nullptr;  // set when the caller's work after the interrupt is done

BOOL WINAPI onConsoleEvent(DWORD type)
{
    g_stop = true;
    // After a close, log-off or shut-down event the process ends when this returns: let the
    // caller finish first.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && g_done) WaitForSingleObject(g_done, 2000);
    return TRUE;
}

// Sleeps `ms` in short steps, so that Ctrl-C never waits for a long interval; false once stopped.
bool sleepFor(double ms)
{
    constexpr double kStep = 50;
    while (ms > 0 && !g_stop) {
        const double step = ms < kStep ? ms : kStep;
        Sleep(static_cast<DWORD>(step + 0.5));
        ms -= step;
    }
    return !g_stop;
}

}  // namespace

void watchConsoleInterrupts()
{
    if (!g_done) g_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool consoleInterrupted() { return g_stop; }

void runTicksUntilInterrupted(int intervalMs, const std::function<int()>& tick)
{
    watchConsoleInterrupts();
    // Windows wakes sleeping threads every 15.6 ms unless asked for finer timers.
    const bool fineTimer = intervalMs < 16 && timeBeginPeriod(1) == TIMERR_NOERROR;

    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const double countsPerMs = static_cast<double>(frequency.QuadPart) / 1000.0;
    long long slot = 0;
    while (!g_stop) {
        const int wanted = tick();
        QueryPerformanceCounter(&now);
        const double elapsed = static_cast<double>(now.QuadPart - start.QuadPart) / countsPerMs;
        const long long due = static_cast<long long>(elapsed / intervalMs) + 1;
        const long long next = slot + (wanted < 1 ? 1 : wanted);
        slot = due > next ? due : next;
        if (!sleepFor(static_cast<double>(slot * intervalMs) - elapsed)) break;
    }
    if (fineTimer) timeEndPeriod(1);
}

void interruptedWorkDone()
{
    if (g_done) SetEvent(g_done);
}

}  // namespace platform
