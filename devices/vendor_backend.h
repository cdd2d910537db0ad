// What every backend over a vendor library shares, whichever library it is: the one writer thread
// and its failures, the wake-up the library's threads call, the handing over of their events on
// the station's thread one at a time, the one device manager, and the order of the close.
//
// A backend derives from it and keeps what is the vendor's own: loading the library, opening its
// manager, what its handlers read and how its boards are opened, written and closed.
#pragma once

#include "devices/device_backend.h"
#include "devices/queued_board.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace devices {

// What the library's threads leave for the station's thread, oldest first.
template <typename Event>
class EventQueue {
public:
    void push(Event event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::optional<Event> take()
    {
        std::lock_guard lock(m_mutex);
        if (m_events.empty())
            return std::nullopt;
        std::optional<Event> event(std::move(m_events.front()));
        m_events.pop_front();
        return event;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    std::mutex m_mutex;
    std::deque<Event> m_events;
};

// What a backend's create() gives: the backend, or the one line that says why there is none.
template <typename B>
struct CreatedBackend {
    std::unique_ptr<B> backend;
    std::string error;
};

// Opens a vendor library's device manager: created, given its attach handler, opened. Empty when
// it opened; else the library's text for the first failing call, the manager deleted again by
// `deleteManager` and `manager` null. `Api` has managerCreate, managerSetOnAttach, managerOpen
// and describe.
template <typename Api, typename ManagerHandle, typename Handler, typename Delete>
std::string openVendorManager(const Api& api, ManagerHandle& manager, Handler onAttach, void* ctx,
                              Delete&& deleteManager)
{
    auto code = api.managerCreate(&manager);
    if (code == 0)
        code = api.managerSetOnAttach(manager, onAttach, ctx);
    if (code == 0)
        code = api.managerOpen(manager);
    if (code == 0)
        return {};
    if (manager)
        deleteManager();
    manager = nullptr;
    return api.describe(code);
}

class VendorBackend : public DeviceBackend {
public:
    ~VendorBackend() override;
    VendorBackend(const VendorBackend&) = delete;
    VendorBackend& operator=(const VendorBackend&) = delete;

    std::string description() const override;  // "KIND (FILE)"
    DeviceManagerFactory factory() override;
    void setWakeup(std::function<void()> wake) override;
    void deliver() override;
    void setWriteFailureListener(WriteFailed listener) override { m_writeFailed = std::move(listener); }
    std::uint64_t failedWrites() const override { return m_failedWrites; }
    void finish() override;

protected:
    // `kind` names the library in the texts ("Phidget22"), `libraryFile` the file it came from;
    // the library stays loaded: its threads may outlive the last close by a moment.
    VendorBackend(std::string kind, std::string libraryFile);

    // Opens the vendor's manager with its attach handler: empty when it opened, else the
    // library's text for why not (the manager deleted again).
    virtual std::string openManager() = 0;
    // Hands the oldest event waiting to the station: false when none waits.
    virtual bool deliverNext() = 0;
    // Closes every board and the manager, and drops the events still waiting.
    virtual void closeVendor() = 0;

    // For the derived destructor, first thing: no write runs any more, then everything is closed.
    void closeForDestruction();
    // Any thread: the station is to call deliver().
    void wake();

    BoardWriter& writer() { return m_writer; }
    // Station's thread: the station's handlers while its manager lives, else null.
    DeviceEvents* handlers() const { return m_handlers; }

private:
    class Manager;
    friend struct VendorBackendTestAccess;  // tests and benchmarks wait for the writer
    ManagerResult createManager(DeviceEvents& events);
    void reportFailures();
    void closeEverything();

    const std::string m_kind;
    const std::string m_libraryFile;

    std::mutex m_wakeMutex;  // held while the wake-up runs
    std::function<void()> m_wake;
    std::atomic<bool> m_wakePending{false};
    BoardWriter m_writer;

    // Station's thread only.
    DeviceEvents* m_handlers = nullptr;
    Manager* m_managerObject = nullptr;
    WriteFailed m_writeFailed;
    std::uint64_t m_failedWrites = 0;
    bool m_finished = false;
};

}  // namespace devices
