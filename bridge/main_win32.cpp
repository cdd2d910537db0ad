// f4bridge.exe: runs inside the simulator's Wine prefix and brings its shared-memory area to the
// Linux side, where tarvex reads it as its own area.
#include "bridge/copy_loop.h"
#include "bridge/options.h"
#include "platform/console_timer_win32.h"
#include "platform/shared_memory_win32.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

void say(FILE* to, const std::string& text)
{
    std::fprintf(to, "f4bridge: %s\n", text.c_str());
    std::fflush(to);
}

int run(const bridge::Options& options, platform::FrameTarget& target)
{
    platform::Win32AreaSource source;
    bridge::CopyLoop loop(source, target,
                          {options.source, options.target, options.model, options.interval,
                           bridge::presenceEveryFor(options.interval)});
    say(stdout, loop.waitingMessage());
    platform::runTicksUntilInterrupted(options.interval, [&] {
        for (const auto& m : loop.tick().messages) say(m.problem ? stderr : stdout, m.text);
        return loop.ticksToNext();
    });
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
    const int status = run(options, *target);
    target.reset();  // closed (and removed when it never got a frame) before a console close ends us
    platform::interruptedWorkDone();
    return status;
}
