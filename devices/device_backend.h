// What the station takes its boards from, whichever library stands behind them: the virtual
// boards, a vendor library loaded at run time, or either of those with the device log over it.
// The app picks one in one place; the model and the windows only see this interface.
//
// Threads: a backend whose library reports on threads of its own keeps what arrives (board events,
// write completions) until deliver() runs on the station's thread, and calls the wake function
// (from any thread) so the station knows to call it. Every DeviceEvents call and every write
// failure report happens inside deliver(), on the station's thread, one after another; a handler
// may yield and so run deliver() again from inside.
#pragma once

#include "devices/device.h"
#include "devices/virtual_device.h"  // Operation, WriteValue

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace devices {

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;

    // What the station drives, for its start-up line and status line: "virtual boards",
    // "Phidget22 (libphidget22.so.0)".
    virtual std::string description() const = 0;

    // The station creates its one manager with it (start-up step 7).
    virtual DeviceManagerFactory factory() = 0;

    // Once the station's start-up has finished: boards present from the start announce themselves.
    virtual void start() {}

    // Set once, before the manager is made; `wake` may be called from any thread.
    virtual void setWakeup(std::function<void()> wake) { (void)wake; }
    // On the station's thread: hands over what the library's threads left.
    virtual void deliver() {}

    // A write the board accepted at the call and that failed later, when the library carried it
    // out: reported on the station's thread, inside deliver(). The output is written again by the
    // next write to it, whatever its value.
    using WriteFailed = std::function<void(const Device& device, Operation op, int index, const WriteValue& value,
                                           std::string_view description, std::int32_t code)>;
    virtual void setWriteFailureListener(WriteFailed listener) { (void)listener; }
    // How many writes failed that way so far.
    virtual std::uint64_t failedWrites() const { return 0; }

    // The device log, where the backend keeps one.
    virtual void logShutdown() {}
    virtual void flushLog() {}
    // Once the log's file has refused a write: what went wrong, naming the file, returned once.
    virtual std::string takeLogProblem() { return {}; }

    // Last thing before the process ends: what is still queued reaches the boards (within a
    // bounded wait), then the boards are closed. The backend's boards refuse writes from then on.
    virtual void finish() {}
};

}  // namespace devices
