#include "server/mqtt/backoff.h"

#include <gtest/gtest.h>

namespace server::mqtt {
namespace {

TEST(Backoff, DoublesFromOneSecondAndStaysAtThirty)
{
    const int expected[] = {1000, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (int failures = 0; failures < 8; ++failures) EXPECT_EQ(retryDelayMs(failures), expected[failures]) << failures;
    EXPECT_EQ(retryDelayMs(1000000), 30000);
}

}  // namespace
}  // namespace server::mqtt
