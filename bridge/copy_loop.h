// The bridge's copy loop as a state machine, one step per timer tick: waits for the source mapping,
// copies it into the target on every tick while it exists, and keeps the target's last frame when
// it goes away, until it is back. Pure logic over the shared-memory shim's interfaces; the program
// around it owns the timer and prints the messages.
#pragma once

#include "flightdata/memory_model.h"
#include "platform/frame_target.h"
#include "platform/shared_memory.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

// The largest frame copied when no memory model is given (the whole mapping, up to this).
inline constexpr std::size_t kMaxFrameSize = 64 * 1024;

struct LoopSettings {
    std::string source;                    // mapping name
    std::string target;                    // as shown in messages
    std::optional<fd::MemoryModel> model;  // none: the whole mapping
    int interval = 10;                     // ms, for messages only
    // Ticks between two looks at the source's existence (1: every tick): while attached, whether
    // it still exists; while waiting, whether it exists yet. A look costs a system call where a
    // copy costs none, and a simulator neither starts nor ends within a tenth of a second.
    int presenceEvery = 1;
};

// The ticks between presence checks for a copy interval: about every 100 ms, at least every tick.
int presenceEveryFor(int intervalMs);

class CopyLoop {
public:
    enum class Event : std::uint8_t {
        Waiting,         // no source yet (or again); nothing copied
        Attached,        // the source appeared; its first frame was copied in the same tick
        Copied,          // one frame written
        SourceGone,      // the source went away; the target keeps its last frame
        SourceTooShort,  // the source is smaller than the model's layout; not attached
        OpenFailed,      // opening the source failed for another reason than its absence
        WriteFailed,     // attached, but writing the target failed; tried again next tick
    };

    struct Message {
        bool problem = false;  // a failure (stderr) rather than a change of state (stdout)
        std::string text;      // without the program name
    };

    struct TickResult {
        Event event = Event::Waiting;
        std::vector<Message> messages;  // each said once per change, never per tick
    };

    CopyLoop(platform::AreaSource& source, platform::FrameTarget& target, LoopSettings settings);

    TickResult tick();

    // How many timer ticks from now the next tick() is due: every tick while attached, every
    // presenceEvery ticks while waiting.
    int ticksToNext() const { return m_view ? 1 : std::max(m_settings.presenceEvery, 1); }

    // The line to print at start-up, before the first tick.
    std::string waitingMessage() const;

    bool isAttached() const { return m_view != nullptr; }
    std::size_t frameSize() const { return m_frame.size(); }
    std::uint64_t framesWritten() const { return m_written; }

private:
    TickResult attach();
    bool follow();  // false: the source is gone or another one
    void copy(TickResult& r);

    platform::AreaSource& m_source;
    platform::FrameTarget& m_target;
    LoopSettings m_settings;
    std::unique_ptr<platform::AreaView> m_view;
    std::vector<std::uint8_t> m_frame;  // the local buffer each write goes out from
    std::uint64_t m_written = 0;
    int m_sinceCheck = 0;
    // What was last said about a condition that lasts, so that it is said once.
    std::string m_openProblem;
    std::size_t m_shortSize = SIZE_MAX;
    bool m_writeFailing = false;
};

}  // namespace bridge
