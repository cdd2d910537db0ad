#include "epicio/epicio.h"
#include "epicio/virtual_card.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using epicio::Call;
using epicio::closeDevice;
using epicio::openDevice;
using epicio::recordedCalls;
using epicio::sendPH;

class EpicioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("EPICIO_CARD");
        ::unsetenv("EPICIO_LOG");
        epicio::reset();
    }
    void TearDown() override
    {
        ::unsetenv("EPICIO_CARD");
        ::unsetenv("EPICIO_LOG");
        epicio::reset();
    }
};

std::vector<std::string> linesOf(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(EpicioTest, OpenDeviceOneReturnsAPositiveHandle)
{
    const std::int32_t h = OpenDevice(1);
    EXPECT_GT(h, 0);
    EXPECT_EQ(epicio_card_handle(), h);
    EXPECT_EQ(recordedCalls(), std::vector<Call>{openDevice(1, h)});
}

TEST_F(EpicioTest, OpenWhileOpenReturnsTheSameHandle)
{
    const std::int32_t h = OpenDevice(1);
    EXPECT_EQ(OpenDevice(1), h);
}

TEST_F(EpicioTest, EveryOpenAfterACloseGetsANewHandle)
{
    const std::int32_t first = OpenDevice(1);
    EXPECT_EQ(CloseDevice(first), 0);
    EXPECT_EQ(epicio_card_handle(), 0);
    const std::int32_t second = OpenDevice(1);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_LT(SendPH(first, 1, 0, 0, 0, 0), 0) << "a stale handle opens nothing";
    EXPECT_EQ(SendPH(second, 1, 0, 0, 0, 0), 0);
}

TEST_F(EpicioTest, OnlyDeviceOneIsACard)
{
    EXPECT_EQ(OpenDevice(0), 0);
    EXPECT_EQ(OpenDevice(2), 0);
    EXPECT_EQ(OpenDevice(-1), 0);
    EXPECT_EQ(epicio_card_handle(), 0);
    EXPECT_EQ(recordedCalls(), (std::vector<Call>{openDevice(0, 0), openDevice(2, 0), openDevice(-1, 0)}));
}

TEST_F(EpicioTest, AnAbsentCardOpensAsZeroAndComesBackWhenPlugged)
{
    ::setenv("EPICIO_CARD", "absent", 1);
    EXPECT_EQ(OpenDevice(1), 0);
    EXPECT_EQ(OpenDevice(1), 0);
    ::setenv("EPICIO_CARD", "present", 1);
    EXPECT_GT(OpenDevice(1), 0) << "any other value leaves the card present";
}

TEST_F(EpicioTest, SendPHReturnsZeroOnAnOpenCardAndRecordsTheBytesAsReceived)
{
    const std::int32_t h = OpenDevice(1);
    EXPECT_EQ(SendPH(h, 70000, 300, -1, 0x1234, 7), 0);
    EXPECT_EQ(recordedCalls(epicio::CallKind::SendPH),
              std::vector<Call>{sendPH(h, 70000, {44, 255, 0x34, 7}, 0)});
    EXPECT_EQ(epicio::pigeonhole(70000), (std::array<std::uint8_t, 4>{44, 255, 0x34, 7}));
    EXPECT_FALSE(epicio::pigeonhole(1).has_value());
}

TEST_F(EpicioTest, SendPHWithoutAnOpenCardIsNegativeAndStillRecorded)
{
    EXPECT_LT(SendPH(-1, 5, 1, 2, 3, 4), 0);
    EXPECT_LT(SendPH(0, 5, 1, 2, 3, 4), 0);
    EXPECT_LT(SendPH(1, 5, 1, 2, 3, 4), 0) << "handle 1 was never opened";
    const auto calls = recordedCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], sendPH(-1, 5, {1, 2, 3, 4}, -1));
    EXPECT_FALSE(epicio::pigeonhole(5).has_value()) << "nothing reaches a closed card";
}

TEST_F(EpicioTest, CloseDeviceOfAHandleThatIsNotOpenChangesNothing)
{
    const std::int32_t h = OpenDevice(1);
    EXPECT_LT(CloseDevice(h + 1), 0);
    EXPECT_EQ(epicio_card_handle(), h);
    EXPECT_LT(CloseDevice(-1), 0);
    EXPECT_EQ(CloseDevice(h), 0);
    EXPECT_LT(CloseDevice(h), 0);
}

TEST_F(EpicioTest, ResetForgetsCallsPigeonholesAndTheOpenCard)
{
    const std::int32_t h = OpenDevice(1);
    SendPH(h, 3, 1, 2, 3, 4);
    epicio::reset();
    EXPECT_EQ(epicio_test_call_count(), 0u);
    EXPECT_EQ(epicio_card_handle(), 0);
    EXPECT_FALSE(epicio::pigeonhole(3).has_value());
    EXPECT_LT(SendPH(h, 3, 1, 2, 3, 4), 0);
    epicio_call out{};
    EXPECT_EQ(epicio_test_call(1, &out), 0);
    EXPECT_EQ(epicio_test_call(0, nullptr), 0);
}

TEST_F(EpicioTest, TheRecordKeepsTheMostRecentCalls)
{
    const std::int32_t h = OpenDevice(1);
    for (int i = 0; i < EPICIO_RECORD_CAPACITY + 10; ++i) SendPH(h, i, i, 0, 0, 0);
    EXPECT_EQ(epicio_test_call_count(), std::size_t{EPICIO_RECORD_CAPACITY});
    EXPECT_EQ(epicio_test_dropped(), 11u);  // the open and the first ten sends
    epicio_call first{};
    ASSERT_EQ(epicio_test_call(0, &first), 1);
    EXPECT_EQ(first.kind, EPICIO_SEND_PH);
    EXPECT_EQ(first.pigeonhole, 10);
}

TEST_F(EpicioTest, EpicioLogGetsOneLinePerCall)
{
    char path[] = "/tmp/epicio_log_XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::setenv("EPICIO_LOG", path, 1);
    ::setenv("EPICIO_CARD", "absent", 1);
    OpenDevice(1);
    ::unsetenv("EPICIO_CARD");
    const std::int32_t h = OpenDevice(1);
    ASSERT_EQ(h, 1);
    SendPH(h, 12, 350, -1, 256, 0x7F);
    CloseDevice(h);
    SendPH(h, 5, 5, 0, 0, 0);
    ::unsetenv("EPICIO_LOG");
    OpenDevice(1);  // not logged any more
    EXPECT_EQ(linesOf(path), (std::vector<std::string>{
                                 "OpenDevice 1 -> 0",
                                 "OpenDevice 1 -> 1",
                                 "SendPH 1 12 94 255 0 127 -> 0",
                                 "CloseDevice 1",
                                 "SendPH 1 5 5 0 0 0 -> -1",
                             }));
    std::remove(path);
}

TEST_F(EpicioTest, EachLogLineIsInTheFileAsSoonAsItsCallReturnsAndTheLogFollowsTheVariableFromOpenToOpen)
{
    char first[] = "/tmp/epicio_log_XXXXXX";
    char second[] = "/tmp/epicio_log_XXXXXX";
    for (char* path : {first, second}) {
        const int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ::setenv("EPICIO_LOG", first, 1);
    std::int32_t h = OpenDevice(1);
    EXPECT_EQ(linesOf(first), (std::vector<std::string>{"OpenDevice 1 -> 1"}));
    SendPH(h, 3, 1, 2, 3, 4);
    EXPECT_EQ(linesOf(first), (std::vector<std::string>{"OpenDevice 1 -> 1", "SendPH 1 3 1 2 3 4 -> 0"}));
    // While the card is open its calls stay in the file it opened with.
    ::setenv("EPICIO_LOG", second, 1);
    SendPH(h, 4, 5, 6, 7, 8);
    EXPECT_EQ(linesOf(second), std::vector<std::string>{});
    // Its close too; a call of a closed card, and the next open, follow the variable.
    CloseDevice(h);
    SendPH(h, 5, 0, 0, 0, 0);
    h = OpenDevice(1);
    SendPH(h, 6, 1, 1, 1, 1);
    ::setenv("EPICIO_LOG", first, 1);
    CloseDevice(h);
    EXPECT_EQ(linesOf(first), (std::vector<std::string>{"OpenDevice 1 -> 1", "SendPH 1 3 1 2 3 4 -> 0",
                                                        "SendPH 1 4 5 6 7 8 -> 0", "CloseDevice 1"}));
    EXPECT_EQ(linesOf(second), (std::vector<std::string>{"SendPH 1 5 0 0 0 0 -> -1", "OpenDevice 1 -> 2",
                                                         "SendPH 2 6 1 1 1 1 -> 0", "CloseDevice 2"}));
    // Unset while open: the open card's calls are still logged, a closed card's are not.
    ::setenv("EPICIO_LOG", second, 1);
    h = OpenDevice(1);
    ::unsetenv("EPICIO_LOG");
    SendPH(h, 7, 2, 2, 2, 2);
    CloseDevice(h);
    OpenDevice(1);
    EXPECT_EQ(linesOf(second).size(), 7u);
    ::unsetenv("EPICIO_LOG");
    std::remove(first);
    std::remove(second);
}

TEST_F(EpicioTest, AnUnwritableLogDoesNotStopTheCard)
{
    ::setenv("EPICIO_LOG", "/nonexistent-dir/epicio.log", 1);
    const std::int32_t h = OpenDevice(1);
    EXPECT_GT(h, 0);
    EXPECT_EQ(SendPH(h, 1, 2, 3, 4, 5), 0);
    EXPECT_EQ(epicio_test_call_count(), 2u);
}

}  // namespace
