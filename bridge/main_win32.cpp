// f4bridge.exe: runs inside the simulator's Wine prefix and brings its shared-memory area to the
// Linux side, where tarvex reads it as its own area.
#include "bridge/copy_loop.h"
#include "bridge/options.h"
#include "platform/shared_memory_win32.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

HANDLE g_stop = nullptr;  // set by the console's Ctrl-C or close; the loop waits on it

BOOL WINAPI onConsoleEvent(DWORD)
{
    SetEvent(g_stop);
    return TRUE;
}

void say(FILE* to, const std::string& text)
{
    std::fprintf(to, "f4bridge: %s\n", text.c_str());
    std::fflush(to);
}

// Ticks on a fixed schedule (a slow tick does not shift the later ones) until the stop event is set.
int run(const bridge::Options& options, platform::FrameTarget& target)
{
    platform::Win32AreaSource source;
    bridge::CopyLoop loop(source, target,
                          {options.source, options.target, options.model, options.interval});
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
        tick = due > tick ? due : tick + 1;
        double wait = static_cast<double>(tick * options.interval) - elapsed;
        if (wait < 0) wait = 0;
        if (WaitForSingleObject(g_stop, static_cast<DWORD>(wait + 0.5)) == WAIT_OBJECT_0) break;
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
    g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!g_stop) {
        say(stderr, "cannot create the stop event: " + platform::win32ErrorText(GetLastError()));
        return 1;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    // Windows wakes waiting threads every 15.6 ms unless asked for finer timers.
    const bool fineTimer = options.interval < 16 && timeBeginPeriod(1) == TIMERR_NOERROR;
    const int status = run(options, *target);
    if (fineTimer) timeEndPeriod(1);
    target.reset();
    CloseHandle(g_stop);
    return status;
}
