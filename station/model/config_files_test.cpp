/*
 * Tests the real file operations in temporary folders made for each test. The first test covers
 * the ConfigFileSystem side, including a missing file and a folder given as a file. The fixture
 * tests cover installFile(), checking both the bytes that arrive and that no temporary file stays
 * behind on success or failure.
 */
#include "station/model/config_files.h"

#include "testing/unique_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace station {
namespace {

TEST(WorkingDirectoryFileSystem, CopiesAndReadsBytes)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / suitetest::uniqueName("station_core_test");
    fs::create_directories(dir);
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    // With the Latin-1 byte and mixed line ends it shows that bytes are copied unchanged.
    const std::string bytes("[GAUGES]\r\n1,\xE9\0x,KIAS,\n", 22);
    { std::ofstream(dir / "Brisko.cfg", std::ios::binary) << bytes; }
    { std::ofstream(dir / "Mondrel.cfg", std::ios::binary) << "stale"; }
    const std::string from = (dir / "Brisko.cfg").string();
    const std::string to = (dir / "Mondrel.cfg").string();

    WorkingDirectoryFileSystem files;
    EXPECT_TRUE(files.exists(from));
    EXPECT_FALSE(files.exists((dir / "absent.cfg").string()));
    EXPECT_FALSE(files.exists(dir.string()));  // a folder is no configuration file
    EXPECT_TRUE(files.copyFile(from, to));     // overwrites
    EXPECT_EQ(files.readAll(to), bytes);
    EXPECT_EQ(files.readAll((dir / "absent.cfg").string()), std::nullopt);
    EXPECT_EQ(files.readAll(dir.string()), std::nullopt);
    // The source cannot be read, so copyFile() gives up before it writes to the target.
    EXPECT_FALSE(files.copyFile((dir / "absent.cfg").string(), to));
    fs::remove_all(dir);
}

class InstallFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() writes the chosen name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/user_config_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        example = dir / "example.cfg";
        std::ofstream(example, std::ios::binary) << "[COMPREF]\r\nDCOM\r\n";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    static std::string contents(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path dir, example;
};

TEST_F(InstallFileTest, MakesTheFoldersAndCopiesTheBytes)
{
    const std::filesystem::path target = dir / "config" / "mondrel" / "Mondrel.cfg";
    std::string problem;
    ASSERT_TRUE(installFile(example.string(), target.string(), problem)) << problem;
    EXPECT_EQ(contents(target), "[COMPREF]\r\nDCOM\r\n");
    // The rename turned the temporary file into the target, so its own name is gone.
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".new"));
}

TEST_F(InstallFileTest, AFailureLeavesNothingBehind)
{
    // A folder where the file should go, and an example that is not there.
    const std::filesystem::path blocked = dir / "blocked" / "Mondrel.cfg";
    std::filesystem::create_directories(blocked);
    // The cases fail at different steps. In the first the copy succeeds and the rename onto a
    // folder fails, so the temporary file has to be removed. In the second the copy itself fails,
    // after the folder "other" was made.
    const struct {
        std::filesystem::path from, to;
    } cases[] = {{example, blocked}, {dir / "missing.cfg", dir / "other" / "Mondrel.cfg"}};
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(installFile(c.from.string(), c.to.string(), problem)) << c.to;
        EXPECT_FALSE(problem.empty());
        EXPECT_FALSE(std::filesystem::exists(c.to.string() + ".new")) << c.to;
    }
    // The folder in the way must survive the failed rename.
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_FALSE(std::filesystem::exists(dir / "other" / "Mondrel.cfg"));
}

}  // namespace
}  // namespace station
