#include "platform/running_instance.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(RunningInstance, OnlyALockWhoseHolderLivesCounts)
{
    char dir[] = "/tmp/running-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string lock = std::string(dir) + "/x.lock";
    const auto write = [&](const std::string& text) { std::ofstream(lock) << text; };

    EXPECT_FALSE(platform::lockHolderRunning(lock)) << "no lock file";
    write(std::to_string(::getpid()) + "\ntarvex\nhost\n");
    EXPECT_TRUE(platform::lockHolderRunning(lock)) << "held by this live process";

    // A process that has ended: its lock is stale.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    write(std::to_string(child) + "\ntarvex\nhost\n");
    EXPECT_FALSE(platform::lockHolderRunning(lock));

    for (const char* junk : {"", "abc\n", "-5\n", "1\n", "0\n"}) {
        write(junk);
        EXPECT_FALSE(platform::lockHolderRunning(lock)) << "\"" << junk << "\"";
    }
    std::remove(lock.c_str());
    ::rmdir(dir);
}

}  // namespace
