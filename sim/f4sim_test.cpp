// End-to-end tests of the f4sim program: each test uses its own area names and files and removes
// what it leaves.
#include "flight.h"
#include "recording.h"

#include "flightdata/memory_model.h"
#include "platform/shared_memory.h"

#include "testing/unique_name.h"
#include "testing/paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Result {
    int status = -1;
    std::string out, err;
};

class F4sim : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_program = suitetest::programPath("f4sim");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_tag = suitetest::uniqueName(std::string("f4simtest_") + info->name());
        m_dir = fs::temp_directory_path() / m_tag;
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        for (pid_t pid : m_started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (const auto& a : m_areas) platform::removePosixArea(a);
        fs::remove_all(m_dir);
    }

    std::string area(const std::string& suffix = "a")
    {
        m_areas.push_back(m_tag + "_" + suffix);
        return m_areas.back();
    }
    std::string file(const std::string& name) const { return (m_dir / name).string(); }

    // `stdoutPath`: where the program's output goes instead of NAME.out (a device, say).
    pid_t start(const std::vector<std::string>& args, const std::string& name = "run",
                const std::string& stdoutPath = {})
    {
        const std::string out = stdoutPath.empty() ? file(name + ".out") : stdoutPath, err = file(name + ".err");
        const pid_t pid = fork();
        if (pid == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | (stdoutPath.empty() ? O_TRUNC : 0), 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> argv{const_cast<char*>(m_program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(m_program.c_str(), argv.data());
            _exit(127);
        }
        m_started.push_back(pid);
        return pid;
    }
    Result wait(pid_t pid, const std::string& name = "run")
    {
        Result r;
        int status = 0;
        waitpid(pid, &status, 0);
        std::erase(m_started, pid);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(file(name + ".out"));
        r.err = slurp(file(name + ".err"));
        return r;
    }
    Result run(const std::vector<std::string>& args) { return wait(start(args)); }

    static std::string slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The area's bytes, or empty when it does not exist.
    static Bytes readArea(const std::string& name)
    {
        platform::PosixAreaSource source;
        platform::AreaError error;
        auto view = source.open(name, error);
        if (!view) return {};
        return Bytes(view->bytes().begin(), view->bytes().end());
    }
    static bool waitForArea(const std::string& name)
    {
        for (int i = 0; i < 500; ++i) {
            if (!readArea(name).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string m_program, m_tag;
    fs::path m_dir;
    std::vector<std::string> m_areas;
    std::vector<pid_t> m_started;
};

TEST_F(F4sim, SetWritesTheLayoutOfEachModel)
{
    for (const auto& info : fd::memoryModels()) {
        SCOPED_TRACE(std::string(info.code));
        const std::string a = area(std::string(info.code));
        std::vector<std::string> args = {"set", "--model", std::string(info.code), "--area", a, "--once", "--keep",
                                         "KIAS=250.5", "LightBits=0x80000000", "Bearing[3]=1.5",
                                         "DEDLines=\"LINE0\\x01\"", "DEDLines[2]=TCN 109X", "UFCTChan=109"};
        if (info.engine2) args.push_back("FTIT2=612.5");
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes bytes = readArea(a);
        ASSERT_EQ(bytes.size(), info.areaSize);
        fd::FlightData d;
        ASSERT_FALSE(fd::decodeArea(bytes, info.model, d));
        EXPECT_EQ(d.KIAS, 250.5f);
        EXPECT_EQ(d.LightBits, INT32_MIN);
        EXPECT_EQ(d.rwr.Bearing[3], 1.5f);
        EXPECT_EQ(d.UFCTChan, 109);
        EXPECT_EQ(d.DEDLines.line(0).substr(0, 7), std::string_view("LINE0\x01\0", 7));
        EXPECT_EQ(d.DEDLines.line(2).substr(0, 8), "TCN 109X");
        EXPECT_EQ(d.FTIT2, info.engine2 ? 612.5f : 0.0f);
    }
}

TEST_F(F4sim, TheAreaGoesAwayOnExitUnlessKept)
{
    const std::string a = area();
    ASSERT_EQ(run({"set", "--area", a, "--once", "KIAS=1"}).status, 0);
    EXPECT_TRUE(readArea(a).empty());

    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (const std::vector<std::string>& cmd :
             {std::vector<std::string>{"set", "--area", a, "KIAS=1"},
              std::vector<std::string>{"fly", "--area", a, "--loop", "--rate", "20"}}) {
            SCOPED_TRACE(cmd[0] + " signal " + std::to_string(sig));
            const pid_t pid = start(cmd);
            ASSERT_TRUE(waitForArea(a));
            kill(pid, sig);
            const Result r = wait(pid);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(readArea(a).empty());
        }
    }
}

TEST_F(F4sim, AnAreaAnotherF4simHoldsStaysWhenAOneShotSetEnds)
{
    const std::string a = area();
    const pid_t holder = start({"fly", "--area", a, "--loop", "--rate", "20"});
    ASSERT_TRUE(waitForArea(a));
    const Result once = run({"set", "--area", a, "--once", "KIAS=1"});
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_FALSE(readArea(a).empty()) << "the flight still writes it, and tarvex still reads it";
    kill(holder, SIGTERM);
    EXPECT_EQ(wait(holder).status, 0);
    EXPECT_TRUE(readArea(a).empty()) << "the last writer out removes it";
}

TEST_F(F4sim, FlyIsDeterministicPerSeed)
{
    const std::string a = area("one"), b = area("two"), c = area("three");
    for (const auto& [name, seed] : {std::pair{a, "7"}, {b, "7"}, {c, "8"}}) {
        const Result r = run({"fly", "--area", name, "--seed", seed, "--rate", "1000", "--frames", "40", "--keep",
                              "--model", "BMS2"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const sim::SyntheticFlight flight(7, 1000);
    Bytes expected(1320, 0);
    fd::encodeArea(flight.frame(39), fd::MemoryModel::BMS2, expected);
    EXPECT_EQ(readArea(a), expected);
    EXPECT_EQ(readArea(b), expected);
    EXPECT_NE(readArea(c), expected);
}

TEST_F(F4sim, RecordThenReplayGivesTheSameBytes)
{
    const std::string source = area("src"), target = area("dst");
    ASSERT_EQ(run({"set", "--area", source, "--model", "AF", "--once", "--keep", "KIAS=321", "RPM=88.5",
                   "PFLLines[1]=FAULT"}).status, 0);
    const Bytes original = readArea(source);
    const std::string rec = file("set.rec");
    Result r = run({"record", "--area", source, "--model", "AF", "--out", rec, "--frames", "3", "--rate", "100"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    auto parsed = sim::Recording::parse([&] {
        const std::string s = slurp(rec);
        return Bytes(s.begin(), s.end());
    }(), error);
    ASSERT_TRUE(parsed) << error;
    ASSERT_EQ(parsed->frames().size(), 3u);
    EXPECT_EQ(parsed->model(), fd::MemoryModel::AF);
    EXPECT_GE(parsed->frames()[2].timestampUs - parsed->frames()[0].timestampUs, 15000u) << "recorded at 100 Hz";
    Bytes frame(1948, 0);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(parsed->decode(i, frame));
        EXPECT_EQ(frame, original) << i;
    }
    r = run({"replay", rec, "--area", target, "--keep"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readArea(target), original);
}

// A flight recorded frame by frame replays each frame unchanged, at the chosen speed.
TEST_F(F4sim, ReplayWritesEveryRecordedFrame)
{
    const sim::SyntheticFlight flight(4, 10);
    sim::RecordingWriter writer(fd::MemoryModel::OF);
    Bytes fileBytes = writer.header();
    std::vector<Bytes> frames;
    for (std::uint64_t k = 0; k < 8; ++k) {
        Bytes b(1948, 0);
        fd::encodeArea(flight.frame(k * 200), fd::MemoryModel::OF, b);
        writer.frame(k * 100000, b, fileBytes);  // 10 Hz
        frames.push_back(b);
    }
    const Bytes end = writer.end();
    fileBytes.insert(fileBytes.end(), end.begin(), end.end());
    const std::string rec = file("flight.rec");
    std::ofstream(rec, std::ios::binary).write(reinterpret_cast<const char*>(fileBytes.data()),
                                               static_cast<std::streamsize>(fileBytes.size()));
    const std::string a = area();
    for (std::size_t n : {1u, 5u, 8u}) {
        const auto began = std::chrono::steady_clock::now();
        const Result r = run({"replay", rec, "--area", a, "--keep", "--frames", std::to_string(n), "--speed", "10"});
        const auto took = std::chrono::steady_clock::now() - began;
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readArea(a), frames[n - 1]) << n;
        // n frames 10 ms apart at ten times the speed: the replay cannot end before its timing allows.
        EXPECT_GE(took, std::chrono::milliseconds(10 * (n - 1)));
    }
    // Looping starts again from the first frame: the eleventh write is the third frame.
    Result r = run({"replay", rec, "--area", a, "--keep", "--loop", "--frames", "11", "--speed", "20"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readArea(a), frames[2]);

    r = run({"replay", rec, "--area", a, "--model", "BMS2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "f4sim: " + rec + " is a OF recording, not BMS2\n");
}

TEST_F(F4sim, RecordEndsItsFileCleanlyOnASignal)
{
    const std::string a = area();
    ASSERT_EQ(run({"set", "--area", a, "--once", "--keep", "KIAS=99"}).status, 0);
    const std::string rec = file("signal.rec");
    const pid_t pid = start({"record", "--area", a, "--out", rec, "--rate", "200"});
    // Until the end the frames go into a hidden file beside the recording.
    auto recorded = [&] {
        for (const auto& e : fs::directory_iterator(m_dir))
            if (e.path().filename().string().starts_with(".signal.rec.part-") && e.file_size() >= 200) return true;
        return false;
    };
    for (int i = 0; i < 500 && !recorded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(rec)) << "a recording appears when it is complete";
    kill(pid, SIGINT);
    const Result r = wait(pid);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string s = slurp(rec);
    std::string error;
    auto parsed = sim::Recording::parse(Bytes(s.begin(), s.end()), error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_GE(parsed->frames().size(), 1u);
}

// A disk that fills up while recording: the recording fails with one line and no part of it is
// left, neither under its name nor beside it.
TEST_F(F4sim, ARecordingThatCannotBeWrittenLeavesNoFile)
{
    const std::string a = area();
    ASSERT_EQ(run({"set", "--area", a, "--once", "--keep", "KIAS=99"}).status, 0);
    const std::string rec = file("full.rec");
    // The limit and the ignored signal pass on to the program.
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const rlimit small{4096, before.rlim_max};
    auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    const pid_t pid = start({"record", "--area", a, "--out", rec, "--rate", "1000", "--frames", "500"});
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    const Result r = wait(pid);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "f4sim: cannot write " + rec + ": File too large\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(m_dir))
        if (e.path().extension() != ".out" && e.path().extension() != ".err") left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(F4sim, DumpPrintsEveryFieldByName)
{
    const std::string a = area();
    ASSERT_EQ(run({"set", "--area", a, "--model", "BMS2", "--once", "--keep", "KIAS=250.5", "RPM2=77",
                   "Bearing[20]=1.5", "DEDLines[1]=\"A\\x02B\""}).status, 0);
    Result r = run({"dump", "--area", a, "--model", "BMS2"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"KIAS=250.5\n", "RPM2=77\n", "DEDLines[1]=\"A\\x02B\\x00", "DEDLines[4]=\"",
                             "LightBits=0x00000000\n", "VersionNum=0\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    EXPECT_NE(r.out.find("Bearing=[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.5]\n"),
              std::string::npos);

    r = run({"dump", "--area", a, "--model", "BMS2", "--watch", "--rate", "50", "--frames", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n\nShipNorth=0\n"), std::string::npos) << "two listings, a blank line apart";

    r = run({"dump", "--area", a, "--model", "OF"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "f4sim: area " + a + " holds 1320 bytes, the OF layout needs 1948\n");
}

TEST_F(F4sim, DumpThatCannotBeWrittenIsAFailure)
{
    const std::string a = area();
    ASSERT_EQ(run({"set", "--area", a, "--once", "--keep", "KIAS=1"}).status, 0);
    const Result r = wait(start({"dump", "--area", a}, "run", "/dev/full"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "f4sim: cannot write the listing: No space left on device\n");
}

TEST_F(F4sim, BadInputGetsOneLineAndStatus2)
{
    const std::string missing = area("missing");
    const std::string garbage = file("garbage.rec"), cut = file("cut.rec");
    std::ofstream(garbage) << "this is not a recording";
    {
        sim::RecordingWriter writer(fd::MemoryModel::OF);
        Bytes b = writer.header();
        writer.frame(0, Bytes(1948, 1), b);
        std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                   static_cast<std::streamsize>(b.size() - 5));
    }
    // Files that are no recording and would be read whole before their first bytes were checked:
    // a sparse file of 3 GB, a FIFO (no writer ever comes), endless devices and a folder.
    const std::string huge = file("huge.rec"), fifo = file("fifo.rec");
    {
        std::ofstream(huge) << "";
        fs::resize_file(huge, 3ull << 30);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"replay", huge, "--area", missing}, huge + ": not an f4sim recording (no F4SIMREC header) at byte 0"},
        {{"replay", fifo, "--area", missing}, fifo + " is not a regular file, not a recording"},
        {{"replay", "/dev/zero", "--area", missing}, "/dev/zero is not a regular file, not a recording"},
        {{"replay", "/dev/urandom", "--area", missing}, "/dev/urandom is not a regular file, not a recording"},
        {{"replay", m_dir.string(), "--area", missing}, m_dir.string() + " is a folder, not a recording"},
        {{"set", "--area", missing, "Speed=1"}, "unknown field \"Speed\""},
        {{"set", "--area", missing, "KIAS=abc"}, "value \"abc\" for KIAS is not a Single"},
        {{"set", "--area", missing, "DEDLines=" + std::string(131, 'x')}, "text for DEDLines is 131 bytes, longer than 130"},
        {{"set", "--model", "F16", "KIAS=1"}, "unknown model \"F16\" (OF, BMS2 or AF)"},
        {{"fly", "--area", "a/b"}, "area name \"a/b\" must be a non-empty word without \"/\""},
        {{"dump", "--area", missing}, "area " + missing + " does not exist"},
        {{"record", "--area", missing, "--out", file("x.rec")}, "area " + missing + " does not exist"},
        {{"replay", file("none.rec"), "--area", missing}, "cannot read " + file("none.rec") + ": No such file or directory"},
        {{"replay", garbage, "--area", missing}, garbage + ": not an f4sim recording (no F4SIMREC header) at byte 0"},
        {{"replay", cut, "--area", missing}, cut + ": recording is truncated (short frame) at byte 20"},
        {{"jump"}, "unknown command \"jump\" (try f4sim --help)"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err, "f4sim: " + c.message + "\n");
        EXPECT_TRUE(readArea(missing).empty()) << "no area is left behind by " << c.message;
    }
}

TEST_F(F4sim, HelpForTheProgramAndEachCommand)
{
    Result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: f4sim COMMAND"), std::string::npos);
    for (const char* cmd : {"set", "fly", "record", "replay", "dump"}) {
        r = run({cmd, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(std::string("Usage: f4sim ") + cmd), std::string::npos) << cmd;
    }
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("f4sim ", 0), 0u) << r.out;
    EXPECT_EQ(run({"fly", "--version"}).status, 2);  // only before a command word
}

}  // namespace
