// f4bridge under Wine: how long a change in the Windows mapping takes to reach the Linux area, and
// what the bridge costs in CPU at its default interval. The baseline is the same change written by
// the Windows writer straight into a Linux file (no bridge, no timer) in the same run.
//
// bridge_bench [--interval MS] [--samples N] [--seconds S]   (defaults 10, 200, 10)
// Needs wine and the Windows programs beside this one (the build makes them when mingw-w64 is
// present); the Wine prefix is $WINEPREFIX, or the build's own (bin/../wine/prefix, booted if new).
#include "bench/bridge/bench_options.h"
#include "bridge/testing/test_frames.h"
#include "flightdata/memory_model.h"
#include "platform/shared_memory.h"
#include "testing/paths.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The areas this run makes, removed however the run ends.
std::vector<std::string> g_areas;

void removeAreas()
{
    for (const std::string& area : g_areas) platform::removePosixArea(area);
}

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "bridge_bench: %s\n", what.c_str());
    removeAreas();
    std::exit(1);
}

// A child process with its stdin and stdout on pipes.
class Child {
public:
    explicit Child(std::vector<std::string> argv)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) die("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            std::perror("exec");
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Child()
    {
        ::close(m_in);
        ::close(m_out);
        if (m_pid > 0) {
            ::kill(m_pid, SIGINT);
            int status = 0;
            for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                ::kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
    }
    std::string line()
    {
        std::string s;
        char c;
        while (::read(m_out, &c, 1) == 1 && c != '\n')
            if (c != '\r') s += c;
        return s;
    }
    void send(const std::string& command)
    {
        const std::string s = command + "\n";
        if (::write(m_in, s.data(), s.size()) != ssize_t(s.size())) die("write to child");
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
};

// CPU seconds a process has run, all its threads, from the scheduler's nanosecond count (the
// user and system times in /proc/PID/stat come in 10 ms ticks, too coarse for a fraction of 1%).
double cpuSeconds(pid_t pid)
{
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(tasks + "/" + e->d_name + "/schedstat");
        unsigned long long ns = 0;
        if (f >> ns) total += double(ns) / 1e9;
    }
    closedir(dir);
    return total;
}

// The prefix's wine server: its working directory is server-DEV-INODE of the prefix, in a folder of
// Wine's own under /tmp.
pid_t wineServerOf(const std::string& prefix)
{
    struct stat st {};
    if (stat(prefix.c_str(), &st) != 0) return -1;
    char dir[256];
    std::snprintf(dir, sizeof dir, "/server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    pid_t found = -1;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        char link[64], target[512];
        std::snprintf(link, sizeof link, "/proc/%d/cwd", pid);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (std::string_view(target).ends_with(dir)) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

struct Stats {
    double median = 0, p90 = 0, max = 0;
};

Stats stats(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back()};
}

// Sends `command` (which makes frame n appear in `view`) after a random part of one interval, and
// times until the frame's LightBits are visible.
double onceMs(Child& writer, const platform::AreaView& view, const std::string& command, std::uint32_t n,
              std::mt19937& random, int intervalMs)
{
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, intervalMs * 1000)(random)));
    const std::size_t at = *fd::fieldOffset(fd::MemoryModel::OF, fd::FieldId::LightBits);
    const std::int32_t want = bridge::testing::testLightBits(fd::MemoryModel::OF, n);
    const auto t0 = Clock::now();
    writer.send(command);
    for (;;) {
        std::int32_t v;
        std::memcpy(&v, view.bytes().data() + at, sizeof v);
        if (v == want) break;
        if (Clock::now() - t0 > std::chrono::seconds(5)) die("frame " + std::to_string(n) + " never arrived");
    }
    const auto t1 = Clock::now();
    if (writer.line() != "wrote " + std::to_string(n)) die("writer did not answer");
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

std::unique_ptr<platform::AreaView> awaitArea(const std::string& name)
{
    platform::PosixAreaSource source;
    for (int i = 0; i < 1000; ++i) {
        platform::AreaError error;
        auto view = source.open(name, error);
        if (view && view->bytes().size() >= fd::kMaxAreaSize) return view;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    die("area " + name + " never appeared");
}

}  // namespace

int main(int argc, char** argv)
{
    const bridgebench::Options options = bridgebench::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.exitCode) {
        if (!options.error.empty()) std::fprintf(stderr, "bridge_bench: %s\n", options.error.c_str());
        std::fputs(bridgebench::kUsage, *options.exitCode == 0 ? stdout : stderr);
        return *options.exitCode;
    }
    const int interval = options.interval, samples = options.samples;
    const double seconds = options.seconds;

    const std::string bin = suitetest::binDir();
    const std::string bridgeExe = suitetest::programPath("f4bridge.exe");
    const std::string writerExe = suitetest::programPath("f4bridge-test-writer.exe");
    if (access(bridgeExe.c_str(), R_OK) != 0 || access(writerExe.c_str(), R_OK) != 0)
        die("no " + bridgeExe + " (the build makes it when mingw-w64 is installed)");
    if (!std::getenv("WINEPREFIX")) setenv("WINEPREFIX", (bin + "/../wine/prefix").c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    const std::string prefix = std::getenv("WINEPREFIX");
    if (access((prefix + "/system.reg").c_str(), F_OK) != 0) {
        std::printf("booting the Wine prefix %s\n", prefix.c_str());
        std::filesystem::create_directories(prefix);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        if (std::system("wineboot -i >/dev/null 2>&1") != 0) die("wineboot failed");
        unsetenv("WINEDLLOVERRIDES");
    }

    const std::string name = "BridgeBench_" + std::to_string(getpid());
    const std::string direct = name + "_direct";
    g_areas = {name, direct, name + "_cpu", name + "_cpu2"};
    const std::string size = std::to_string(fd::kMaxAreaSize);
    std::mt19937 random(1);

    Child writer({"wine", writerExe, name, size});
    if (writer.line() != "created") die("the writer did not start");
    std::vector<double> viaBridge, baseline, answers;
    {
    Child bridge({"wine", bridgeExe, "--source", name, "--target", "/dev/shm/" + name, "--model", "OF", "--interval",
                  std::to_string(interval)});
    if (bridge.line().find("waiting for") == std::string::npos) die("the bridge did not start");
    if (bridge.line().find("attached to") == std::string::npos) die("the bridge did not attach");
    auto bridged = awaitArea(name);

    writer.send("file Z:\\dev\\shm\\" + direct + " OF 0");
    if (writer.line() != "wrote 0") die("the writer cannot write the direct file");
    auto straight = awaitArea(direct);

    for (int i = 0; i < samples; ++i) {
        const auto k = std::uint32_t(3 * i + 1);
        viaBridge.push_back(onceMs(writer, *bridged, "frame OF " + std::to_string(k), k, random, interval));
        {
            // The writer's own share: from the command to its answer, the frame written.
            const auto t0 = Clock::now();
            writer.send("frame OF " + std::to_string(k + 2));
            writer.line();
            answers.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        baseline.push_back(onceMs(writer, *straight, "file Z:\\dev\\shm\\" + direct + " OF " + std::to_string(k + 1),
                                  k + 1, random, interval));
    }
    }  // the bridge ends here, before the CPU is measured
    const Stats b = stats(viaBridge), d = stats(baseline), a = stats(answers);
    const double target = interval + 1.0;
    std::printf("copy latency, source -> Linux area, %d samples at --interval %d:\n", samples, interval);
    std::printf("  through f4bridge : median %.2f ms  p90 %.2f ms  max %.2f ms\n", b.median, b.p90, b.max);
    std::printf("  baseline (direct): median %.2f ms  p90 %.2f ms  max %.2f ms\n", d.median, d.p90, d.max);
    std::printf("  writer's answer  : median %.2f ms  p90 %.2f ms  max %.2f ms\n", a.median, a.p90, a.max);
    {
        std::vector<double> sorted = viaBridge;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  through f4bridge, deciles:");
        for (int i = 1; i < 10; ++i) std::printf(" %.1f", sorted[sorted.size() * i / 10]);
        std::printf(" ms\n");
    }
    std::printf("  median against the target of one interval + 1 ms (%.0f ms): %.2f (at most 1 meets it)\n", target,
                b.median / target);

    // CPU at the default interval: attached to a source that changes at 60 Hz (a flying simulator),
    // attached to one that does not (paused), and waiting for one.
    const pid_t server = wineServerOf(prefix);
    struct Phase {
        const char* what;
        double bridge = 0, server = 0;
    };
    const auto measure = [&](Phase& phase, pid_t bridgePid, bool flying) {
        const double b0 = cpuSeconds(bridgePid), s0 = server > 0 ? cpuSeconds(server) : 0;
        const auto t0 = Clock::now();
        std::uint32_t k = 1000000;
        while (Clock::now() - t0 < std::chrono::duration<double>(seconds)) {
            if (flying) {
                writer.send("frame OF " + std::to_string(++k));
                writer.line();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(flying ? 16667 : 100000));
        }
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        phase.bridge = (cpuSeconds(bridgePid) - b0) / wall * 100;
        phase.server = server > 0 ? (cpuSeconds(server) - s0) / wall * 100 : -1;
    };
    Phase flying{"attached, source changing at 60 Hz"}, paused{"attached, source unchanged"},
        waiting{"waiting for a source"}, floor{"baseline: a Linux timer at 10 ms"};
    {
        // What waking every 10 ms costs on this machine at all, whatever the program.
        const pid_t ticker = fork();
        if (ticker == 0) {
            timespec next{};
            clock_gettime(CLOCK_MONOTONIC, &next);
            for (;;) {
                next.tv_nsec += 10'000'000;
                if (next.tv_nsec >= 1'000'000'000) {
                    next.tv_nsec -= 1'000'000'000;
                    ++next.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            }
        }
        measure(floor, ticker, false);
        ::kill(ticker, SIGKILL);
        waitpid(ticker, nullptr, 0);
        floor.server = 0;
    }
    {
        Child attached({"wine", bridgeExe, "--source", name, "--target", "/dev/shm/" + name + "_cpu"});
        attached.line();
        attached.line();
        measure(flying, attached.pid(), true);
        measure(paused, attached.pid(), false);
    }
    {
        Child absent({"wine", bridgeExe, "--source", name + "_absent", "--target", "/dev/shm/" + name + "_cpu2"});
        absent.line();
        measure(waiting, absent.pid(), false);
    }
    std::printf("f4bridge CPU at the default interval (10 ms), %.0f s each, in %% of one core\n", seconds);
    std::printf("(beside it the prefix's wine server, which also serves the writer):\n");
    for (const Phase* p : {&flying, &paused, &waiting})
        std::printf("  %-36s: bridge %.3f%%  wine server %.3f%%\n", p->what, p->bridge, p->server);
    std::printf("  %-36s: %.3f%%\n", floor.what, floor.bridge);
    std::printf("  worst case against the 1%% target: %.2f (at most 1 meets it)\n",
                std::max({flying.bridge, paused.bridge, waiting.bridge}) / 1.0);

    removeAreas();
    return 0;
}
