// The memory that answers waiting for slow clients may take, all clients together. Each client's
// own limit keeps one never-reading client from growing without end; this keeps thousands of
// them from adding up: past the budget the largest queues go first, since they belong to the
// clients that read least.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace server {

class QueueBudget {
public:
    explicit QueueBudget(std::size_t limit) : m_limit(limit) {}

    // The queue of client `id` now holds `bytes`; 0 when it emptied.
    void set(int id, std::size_t bytes);
    // The client is gone.
    void remove(int id) { set(id, 0); }

    std::size_t total() const { return m_total; }
    std::size_t limit() const { return m_limit; }
    void setLimit(std::size_t bytes) { m_limit = bytes; }
    bool over() const { return m_total > m_limit; }
    // The client to drop next while over the budget: the one with the largest queue (of equal
    // ones, the lowest id); nothing while within it.
    std::optional<int> largest() const;

private:
    std::size_t m_limit;
    std::size_t m_total = 0;
    std::unordered_map<int, std::size_t> m_sizes;
    // (bytes, -id): the last element is the largest queue, the lowest id among equals.
    std::set<std::pair<std::size_t, int>> m_order;
};

}  // namespace server
