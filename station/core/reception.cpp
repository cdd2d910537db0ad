#include "reception.h"

#include "connection_texts.h"

namespace station {

Reception::Outcome Reception::onArrival(StationState& state, std::string_view bytes, const Hooks& hooks)
{
    StationFlags& flags = state.flags;
    if (flags.screenUpdate)
        state.window.message = kMessageReceiving;

    Outcome out;
    const bool wasActive = flags.simulatorActive;
    m_assembler.append(bytes);
    while (!m_assembler.bufferedBytes().empty()) {
        // A reply always begins with a carriage return; the Boolean answer never does. So while an
        // answer is awaited, a reply still on its way from an earlier "Y" is not taken for it.
        if (flags.activityReplyPending && m_assembler.bufferedBytes().front() != fd::kCR) {
            const std::optional<bool> answer = m_assembler.takeActivityAnswer();
            if (!answer)
                break;  // half of the two bytes: the other one follows
            flags.simulatorActive = *answer;
            flags.activityReplyPending = false;
            out.activityAnswered = true;
            break;
        }
        bool active = false;
        const fd::ReplyAssembler::Result r = m_assembler.takeReply(m_record, active);
        if (r != fd::ReplyAssembler::Result::Stored) {
            out.discarded = r == fd::ReplyAssembler::Result::Discarded;
            break;  // the rest, if any, is the start of a reply
        }
        ++out.repliesStored;
        flags.simulatorActive = active;
    }
    if (out.repliesStored == 0)
        return out;

    state.record = m_record;
    // The activity check stops its timer once the simulator is reported active; a reply that says
    // it no longer is must start it again, or the station would never ask "X" again.
    if (wasActive && !flags.simulatorActive && hooks.activeCleared)
        hooks.activeCleared();
    if (hooks.yield)
        hooks.yield();
    return out;
}

}  // namespace station
