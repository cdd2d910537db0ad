// Cost of the flight data core's hot paths, each against a memcpy of the same bytes measured in
// the same run: decoding one area, writing one reply, parsing one reply.
#include "flightdata/memory_model.h"
#include "flightdata/reply.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

fd::FlightData busyRecord()
{
    fd::FlightData d;
    float v = 1.0f;
    for (const auto& f : fd::fieldTable()) {
        if (f.single) d.*f.single = (v *= -1.37f) + 0.123f;
        if (f.integer) d.*f.integer = static_cast<std::int32_t>(v * 977);
        if (f.text) (d.*f.text).assign("UHF 242.00 STPT 8 WAYPOINT  12:34:56 TACAN 109X");
    }
    for (std::size_t i = 0; i < fd::kMaxRwrSlots; ++i) {
        d.rwr.RWRSymbol[i] = static_cast<std::int32_t>(i * 3);
        d.rwr.Bearing[i] = static_cast<float>(i) * 0.731f;
        d.rwr.Lethality[i] = static_cast<float>(i) / 7.0f;
    }
    return d;
}

// What a flight looks like most of the time: flight values set, texts filled, no radar contacts.
fd::FlightData typicalRecord()
{
    fd::FlightData d;
    d.KIAS = 312.4567f;
    d.Mach = 0.8123f;
    d.Alpha = 4.25f;
    d.Pitch = 0.0523f;
    d.Roll = -0.0871f;
    d.Yaw = 1.5707963f;
    d.ShipNorth = 1234567.8f;
    d.ShipEast = 987654.3f;
    d.ShipDown = -25000.0f;
    d.RPM = 92.5f;
    d.FTIT = 735.2f;
    d.InternalFuel = 6200.0f;
    d.FuelFlow = 4500.0f;
    d.GearPos = 0.0f;
    d.LightBits = 0x08000401;
    d.LightBits2 = 0x1000;
    d.HSIBits = static_cast<std::int32_t>(0x80000000u);
    d.UFCTChan = 109;
    d.DEDLines.assign("UHF  242.00  STPT  8 ^  COM 1  CH 3   12:34:56  MAN  ");
    d.PFLLines.assign("                          ");
    return d;
}

std::vector<std::uint8_t> busyArea()
{
    std::vector<std::uint8_t> area(fd::kMaxAreaSize);
    fd::encodeArea(busyRecord(), fd::MemoryModel::OF, area);
    return area;
}

// A 64-byte aligned copy of `bytes`: the memcpy baseline then does not depend on where the
// allocator happened to put its buffers (misaligned or page-aliased buffers double its time).
struct AlignedBytes {
    explicit AlignedBytes(std::size_t n) : size(n), data(static_cast<std::uint8_t*>(std::aligned_alloc(64, (n + 63) / 64 * 64 + 64))) {}
    ~AlignedBytes() { std::free(data); }
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    std::size_t size;
    std::uint8_t* data;
};

// Nanoseconds per call of `f`, best of a few rounds to keep the noise of a shared machine out.
template <typename F>
double nsPerCall(F&& f, int iterations = 20000)
{
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i) f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / iterations);
    }
    return best;
}

void BM_MemcpyArea(benchmark::State& state)
{
    const auto area = busyArea();
    std::vector<std::uint8_t> dst(area.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), area.data(), area.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(area.size()));
}
BENCHMARK(BM_MemcpyArea);

void BM_DecodeArea(benchmark::State& state)
{
    const auto area = busyArea();
    fd::FlightData out;
    for (auto _ : state) {
        fd::decodeArea(area, fd::MemoryModel::OF, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_DecodeArea);

void BM_WriteReply(benchmark::State& state)
{
    const fd::FlightData d = busyRecord();
    std::string out;
    out.reserve(8192);
    for (auto _ : state) {
        fd::writeReply(d, fd::MemoryModel::OF, true, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_WriteReply);

void BM_ParseReply(benchmark::State& state)
{
    const std::string reply = fd::buildReply(busyRecord(), fd::MemoryModel::OF, true);
    fd::FlightData r;
    for (auto _ : state) {
        fd::SplitReply s;
        fd::splitReply(reply, s);
        benchmark::DoNotOptimize(fd::storeReply(s, r));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ParseReply);

// The ratios against memcpy, measured side by side so both see the same machine.
void printRatios(const char* label, const fd::FlightData& d)
{
    std::vector<std::uint8_t> area(fd::kMaxAreaSize);
    fd::encodeArea(d, fd::MemoryModel::OF, area);
    std::string reply;
    reply.reserve(8192);
    fd::writeReply(d, fd::MemoryModel::OF, true, reply);

    AlignedBytes srcArea(area.size()), dstArea(area.size());
    AlignedBytes srcReply(reply.size()), dstReply(reply.size());
    std::memcpy(srcArea.data, area.data(), area.size());
    std::memcpy(srcReply.data, reply.data(), reply.size());
    const double copyArea = nsPerCall([&] {
        std::memcpy(dstArea.data, srcArea.data, srcArea.size);
        benchmark::DoNotOptimize(dstArea.data);
        benchmark::ClobberMemory();
    });
    const double copyReply = nsPerCall([&] {
        std::memcpy(dstReply.data, srcReply.data, srcReply.size);
        benchmark::DoNotOptimize(dstReply.data);
        benchmark::ClobberMemory();
    });
    fd::FlightData out;
    const double decode = nsPerCall([&] {
        fd::decodeArea(area, fd::MemoryModel::OF, out);
        benchmark::DoNotOptimize(out);
    });
    std::string written;
    written.reserve(8192);
    const double write = nsPerCall([&] {
        fd::writeReply(d, fd::MemoryModel::OF, true, written);
        benchmark::DoNotOptimize(written.data());
    });
    const double parse = nsPerCall([&] {
        fd::SplitReply s;
        fd::splitReply(reply, s);
        benchmark::DoNotOptimize(fd::storeReply(s, out));
    });

    std::printf("\n%s: reply %zu bytes, area %zu bytes\n", label, reply.size(), area.size());
    std::printf("memcpy area   %8.1f ns | decode area %8.1f ns | ratio %6.1f\n", copyArea, decode,
                decode / copyArea);
    std::printf("memcpy reply  %8.1f ns | write reply %8.1f ns | ratio %6.1f (target <= 50)\n",
                copyReply, write, write / copyReply);
    std::printf("memcpy reply  %8.1f ns | parse reply %8.1f ns | ratio %6.1f (target <= 50)\n",
                copyReply, parse, parse / copyReply);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios("typical record (no radar contacts)", typicalRecord());
    printRatios("busy record (every value set, 40 contacts)", busyRecord());
    return 0;
}
