#include "reply_cache.h"

#include "flightdata/reply.h"

namespace server {

std::string_view ReplyCache::reply(const ServerState& state, std::uint64_t generation)
{
    const fd::MemoryModel model = state.memoryModel();
    const bool active = state.isActive();
    if (!m_valid || model != m_model || active != m_active || generation != m_generation) {
        fd::writeReply(state.rawRecord(model), model, active, m_reply);
        m_model = model;
        m_active = active;
        m_generation = generation;
        m_valid = true;
        ++m_builds;
    }
    return m_reply;
}

}  // namespace server
