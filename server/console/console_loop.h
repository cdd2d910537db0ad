// The console program's event loop: the refresh timer and the one-shot timers that the server core
// asks for, and the sockets between them, on one thread. Pure over a clock and a wait of the
// caller's, so it runs on Winsock in the program and on a fake clock in tests.
#pragma once

#include "server/core/server_core.h"

#include <functional>
#include <vector>

namespace server::console {

class ConsoleLoop {
public:
    // Milliseconds on a steady clock.
    using Clock = std::function<double()>;
    // Waits up to `ms` for a socket to be ready; true when one is.
    using Wait = std::function<bool(int ms)>;

    // A wait never lasts longer, so Ctrl-C is seen at once whatever the interval.
    static constexpr int kMaxWaitMs = 50;

    explicit ConsoleLoop(Clock clock) : m_clock(std::move(clock)) {}

    // The refresh timer, as a window timer behaves: a new interval restarts a running timer.
    void setTimerInterval(int ms);
    void startTimer();
    void stopTimer() { m_running = false; }
    bool isTimerRunning() const { return m_running; }
    // Calls `callback` once, `ms` from now.
    void after(int ms, std::function<void()> callback);

    // The timer hooks of ServerHooks, over this loop (which must outlive the core).
    void fillHooks(ServerHooks& hooks);

    // Runs until `stop` says so: `tick` on the refresh timer's fixed schedule (a slow tick does
    // not shift the later ones, missed ones are skipped), the one-shots when due, and `service`
    // whenever `wait` finds a socket ready in between.
    void run(const std::function<void()>& tick, const Wait& wait, const std::function<void()>& service,
             const std::function<bool()>& stop);

private:
    struct OneShot {
        double due;
        std::function<void()> callback;
    };
    // Runs the one-shots that are due; false when none was.
    bool runDueOneShots(double now);

    Clock m_clock;
    int m_interval = 250;
    bool m_running = false;
    double m_next = 0;
    std::vector<OneShot> m_oneShots;
};

}  // namespace server::console
