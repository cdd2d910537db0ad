// The refresh timer's state machine: attaches to the simulator's area, copies it into the raw record
// of the selected memory model on every later tick, and counts the ticks that fail. Pure logic over
// a platform::AreaSource: no timer, no window, no event loop; the shell turns outcomes into messages,
// yields and the shutdown.
#pragma once

#include "flightdata/flight_data.h"
#include "flightdata/memory_model.h"
#include "platform/shared_memory.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace server {

class RefreshMachine {
public:
    // The fifth failed tick without a whole copy since the first of them ends the server.
    static constexpr int kErrorLimit = 5;

    enum class Outcome : std::uint8_t {
        Stopped,       // released; the tick did nothing
        NotAttached,   // attach routine ran and found no usable area (absent, empty, too short)
        Attached,      // attach routine ran and attached; copying starts with the next tick
        Copied,        // the area was copied into the selected model's raw record
        RefreshError,  // the copy failed; counted; `description` says why
        AttachError,   // opening the area failed for another reason than its absence; ends the server
    };

    struct TickResult {
        Outcome outcome = Outcome::Stopped;
        bool recordChanged = false;  // Copied: the raw record differs from before the tick
        std::string description;     // RefreshError, AttachError
        std::string source;          // AttachError: the routine that failed
        int number = 0;              // AttachError: the platform's error number
        std::string notice;          // something to tell once that is no error (no descriptor free)
    };

    RefreshMachine(platform::AreaSource& source, std::string areaName);

    // One tick of the refresh timer for the memory model selected now.
    TickResult tick(fd::MemoryModel model);

    // Unmaps the view and stops every later tick (shutdown).
    void release();

    bool isActive() const { return m_active; }
    bool isAttached() const { return m_view != nullptr; }
    // Whether the simulator's area is there as far as the last tick could tell: false before the
    // first attach and once the simulator removed it (while its frozen copy is still served), true
    // again when it is back.
    bool isAreaPresent() const { return m_present; }
    // Where a view cannot tell what its name stands for (Windows), the name is opened afresh
    // every `ticks` ticks to follow a simulator that restarted; 1 unless set.
    void setReopenEvery(int ticks);
    bool isStopped() const { return m_stopped; }
    // Failed ticks since the last whole copy.
    int errorCount() const { return m_errors; }
    const std::string& areaName() const { return m_areaName; }

    const fd::FlightData& rawRecord(fd::MemoryModel model) const { return m_raw[index(model)]; }
    // Changes whenever the raw record of `model` changes; equal generations mean equal records.
    std::uint64_t generation(fd::MemoryModel model) const { return m_generation[index(model)]; }

private:
    static TickResult result(Outcome o)
    {
        TickResult r;
        r.outcome = o;
        return r;
    }
    static std::size_t index(fd::MemoryModel m) { return static_cast<std::size_t>(m); }
    TickResult attach(fd::MemoryModel model);
    TickResult copy(fd::MemoryModel model);
    // Opens the area and keeps it when it is long enough for `model`; null otherwise, with
    // `error` saying why (None: there but too short).
    std::unique_ptr<platform::AreaView> open(fd::MemoryModel model, platform::AreaError& error);
    // The simulator removed its area and may have made a new one: take the new one once it is
    // usable, and copy the old one (frozen) until then.
    void followRestart(fd::MemoryModel model, TickResult& r);
    void followByReopening(fd::MemoryModel model, TickResult& r);
    // Takes the area the name stands for now when it is usable; otherwise the old one stays.
    void reopen(fd::MemoryModel model, TickResult& r);
    // The first shortage of descriptors in a row is told, the rest are not.
    void noteShortage(TickResult& r, const std::string& what);
    TickResult refreshError(std::string description);

    platform::AreaSource& m_source;
    std::string m_areaName;
    std::unique_ptr<platform::AreaView> m_view;
    bool m_active = false;
    bool m_stopped = false;
    bool m_present = false;
    int m_reopenEvery = 1;
    int m_sinceReopen = 0;
    bool m_shortageTold = false;
    std::string m_reopenFailure;  // the last reason a new area could not be taken, told once
    int m_errors = 0;
    std::array<fd::FlightData, 3> m_raw{};
    // The bytes each record was last decoded from: an unchanged area needs no new decode, and the
    // record (and any reply built from it) stays valid.
    std::array<std::array<std::uint8_t, fd::kMaxAreaSize>, 3> m_staging{};
    std::array<std::uint64_t, 3> m_generation{};
};

}  // namespace server
