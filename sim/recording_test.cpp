#include "recording.h"

#include "flight.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
    std::vector<std::uint64_t> times;
    std::vector<Bytes> frames;
    Bytes file;
};

// A recording of flight frames, a repeated frame and a noise frame that cannot be compressed.
Sample makeSample(fd::MemoryModel model, int flightFrames)
{
    Sample s;
    const std::size_t size = fd::modelInfo(model).areaSize;
    const sim::SyntheticFlight flight(5, 10);
    for (int i = 0; i < flightFrames; ++i) {
        Bytes b(size, 0);
        fd::encodeArea(flight.frame(static_cast<std::uint64_t>(i) * 97), model, b);
        s.frames.push_back(b);
    }
    s.frames.push_back(s.frames.back());
    std::mt19937 gen(11);
    Bytes noise(size);
    for (auto& b : noise) b = static_cast<std::uint8_t>(gen());
    s.frames.push_back(noise);
    sim::RecordingWriter writer(model);
    s.file = writer.header();
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        s.times.push_back(i * 20000 + (i % 3));
        EXPECT_TRUE(writer.frame(s.times.back(), s.frames[i], s.file));
    }
    const Bytes end = writer.end();
    s.file.insert(s.file.end(), end.begin(), end.end());
    return s;
}

TEST(Recording, FramesComeBackByteForByte)
{
    for (const auto& info : fd::memoryModels()) {
        SCOPED_TRACE(std::string(info.code));
        const Sample s = makeSample(info.model, 6);
        std::string error;
        auto rec = sim::Recording::parse(s.file, error);
        ASSERT_TRUE(rec) << error;
        EXPECT_EQ(rec->model(), info.model);
        EXPECT_EQ(rec->frameSize(), info.areaSize);
        ASSERT_EQ(rec->frames().size(), s.frames.size());
        Bytes bytes(info.areaSize, 0);
        std::set<int> encodings;
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            ASSERT_TRUE(rec->decode(i, bytes));
            EXPECT_EQ(bytes, s.frames[i]) << i;
            EXPECT_EQ(rec->frames()[i].timestampUs, s.times[i]);
            encodings.insert(rec->frames()[i].encoding);
        }
        EXPECT_EQ(encodings, (std::set<int>{0, 1})) << "flight frames compress, noise does not";
        EXPECT_LT(s.file.size(), s.frames.size() * info.areaSize / 2);
    }
}

TEST(Recording, WriterRefusesAFrameOfTheWrongSize)
{
    sim::RecordingWriter writer(fd::MemoryModel::BMS2);
    Bytes out;
    EXPECT_FALSE(writer.frame(0, Bytes(1948), out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(writer.frames(), 0u);
}

std::string parseError(const Bytes& file)
{
    std::string error;
    auto rec = sim::Recording::parse(file, error);
    return rec ? "" : error;
}

TEST(Recording, EveryTruncationIsReported)
{
    const Sample s = makeSample(fd::MemoryModel::OF, 3);
    for (std::size_t n = 0; n < s.file.size(); ++n) {
        const std::string error = parseError(Bytes(s.file.begin(), s.file.begin() + static_cast<std::ptrdiff_t>(n)));
        ASSERT_NE(error, "") << "cut at " << n;
    }
    Bytes longer = s.file;
    longer.push_back(0);
    EXPECT_NE(parseError(longer).find("data after the end record"), std::string::npos);
}

TEST(Recording, EveryDamagedByteIsReported)
{
    const Sample s = makeSample(fd::MemoryModel::BMS2, 3);
    std::mt19937 gen(99);
    for (std::size_t pos = 0; pos < s.file.size(); ++pos) {
        Bytes damaged = s.file;
        damaged[pos] ^= static_cast<std::uint8_t>(1 + gen() % 255);
        ASSERT_NE(parseError(damaged), "") << "byte " << pos;
    }
}

TEST(Recording, RandomDamageNeverCrashes)
{
    const Sample s = makeSample(fd::MemoryModel::AF, 4);
    std::mt19937 gen(2024);
    for (int round = 0; round < 400; ++round) {
        Bytes damaged = s.file;
        const int hits = 1 + static_cast<int>(gen() % 8);
        for (int h = 0; h < hits; ++h) damaged[gen() % damaged.size()] = static_cast<std::uint8_t>(gen());
        if (gen() % 2) damaged.resize(gen() % damaged.size());
        const std::string error = parseError(damaged);
        EXPECT_TRUE(!error.empty() || damaged == s.file);
    }
    for (int round = 0; round < 200; ++round) {
        Bytes garbage(s.file.begin(), s.file.begin() + sim::kRecordingHeaderSize);
        for (std::size_t i = 0, n = gen() % 4000; i < n; ++i) garbage.push_back(static_cast<std::uint8_t>(gen()));
        EXPECT_NE(parseError(garbage), "");
    }
}

TEST(Recording, HeaderFaultsAreNamed)
{
    const Sample s = makeSample(fd::MemoryModel::OF, 1);
    struct Case {
        std::size_t offset;
        std::uint8_t value;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {0, 'X', "not an f4sim recording"},
        {8, 2, "unsupported recording version 2"},
        {10, 1, "unknown recording flags"},
        {12, 'Q', "unknown memory model"},
        {16, 0x28, "frame size 1320 does not match the OF layout"},
    };
    for (const Case& c : cases) {
        Bytes damaged = s.file;
        damaged[c.offset] = c.value;
        if (c.offset == 16) damaged[17] = 0x05;  // 0x0528 = 1320
        EXPECT_NE(parseError(damaged).find(c.reason), std::string::npos) << parseError(damaged);
    }
    sim::RecordingWriter empty(fd::MemoryModel::OF);
    Bytes file = empty.header();
    const Bytes end = empty.end();
    file.insert(file.end(), end.begin(), end.end());
    EXPECT_NE(parseError(file).find("holds no frames"), std::string::npos);
}

}  // namespace
