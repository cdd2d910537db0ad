#include "server/core/queue_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drops clients as the server does while over the budget; the order they go in.
std::vector<int> dropWhileOver(server::QueueBudget& budget)
{
    std::vector<int> dropped;
    while (const auto id = budget.largest()) {
        dropped.push_back(*id);
        budget.remove(*id);
    }
    return dropped;
}

TEST(QueueBudget, TheLargestQueuesGoFirstUntilTheTotalFits)
{
    server::QueueBudget budget(1000);
    budget.set(7, 300);
    budget.set(3, 500);
    budget.set(9, 200);
    EXPECT_EQ(budget.total(), 1000u);
    EXPECT_FALSE(budget.over()) << "at the budget is within it";
    EXPECT_EQ(budget.largest(), std::nullopt);

    budget.set(9, 450);  // grew: 1250
    EXPECT_TRUE(budget.over());
    EXPECT_EQ(dropWhileOver(budget), std::vector<int>{3}) << "one drop makes it fit";
    EXPECT_EQ(budget.total(), 750u);

    // A queue that empties gives its share back; equal queues go lowest id first.
    budget.set(7, 0);
    budget.set(9, 0);
    EXPECT_EQ(budget.total(), 0u);
    for (int id : {5, 2, 8}) budget.set(id, 600);
    EXPECT_EQ(dropWhileOver(budget), (std::vector<int>{2, 5}));
    EXPECT_EQ(budget.total(), 600u);
    budget.remove(8);
    budget.remove(8);  // twice is once
    budget.remove(42);  // never seen
    EXPECT_EQ(budget.total(), 0u);
}

TEST(QueueBudget, AQueueThatChangesSizeIsCountedOnce)
{
    server::QueueBudget budget(100);
    for (std::size_t bytes : {10u, 90u, 40u, 101u}) budget.set(1, bytes);
    EXPECT_EQ(budget.total(), 101u);
    EXPECT_EQ(budget.largest(), 1);
    budget.setLimit(200);
    EXPECT_EQ(budget.largest(), std::nullopt);
}

}  // namespace
