// f4bridge.exe: runs inside the simulator's Wine prefix and brings its shared-memory area to the
// Linux side, where tarvex reads it as its own area.
#include "bridge/copy_loop.h"
#include "bridge/options.h"
#include "platform/shared_memory_win32.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Set by the console's Ctrl-C or close. The loop sleeps rather than waiting on an event: under Wine
// a wait is a round trip to the wine server, a sleep is not.
std::atomic<bool> g_stop{false};
HANDLE g_done = nullptr;  // set when the loop has ended and the target is closed

BOOL WINAPI onConsoleEvent(DWORD type)
{
    g_stop = true;
    // After a close, log-off or shut-down event the process ends when this returns: let the loop
    // finish first.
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

void say(FILE* to, const std::string& text)
{
    std::fprintf(to, "f4bridge: %s\n", text.c_str());
    std::fflush(to);
}

// Ticks on a fixed schedule (a slow tick does not shift the later ones) until stopped.
int run(const bridge::Options& options, platform::FrameTarget& target)
{
    platform::Win32AreaSource source;
    bridge::CopyLoop loop(source, target,
                          {options.source, options.target, options.model, options.interval,
                           bridge::presenceEveryFor(options.interval)});
    say(stdout, loop.waitingMessage());

    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const double ticksPerMs = static_cast<double>(frequency.QuadPart) / 1000.0;
    long long tick = 0;
    for (;;) {
        for (const auto& m : loop.tick().messages) say(m.problem ? stderr : stdout, m.text);
        QueryPerformanceCounter(&now);
        const double elapsed = static_cast<double>(now.QuadPart - start.QuadPart) / ticksPerMs;
        const long long due = static_cast<long long>(elapsed / options.interval) + 1;
        const long long next = tick + loop.ticksToNext();
        tick = due > next ? due : next;
        if (!sleepFor(static_cast<double>(tick * options.interval) - elapsed)) break;
    }
    say(stdout, "stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const bridge::ParsedCommandLine parsed = bridge::parseCommandLine(args);
    if (!parsed.error.empty()) {
        say(stderr, parsed.error);
        return 2;
    }
    const bridge::Options& options = parsed.options;
    if (options.help) {
        std::fputs(bridge::usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("f4bridge " F4BRIDGE_VERSION);
        return 0;
    }

    platform::AreaError error;
    std::unique_ptr<platform::FrameTarget> target = platform::openWin32FrameFile(options.target, error);
    if (!target) {
        say(stderr, error.description);
        return 2;
    }
    g_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    // Windows wakes waiting threads every 15.6 ms unless asked for finer timers.
    const bool fineTimer = options.interval < 16 && timeBeginPeriod(1) == TIMERR_NOERROR;
    const int status = run(options, *target);
    if (fineTimer) timeEndPeriod(1);
    target.reset();
    if (g_done) SetEvent(g_done);
    return status;
}
