#include "platform/shared_memory.h"
#include "testing/unique_name.h"
#include "testing/fake_area_source.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string privateName(const char* tag) { return suitetest::uniqueName(std::string("suite_test_") + tag); }

TEST(PosixArea, WriterAndReadOnlyReaderShareBytes)
{
    const std::string name = privateName("share");
    platform::PosixAreaSource source;
    platform::AreaError error;
    EXPECT_EQ(source.open(name, error), nullptr);
    EXPECT_EQ(error.kind, platform::AreaError::Kind::NotFound);

    {
        auto area = platform::createPosixArea(name, 1948, error);
        ASSERT_NE(area, nullptr) << error.description;
        area->bytes()[52] = 0x42;
        auto view = source.open(name, error);
        ASSERT_NE(view, nullptr) << error.description;
        EXPECT_EQ(view->bytes().size(), 1948u);
        EXPECT_EQ(view->currentSize(), 1948u);
        EXPECT_EQ(view->bytes()[52], 0x42);
        area->bytes()[52] = 0x43;  // the mapping is live, not a copy
        EXPECT_EQ(view->bytes()[52], 0x43);
    }
    // The writer removed the area when it went away.
    EXPECT_EQ(source.open(name, error), nullptr);
    EXPECT_EQ(error.kind, platform::AreaError::Kind::NotFound);
}

TEST(PosixArea, KeptAreaOutlivesItsWriter)
{
    const std::string name = privateName("keep");
    platform::AreaError error;
    {
        auto area = platform::createPosixArea(name, 64, error);
        ASSERT_NE(area, nullptr);
        area->keepOnExit(true);
    }
    platform::PosixAreaSource source;
    EXPECT_NE(source.open(name, error), nullptr);
    EXPECT_TRUE(platform::removePosixArea(name));
    EXPECT_FALSE(platform::removePosixArea(name));
}

TEST(PosixArea, BadNamesNeverReachTheFileSystem)
{
    platform::PosixAreaSource source;
    platform::AreaError error;
    for (const char* bad : {"", "a/b", "../x", "..", "."}) {
        EXPECT_EQ(source.open(bad, error), nullptr) << bad;
        EXPECT_EQ(error.kind, platform::AreaError::Kind::BadName) << bad;
        EXPECT_EQ(platform::createPosixArea(bad, 8, error), nullptr) << bad;
    }
}

TEST(PosixArea, EmptyAreaIsAMappingFailure)
{
    const std::string name = privateName("empty");
    platform::AreaError error;
    auto area = platform::createPosixArea(name, 16, error);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(truncate(("/dev/shm/" + name).c_str(), 0), 0);
    platform::PosixAreaSource source;
    EXPECT_EQ(source.open(name, error), nullptr);
    EXPECT_EQ(error.kind, platform::AreaError::Kind::MapFailed);
}

TEST(PosixArea, FifoUnderTheNameIsAMappingFailureNotAWait)
{
    // Opening a FIFO for reading waits for a writer: before the fix this test hung here.
    const std::string name = privateName("fifo");
    const std::string path = "/dev/shm/" + name;
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    platform::PosixAreaSource source;
    platform::AreaError error;
    EXPECT_EQ(source.open(name, error), nullptr);
    EXPECT_EQ(error.kind, platform::AreaError::Kind::MapFailed);
    EXPECT_EQ(unlink(path.c_str()), 0);
}

TEST(FakeArea, OpensFailuresAndLiveViews)
{
    platform::FakeAreaSource fake;
    platform::AreaError error;
    EXPECT_EQ(fake.open("A", error), nullptr);
    EXPECT_EQ(error.kind, platform::AreaError::Kind::NotFound);
    auto bytes = fake.create("A", 10);
    fake.failNextOpen({platform::AreaError::Kind::OpenFailed, 13, "denied"});
    EXPECT_EQ(fake.open("A", error), nullptr);
    EXPECT_EQ(error.description, "denied");
    {
        auto view = fake.open("A", error);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(fake.liveViews(), 1);
        bytes->resize(4);
        EXPECT_EQ(view->currentSize(), 4u);
        EXPECT_EQ(view->bytes().size(), 4u);
    }
    EXPECT_EQ(fake.liveViews(), 0);
    EXPECT_EQ(fake.openCount(), 3);
}

}  // namespace
