// Cost of one station poll's device writes on virtual boards (two LED-64s, two InterfaceKits, two
// TextLCDs, two TextLEDs, two four-servo boards and a G-suit servo: 250 writes), with the device
// log on, against the same writes stored through a virtual call into plain arrays, measured in
// the same run. Also counts the allocations of a poll whose values do not change.
#include "bench/devices/full_poll.h"
#include "devices/virtual_backend.h"
#include "testing/allocation_counter.h"
#include "testing/bench_args.h"
#include "testing/bench_timing.h"

#include <array>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

namespace {

// Swallows the log as a file would take it, without the disk.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The least a write can cost: one virtual call and one store.
class PlainBoard {
public:
    virtual ~PlainBoard() = default;
    virtual bool set(int index, std::int32_t value) = 0;
};
class PlainArray final : public PlainBoard {
public:
    bool set(int index, std::int32_t value) override
    {
        if (index < 0 || index >= 64)
            return false;
        m_values[static_cast<std::size_t>(index)] = value;
        return true;
    }

private:
    std::array<std::int32_t, 64> m_values{};
};

constexpr int kIterations = 20000;

constexpr const char* kDesk =
    "PhidgetLED@101,PhidgetLED@102,PhidgetInterfaceKit@201,PhidgetInterfaceKit@202,PhidgetTextLCD@301,"
    "PhidgetTextLCD@302,PhidgetTextLED@401,PhidgetTextLED@402,PhidgetServo:4@501,PhidgetServo:4@502,"
    "PhidgetServo:1@601";

}  // namespace

int main(int argc, char** argv)
{
    const suitetest::BenchArgs args = suitetest::benchArgs(
        argc, argv,
        "Usage: bench_devices\n"
        "One poll's 250 writes to virtual boards with the device log on, values unchanged and all\n"
        "changing, against the same count of plain stores through a virtual call; and the\n"
        "allocations of an unchanged poll. Takes no arguments.\n");
    if (args.exitCode) return *args.exitCode;
    NullBuffer nullBuffer;
    std::ostream nullStream(&nullBuffer);
    devices::VirtualBackend::Options options;
    options.devices = kDesk;
    auto made = devices::VirtualBackend::create(options);
    if (!made.backend) {
        std::fprintf(stderr, "%s\n", made.error.c_str());
        return 1;
    }
    devices::VirtualBackend& backend = *made.backend;
    backend.setLogStream(&nullStream);
    backend.attachInitial();
    benchdevices::PollBoards boards;
    for (const auto& b : backend.boards()) {
        switch (b->kind()) {
        case devices::BoardKind::Led: boards.leds.push_back(b.get()); break;
        case devices::BoardKind::InterfaceKit: boards.kits.push_back(b.get()); break;
        case devices::BoardKind::TextLcd: boards.lcds.push_back(b.get()); break;
        case devices::BoardKind::TextLed: boards.textLeds.push_back(b.get()); break;
        default: boards.servos.push_back(b.get()); break;
        }
    }
    int writes = 0;
    const auto poll = [&](int flip) { writes = benchdevices::writeFullPoll(boards, flip, 250); };

    PlainArray plain;
    PlainBoard* volatile board = &plain;  // a real virtual call, not one the compiler can see through
    const double baseline = suitetest::nsPerCall([&](int i) {
        PlainBoard* b = board;
        for (int w = 0; w < 250; ++w)
            b->set(w % 64, w + (i & 1));
    }, kIterations);
    // Until the kept writes wrap around, each new record is made once.
    for (int i = 0; i < 20; ++i)
        poll(0);
    const long before = suitetest::allocations.load();
    poll(0);
    const long unchangedAllocations = suitetest::allocations.load() - before;
    const double unchanged = suitetest::nsPerCall([&](int) { poll(0); }, kIterations);
    const double changing = suitetest::nsPerCall([&](int i) { poll(i); }, 2000);

    std::printf("one poll of %d device writes, device log on\n", writes);
    std::printf("plain stores   %9.1f ns | unchanged values %9.1f ns | ratio %6.1f | %ld allocations\n", baseline,
                unchanged, unchanged / baseline, unchangedAllocations);
    std::printf("plain stores   %9.1f ns | every value new  %9.1f ns | ratio %6.1f (a log line each)\n", baseline,
                changing, changing / baseline);
    std::printf("unchanged poll %.2f us of the 1000 us minimum poll interval\n", unchanged / 1000.0);
    return 0;
}
