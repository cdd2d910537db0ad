// The full reply kept between requests: rebuilt only when the memory model, the active flag or the
// record's generation differ from those it was built from, so its bytes always equal a fresh build.
#pragma once

#include "server_state.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace server {

class ReplyCache {
public:
    std::string_view reply(const ServerState& state, std::uint64_t generation);
    void invalidate() { m_valid = false; }
    int builds() const { return m_builds; }

private:
    std::string m_reply;
    fd::MemoryModel m_model = fd::MemoryModel::OF;
    bool m_active = false;
    std::uint64_t m_generation = 0;
    bool m_valid = false;
    int m_builds = 0;
};

}  // namespace server
