#include "platform/output_file.h"

#include "testing/unique_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct OutputFileTest : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / suitetest::uniqueName("output_file_test");
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    std::string read(const char* name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The names in the folder: a temporary file left behind shows here.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(OutputFileTest, AWholeFileAppearsOnlyOnCommitAndReplacesTheOldOne)
{
    { std::ofstream(dir / "a.json") << "old"; }
    ::chmod(path("a.json").c_str(), 0640);
    {
        platform::WholeFile file(path("a.json"));
        ASSERT_TRUE(file.open()) << file.error();
        ASSERT_TRUE(file.write(std::string_view("new bytes")));
        EXPECT_EQ(read("a.json"), "old") << "nothing changes before the commit";
        EXPECT_EQ(names().size(), 2u);
        ASSERT_TRUE(file.commit()) << file.error();
    }
    EXPECT_EQ(read("a.json"), "new bytes");
    EXPECT_EQ(names(), std::vector<std::string>{"a.json"});
    struct stat st {};
    ASSERT_EQ(::stat(path("a.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's permissions are kept";

    {
        platform::WholeFile abandoned(path("b.json"));
        ASSERT_TRUE(abandoned.open());
        abandoned.write(std::string_view("half"));
    }
    EXPECT_EQ(names(), std::vector<std::string>{"a.json"}) << "no commit: no file and no temporary file";

    std::string error;
    EXPECT_FALSE(platform::writeWholeFile(dir.string(), "x", error));
    EXPECT_EQ(error, "it is a folder");
    EXPECT_FALSE(platform::writeWholeFile(path("absent/c.json"), "x", error));
    EXPECT_EQ(error, "No such file or directory");
}

// A full disk, as a file size limit shows it: the write fails, the old file stays as it was and
// the temporary file is gone.
TEST_F(OutputFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    { std::ofstream(dir / "keep.cfg") << "old"; }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool written = platform::writeWholeFile(path("keep.cfg"), std::string(100000, 'x'), error);
        ::_exit(!written && error == "File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail as it should";
    EXPECT_EQ(read("keep.cfg"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"keep.cfg"});
}

TEST_F(OutputFileTest, AFifoNeverStopsTheWriter)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(platform::writeWholeFile(path("fifo"), "dump", error));
    EXPECT_EQ(error, "it is a FIFO with no reader");
    EXPECT_EQ(platform::openLogStream(path("fifo"), error), nullptr);
    EXPECT_EQ(error, "it is a FIFO with no reader");

    // A reader that opens the FIFO and never reads.
    const int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(platform::writeWholeFile(path("fifo"), std::string(1 << 20, 'x'), error, 100));
    EXPECT_EQ(error, "its reader took no more for 100 ms");
    auto log = platform::openLogStream(path("fifo"), error);
    ASSERT_NE(log, nullptr) << error;
    for (int i = 0; i < 100 && *log; ++i) *log << std::string(64 * 1024, 'y') << std::flush;
    EXPECT_TRUE(log->fail()) << "a full pipe fails the log instead of blocking";
    log.reset();
    ::close(reader);

    // And one that reads gets every byte.
    std::string got;
    std::thread drain([&] {
        const int fd = ::open(path("fifo").c_str(), O_RDONLY);
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, std::size_t(n));
        ::close(fd);
    });
    bool written = false;
    for (int i = 0; i < 200 && !written; ++i) {
        written = platform::writeWholeFile(path("fifo"), std::string(200000, 'z'), error);
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // until the reader is there
    }
    drain.join();
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(got, std::string(200000, 'z'));
}

}  // namespace
