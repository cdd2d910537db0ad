/*
 * Keeps each client's size, the running total and an ordered set in step, so the largest queue is
 * found without a scan.
 */
#include "server/core/queue_budget.h"

namespace server {

void QueueBudget::set(int id, std::size_t bytes)
{
    const auto it = m_sizes.find(id);
    if (it != m_sizes.end()) {
        m_total -= it->second;
        // The key holds the old size, so this must come before it->second changes.
        m_order.erase({it->second, -id});
        if (bytes == 0) {
            m_sizes.erase(it);
            return;
        }
        it->second = bytes;
    } else {
        if (bytes == 0) return;
        m_sizes.emplace(id, bytes);
    }
    m_total += bytes;
    m_order.emplace(bytes, -id);
}

std::optional<int> QueueBudget::largest() const
{
    if (!over() || m_order.empty()) return std::nullopt;
    return -m_order.rbegin()->second;
}

}  // namespace server
