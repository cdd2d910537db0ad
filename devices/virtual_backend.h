// The virtual Phidgets backend: boards made from a description, plugged in, unplugged and failed
// on command or by a timeline, every write kept in memory and, when asked, in the device log.
//
// How a program uses it (mondrel's --devices, --device-events, --device-log):
//
//     devices::VirtualBackend::Options options;
//     options.devices = devicesText;   // --devices
//     options.events = eventsText;     // --device-events
//     options.logPath = logPath;       // --device-log
//     auto made = devices::VirtualBackend::create(options);
//     if (!made.backend) { print made.error; exit status 2; }
//     VirtualBackend& backend = *made.backend;       // must outlive the manager and the station
//     factory = backend.factory();                   // the station creates its one manager with it
//     ... once the station's start-up has finished:
//     backend.attachInitial();                       // attach events of the described boards, in order
//     ... on a timer (nextEventTime() says when; times are the clock's seconds since start-up):
//     backend.runDueEvents();
//     ... first thing in the shutdown routine:
//     backend.logShutdown();
//     ... before the process ends: backend.flushLog();
//
// Events reach the manager's DeviceEvents synchronously, on the caller's thread; an event handler
// may call back into the backend (a yield inside an attach that runs the timeline, say).
#pragma once

#include "devices/device.h"
#include "devices/device_backend.h"
#include "devices/device_log.h"
#include "devices/virtual_description.h"
#include "devices/virtual_device.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace devices {

// One write as kept in memory.
struct WriteRecord : HeldWrite {
    std::int32_t serial = 0;
    bool ok = false;
};

inline constexpr std::size_t kDefaultKeptWrites = 4096;
inline constexpr std::string_view kVirtualErrorDescription = "Virtual device error";
inline constexpr std::int32_t kVirtualErrorCode = 1;

class VirtualBackend final : public DeviceBackend, private WriteSink {
public:
    // Seconds since start-up.
    using Clock = std::function<double()>;

    struct Options {
        std::string devices;       // the description
        std::string events;        // the timeline
        std::string logPath;       // the device log; empty: none
        std::size_t keptWrites = kDefaultKeptWrites;
        Clock clock;               // empty: a steady clock started when the backend is made
        LogFileOpener openLogFile;  // how the log is opened; empty: an ofstream
    };
    struct Created {
        std::unique_ptr<VirtualBackend> backend;
        std::string error;  // one line naming the bad item or the log that cannot be opened
    };
    static Created create(const Options& options);

    VirtualBackend(std::vector<BoardSpec> boards, std::vector<TimelineEvent> timeline = {}, Clock clock = {},
                   std::size_t keptWrites = kDefaultKeptWrites);
    ~VirtualBackend() override;
    VirtualBackend(const VirtualBackend&) = delete;
    VirtualBackend& operator=(const VirtualBackend&) = delete;

    // ---- The manager ----
    // One manager at a time; a second while the first lives fails. Destroying the manager stops
    // the events (boards still change state on command).
    ManagerResult createManager(DeviceEvents& events);
    DeviceManagerFactory factory() override;
    std::string description() const override { return "virtual boards"; }
    void start() override { attachInitial(); }

    // ---- Boards ----
    // Attaches every described board that is not attached yet, in the order written. Runs once;
    // later calls do nothing.
    void attachInitial();
    // On command, by serial: false when no board has the serial or it is already in that state.
    // A board that returns is the same object with its class, motors and version.
    bool attach(std::int32_t serial);
    bool detach(std::int32_t serial);
    bool fail(std::int32_t serial, std::string_view description = kVirtualErrorDescription,
              std::int32_t code = kVirtualErrorCode);
    const std::vector<std::shared_ptr<VirtualDevice>>& boards() const { return m_devices; }
    std::shared_ptr<VirtualDevice> board(std::int32_t serial) const;

    // ---- The timeline ----
    std::optional<double> nextEventTime() const;
    // Runs every event due at `now` (default: the clock), in order.
    void runDueEvents();
    void runDueEvents(double now);

    // ---- Writes kept in memory ----
    std::vector<WriteRecord> writes() const;  // oldest first, at most keptWrites
    std::uint64_t totalWrites() const { return m_totalWrites; }
    std::uint64_t droppedWrites() const { return m_totalWrites - m_ring.size(); }
    void clearWrites();

    // ---- The device log ----
    // Opens FILE (truncating it) with `open` (empty: an ofstream); the error text names it when
    // it cannot be opened.
    std::string openLog(const std::string& path, const LogFileOpener& open = {});
    // Logs to a stream the caller keeps (tests); null turns the log off.
    void setLogStream(std::ostream* out);
    void logShutdown() override;
    void flushLog() override { m_log.flush(); }
    // Once the log's file has refused a write (a full disk, say): what went wrong, naming the
    // file, returned once so it is reported once; empty otherwise.
    std::string takeLogProblem() override;

    // ---- Change notification (the panel) ----
    // Called after any change a viewer would see: a new value, a board plugged in or out. Keep
    // it cheap (set a flag, post a repaint): it runs inside the writes.
    void setChangeListener(std::function<void()> listener) { m_listener = std::move(listener); }
    std::uint64_t changeCount() const { return m_changes; }

    double now() const { return m_clock(); }

private:
    class Manager;
    friend class Manager;
    friend struct VirtualBackendTestAccess;  // tests plug in boards no description names

    void written(const VirtualDevice& device, Operation op, int index, const WriteValue& value, bool ok,
                 bool changed) override;
    bool setAttached(const std::shared_ptr<VirtualDevice>& device, bool attached);
    void changed();

    std::vector<std::shared_ptr<VirtualDevice>> m_devices;
    std::size_t m_describedCount = 0;
    std::vector<TimelineEvent> m_timeline;
    std::size_t m_nextEvent = 0;
    bool m_initialDone = false;
    Clock m_clock;

    std::size_t m_keptWrites;
    std::vector<WriteRecord> m_ring;
    std::size_t m_ringHead = 0;  // the oldest record once the ring is full
    std::uint64_t m_totalWrites = 0;

    DeviceLogFile m_logFile;  // before the log that writes to it
    DeviceLog m_log;

    DeviceEvents* m_events = nullptr;
    Manager* m_manager = nullptr;
    std::function<void()> m_listener;
    std::uint64_t m_changes = 0;
};

}  // namespace devices
