// f4sim: the simulator stand-in. The shell around sim_core: signals, the clock, the area and files.
#include "cli.h"
#include "flight.h"
#include "recording.h"
#include "values.h"

#include "flightdata/memory_model.h"
#include "platform/output_file.h"
#include "platform/shared_memory.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Set by SIGINT, SIGTERM and SIGHUP (a closed terminal); every loop ends when it is set, so the area is removed on the way out.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

void installSignalHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a sleep ends early when a signal arrives
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "f4sim: %s\n", message.c_str());
    return 2;
}

// Absolute deadlines from one start time, so a slow frame does not shift every later one.
class Clock {
public:
    Clock() { clock_gettime(CLOCK_MONOTONIC, &m_start); }
    // Sleeps until `seconds` after the start; false when a stop was requested.
    bool sleepUntil(double seconds) const
    {
        timespec deadline = m_start;
        const auto whole = static_cast<long long>(seconds);
        deadline.tv_sec += static_cast<time_t>(whole);
        deadline.tv_nsec += static_cast<long>((seconds - static_cast<double>(whole)) * 1e9);
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        while (!g_stop) {
            const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
            if (rc == 0) return !g_stop;
            if (rc != EINTR) return !g_stop;
        }
        return false;
    }
    std::uint64_t elapsedUs() const
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = (now.tv_sec - m_start.tv_sec) * 1000000000LL + (now.tv_nsec - m_start.tv_nsec);
        return ns > 0 ? static_cast<std::uint64_t>(ns / 1000) : 0;
    }

private:
    timespec m_start{};
};

// Frames a periodic loop may run: the smaller of --frames and --duration at the rate; 0 = unbounded.
std::uint64_t frameBudget(const sim::Options& o, double rate)
{
    std::uint64_t n = o.frames.value_or(0);
    if (o.duration) {
        const auto d = static_cast<std::uint64_t>(*o.duration * rate + 0.5);
        const std::uint64_t byTime = d > 0 ? d : 1;
        n = n == 0 ? byTime : std::min(n, byTime);
    }
    return n;
}

std::unique_ptr<platform::WritableArea> makeArea(const sim::Options& o, std::size_t size, std::string& error)
{
    platform::AreaError e;
    auto area = platform::createPosixArea(o.area, size, e);
    if (!area) {
        error = "cannot create area " + o.area + ": " + e.description;
        return nullptr;
    }
    area->keepOnExit(o.keep);
    return area;
}

// Opens an existing area and checks that it holds the whole layout.
std::unique_ptr<platform::AreaView> openArea(const sim::Options& o, std::string& error)
{
    platform::PosixAreaSource source;
    platform::AreaError e;
    auto view = source.open(o.area, e);
    if (!view) {
        error = e.kind == platform::AreaError::Kind::NotFound ? "area " + o.area + " does not exist"
                                                              : "cannot open area " + o.area + ": " + e.description;
        return nullptr;
    }
    const auto& info = fd::modelInfo(o.model);
    if (view->bytes().size() < info.areaSize || view->currentSize() < info.areaSize) {
        error = "area " + o.area + " holds " + std::to_string(view->currentSize()) + " bytes, the " +
                std::string(info.code) + " layout needs " + std::to_string(info.areaSize);
        return nullptr;
    }
    return view;
}

// One consistent copy of the area: checked against its current size, then a single block move.
bool copyArea(const platform::AreaView& view, std::vector<std::uint8_t>& buffer)
{
    if (view.currentSize() < buffer.size()) return false;
    std::memcpy(buffer.data(), view.bytes().data(), buffer.size());
    return true;
}

int runSet(const sim::Options& o)
{
    fd::FlightData record;
    for (const std::string& a : o.assignments)
        if (const std::string error = sim::applyAssignment(a, o.model, record); !error.empty()) return fail(error);
    const std::size_t size = fd::modelInfo(o.model).areaSize;
    std::vector<std::uint8_t> frame(size, 0);
    fd::encodeArea(record, o.model, frame);
    std::string error;
    auto area = makeArea(o, size, error);
    if (!area) return fail(error);
    std::memcpy(area->bytes().data(), frame.data(), size);
    if (o.once) return 0;
    const Clock clock;
    for (double t = 0.2; clock.sleepUntil(t); t += 0.2) {
    }
    return 0;
}

int runFly(const sim::Options& o)
{
    const sim::SyntheticFlight flight(o.seed, o.rate);
    const std::size_t size = fd::modelInfo(o.model).areaSize;
    std::uint64_t budget = frameBudget(o, o.rate);
    if (!o.loop && (budget == 0 || budget > flight.framesPerFlight())) budget = flight.framesPerFlight();
    std::string error;
    auto area = makeArea(o, size, error);
    if (!area) return fail(error);
    std::vector<std::uint8_t> frame(size, 0);
    const Clock clock;
    for (std::uint64_t i = 0; budget == 0 || i < budget; ++i) {
        if (i > 0 && !clock.sleepUntil(static_cast<double>(i) / o.rate)) break;
        fd::encodeArea(flight.frame(i), o.model, frame);
        std::memcpy(area->bytes().data(), frame.data(), size);
    }
    return 0;
}

int runRecord(const sim::Options& o)
{
    std::string error;
    auto view = openArea(o, error);
    if (!view) return fail(error);
    // The recording appears when it is complete: a full disk or a kill leaves no half of one.
    platform::WholeFile out(o.out);
    if (!out.open()) return fail("cannot write " + o.out + ": " + out.error());
    sim::RecordingWriter writer(o.model);
    bool ok = out.write(writer.header());
    std::vector<std::uint8_t> frame(fd::modelInfo(o.model).areaSize);
    std::vector<std::uint8_t> record;
    const std::uint64_t budget = frameBudget(o, o.rate);
    const Clock clock;
    std::string areaError;
    for (std::uint64_t i = 0; ok && (budget == 0 || i < budget); ++i) {
        if (i > 0 && !clock.sleepUntil(static_cast<double>(i) / o.rate)) break;
        if (!copyArea(*view, frame)) {
            areaError = "area " + o.area + " shrank below the layout while recording";
            break;
        }
        record.clear();
        writer.frame(clock.elapsedUs(), frame, record);
        ok = out.write(record);
    }
    // What was recorded before the area shrank is a whole recording of its own.
    if (!ok || !out.write(writer.end()) || !out.commit()) return fail("cannot write " + o.out + ": " + out.error());
    if (!areaError.empty()) return fail(areaError);
    return 0;
}

int runReplay(const sim::Options& o)
{
    // Only a regular file can be a recording: a folder, a FIFO or a device (/dev/zero never ends)
    // is refused before anything is read.
    std::error_code ec;
    const auto status = std::filesystem::status(o.file, ec);
    if (ec) return fail("cannot read " + o.file + ": " + ec.message());
    if (std::filesystem::is_directory(status)) return fail(o.file + " is a folder, not a recording");
    if (!std::filesystem::is_regular_file(status)) return fail(o.file + " is not a regular file, not a recording");
    std::ifstream in(o.file, std::ios::binary);
    if (!in) return fail("cannot read " + o.file + ": " + std::strerror(errno));
    std::string error;
    auto reader = sim::RecordingReader::open(in, error);
    if (!reader) return fail(o.file + ": " + error);
    if (o.modelGiven && o.model != reader->model())
        return fail(o.file + " is a " + std::string(fd::modelInfo(reader->model()).code) + " recording, not " +
                    std::string(fd::modelInfo(o.model).code));

    // The whole file is checked before anything is replayed, one frame at a time; what the pass
    // needs is its first and last two timestamps.
    std::vector<std::uint8_t> frame(reader->frameSize(), 0);
    sim::RecordingReader::Frame fr{};
    std::uint64_t firstUs = 0, lastUs = 0, beforeLastUs = 0;
    for (sim::RecordingReader::Next next; (next = reader->next(frame, fr, error)) != sim::RecordingReader::Next::End;) {
        if (next == sim::RecordingReader::Next::Fault) return fail(o.file + ": " + error);
        if (reader->framesRead() == 1) firstUs = fr.timestampUs;
        beforeLastUs = lastUs;
        lastUs = fr.timestampUs;
    }
    const std::uint64_t frameCount = reader->framesRead();
    auto area = makeArea(o, reader->frameSize(), error);
    if (!area) return fail(error);

    // One pass lasts from the first timestamp to the last plus the last interval, so a loop keeps
    // the recorded pace across its seam.
    const double first = static_cast<double>(firstUs);
    const double span = static_cast<double>(lastUs) - first;
    const double seam = frameCount > 1 ? static_cast<double>(lastUs - beforeLastUs) : 20000.0;
    const double pass = (span + std::max(seam, 1000.0)) / 1e6 / o.speed;
    const Clock clock;
    std::uint64_t written = 0;
    for (std::uint64_t loop = 0;; ++loop) {
        if (!reader->rewind()) return fail("cannot read " + o.file + " again");
        std::fill(frame.begin(), frame.end(), 0);  // frame 0 is stored against zeros
        for (std::uint64_t i = 0; i < frameCount; ++i) {
            // Frames are read as they are replayed; a file changed since the check fails here.
            if (reader->next(frame, fr, error) != sim::RecordingReader::Next::Frame)
                return fail(o.file + ": " + (error.empty() ? "frame " + std::to_string(i) + " is gone" : error));
            const double at = static_cast<double>(loop) * pass + (static_cast<double>(fr.timestampUs) - first) / 1e6 / o.speed;
            if (written > 0) {
                if (o.duration && at >= *o.duration) return 0;
                if (!clock.sleepUntil(at)) return 0;
            }
            std::memcpy(area->bytes().data(), frame.data(), frame.size());
            ++written;
            if (o.frames && written >= *o.frames) return 0;
        }
        if (!o.loop) return 0;
    }
}

int runDump(const sim::Options& o)
{
    std::string error;
    auto view = openArea(o, error);
    if (!view) return fail(error);
    std::vector<std::uint8_t> bytes(fd::modelInfo(o.model).areaSize);
    const std::uint64_t budget = o.watch ? frameBudget(o, o.rate) : 1;
    const Clock clock;
    for (std::uint64_t i = 0; budget == 0 || i < budget; ++i) {
        if (i > 0 && !clock.sleepUntil(static_cast<double>(i) / o.rate)) break;
        if (!copyArea(*view, bytes)) return fail("area " + o.area + " shrank below the layout");
        fd::FlightData record;
        fd::decodeArea(bytes, o.model, record);
        const std::string text = (i > 0 ? "\n" : "") + sim::dumpRecord(record, o.model);
        // A listing lost to a full disk or a closed file is a failure, not a success.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            return fail(std::string("cannot write the listing: ") + std::strerror(errno));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("f4sim %s\n", SUITE_VERSION);
        return 0;
    }
    std::string error;
    const auto options = sim::parseCommandLine(args, error);
    if (!options) return fail(error);
    const sim::Options& o = *options;
    if (o.command == sim::Command::Help || o.help) {
        std::fputs(sim::helpText(o.help ? o.command : sim::Command::Help).c_str(), stdout);
        return 0;
    }
    if (!platform::isValidAreaName(o.area))
        return fail("area name \"" + o.area + "\" must be a non-empty word without \"/\"");
    installSignalHandlers();
    switch (o.command) {
    case sim::Command::Set: return runSet(o);
    case sim::Command::Fly: return runFly(o);
    case sim::Command::Record: return runRecord(o);
    case sim::Command::Replay: return runReplay(o);
    case sim::Command::Dump: return runDump(o);
    case sim::Command::Help: break;
    }
    return 0;
}
