// tarvex.exe: the data server on the simulator's Windows PC. A console program without a window or
// a COM object: it reads the simulator's named mapping and serves it over TCP to stations on this
// or other machines, with the Linux server's rules (server/core) on a console loop over Winsock.
#include "common/message_sink.h"
#include "platform/console_timer_win32.h"
#include "platform/shared_memory_win32.h"
#include "platform/stream_sockets_win32.h"
#include "server/console/console_loop.h"
#include "server/console/options.h"
#include "server/console/status_lines.h"
#include "server/core/messages.h"
#include "server/core/server_core.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void writeLine(FILE* to, const std::string& line)
{
    std::fputs((line + '\n').c_str(), to);
    std::fflush(to);
}

// The address text as Winsock reads it; false when it is none.
bool parseAddress(const std::string& text, platform::SocketAddress& out, bool& dualStack)
{
    in_addr v4{};
    in6_addr v6{};
    dualStack = false;
    out = {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        std::memcpy(out.bytes.data(), &v4, 4);
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        out.v6 = true;
        std::memcpy(out.bytes.data(), &v6, 16);
        // The any-address takes IPv4 clients too, as a user who gives it expects.
        static constexpr std::uint8_t kAny[16] = {};
        dualStack = std::memcmp(out.bytes.data(), kAny, 16) == 0;
        return true;
    }
    return false;
}

// This PC's name and the IPv4 address a station reaches it at: the bound one, else the first
// that is not loopback.
server::HostInfo localHost(const std::string& bind)
{
    server::HostInfo host;
    char name[256] = {};
    if (gethostname(name, sizeof name) == 0) host.name = name;
    if (!bind.empty() && bind != "0.0.0.0" && bind != "::") {
        host.address = bind;
        return host;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (!host.name.empty() && getaddrinfo(host.name.c_str(), nullptr, &hints, &found) == 0) {
        for (const addrinfo* a = found; a; a = a->ai_next) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            const auto* b = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
            if (b[0] == 127) continue;
            platform::SocketAddress s;
            std::memcpy(s.bytes.data(), b, 4);
            host.address = server::addressText(s);
            break;
        }
        freeaddrinfo(found);
    }
    if (host.address.empty()) host.address = "127.0.0.1";
    return host;
}

std::string caption()
{
    int major = 0, minor = 0, revision = 0;
    std::sscanf(TARVEX_VERSION, "%d.%d.%d", &major, &minor, &revision);
    return server::programCaption(server::kFileDescription, major, minor, revision) + " for Windows";
}

// With QuickEdit on, marking text in the console suspends every write to it, and so the server: a
// cockpit must not freeze because someone selected a line. Off for this console while it runs.
void keepConsoleFromPausing()
{
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode))
        SetConsoleMode(in, (mode | ENABLE_EXTENDED_FLAGS) & ~DWORD(ENABLE_QUICK_EDIT_MODE));
}

double nowMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

int serve(const server::console::Options& options)
{
    const auto out = [](const std::string& line) { writeLine(stdout, line); };
    const auto err = [](const std::string& line) { writeLine(stderr, line); };

    platform::WinsockStreamSockets sockets;
    if (!sockets.isStarted()) {
        err("tarvex: Windows Sockets could not be started");
        return 1;
    }
    platform::SocketAddress bind = platform::SocketAddress::ipv4(0, 0);
    bool dualStack = false;
    if (!options.bind.empty() && !parseAddress(options.bind, bind, dualStack)) {
        err("tarvex: --bind: \"" + options.bind + "\" is not an IP address");
        return 2;
    }

    platform::Win32AreaSource areas;
    common::StderrSink sink;
    server::console::ConsoleLoop loop(nowMs);
    bool ended = false;
    int status = 0;
    server::ServerCore* running = nullptr;

    server::ServerHooks hooks;
    loop.fillHooks(hooks);
    // Letting pending events run: what the sockets have ready now.
    hooks.yield = [&] {
        if (running && sockets.wait(0)) running->tcp().serviceReady();
    };
    hooks.end = [&](int code) {
        ended = true;
        status = code;
    };
    hooks.hostInfo = [&] { return localHost(options.bind); };

    server::ServerCore core(areas, sockets, options.area, sink, std::move(hooks));
    running = &core;
    // A fresh open of the mapping shows whether the simulator restarted: about every 100 ms.
    core.setReopenEvery(options.interval >= 100 ? 1 : 100 / options.interval);
    server::console::StatusLines lines(core, out, err);
    core.addObserver(lines);
    core.setMemoryModel(options.model);
    core.setInterval(options.interval);
    core.setPortText(options.portText);
    core.setBindAddress(bind, dualStack);

    out(caption());
    keepConsoleFromPausing();
    platform::watchConsoleInterrupts();
    // Windows wakes waiting threads every 15.6 ms unless asked for finer timers.
    const bool fineTimer = options.interval < 16 && timeBeginPeriod(1) == TIMERR_NOERROR;

    core.start();
    out(lines.waitingLine());
    core.setTransmit(true);
    if (!core.isListening()) {
        // The message said why; a server nobody can reach has nothing to do.
        core.shutdown(1);
    } else {
        loop.run([&] { core.tick(); }, [&](int ms) { return sockets.wait(ms); },
                 [&] { core.tcp().serviceReady(); }, [&] { return ended || platform::consoleInterrupted(); });
        core.shutdown(0);
    }
    if (fineTimer) timeEndPeriod(1);
    running = nullptr;
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const server::console::ParsedCommandLine parsed = server::console::parseCommandLine(args);
    if (!parsed.error.empty()) {
        writeLine(stderr, "tarvex: " + parsed.error);
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(server::console::usageText().c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::puts("tarvex " TARVEX_VERSION);
        return 0;
    }
    const int status = serve(parsed.options);
    platform::interruptedWorkDone();
    return status;
}
