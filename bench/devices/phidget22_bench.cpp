// The station's thread per poll with real boards: the Phidget22 backend over the fake vendor
// library, whose every call takes 1 ms as a USB round trip does. The device writes of one poll of
// the example configuration (every row of its LED-64, InterfaceKit, TextLCD and four-servo tables,
// and the G-suit; its TextLEDs are Phidget21 boards), and a full poll of 250 writes (every LED,
// output, line and motor of the same boards), each with every value changing and with none
// changing, against the same writes made synchronously on the calling thread in the same run.
#include "bench/devices/full_poll.h"
#include "devices/phidget22/phidget22_backend.h"
#include "devices/vendor_backend_test_access.h"
#include "station/core/config_file.h"
#include "common/whole_number.h"
#include "testing/bench_args.h"
#include "testing/bench_timing.h"

#include <dlfcn.h>

#include <fstream>
#include <sstream>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Nine boards, each named by the serial number after the @. Those serials are the keys main uses
// to look the boards up again, so a change here must be made in the lookups and in kBoards too.
constexpr const char* kDesk =
    "PhidgetLED@101,PhidgetLED@102,PhidgetInterfaceKit@201,PhidgetInterfaceKit@202,PhidgetTextLCD@301,"
    "PhidgetTextLCD@302,PhidgetServo:4@501,PhidgetServo:4@502,PhidgetServo:1@601";
constexpr int kBoards = 9;
constexpr int kCallMicros = 1000;
// With four, four and one motors on the servo boards, writeFullPoll has 128 LED, 32 output, 4
// display line and 9 motor writes of its own, 173 in all. It then repeats 77 LED writes to reach
// 250.
constexpr int kPollWrites = 250;

// Holds a DevicePtr for each attached board, and main takes its raw device pointers from here. The
// map is keyed by serial number, so a board that attaches twice still counts once towards kBoards.
class Keep : public devices::DeviceEvents {
public:
    void onAttach(const devices::DevicePtr& d) override { boards[d->serialNumber()] = d; }
    // A detached board keeps its entry, so the pointers taken from the map are not lost in the
    // middle of a run.
    void onDetach(const devices::DevicePtr&) override {}
    void onError(const devices::DevicePtr&, std::string_view, std::int32_t) override {}
    std::map<std::int32_t, devices::DevicePtr> boards;
};

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// Sets up the fake library and the backend, opens one channel of its own for the baseline, then
// times the example configuration's poll and the full poll in the same order: synchronous calls,
// unchanged values, changing values.
int main(int argc, char** argv)
{
    const suitetest::BenchArgs args = suitetest::benchArgs(
        argc, argv,
        "Usage: bench_phidget22\n"
        "The station thread's time for one poll of the example configuration's writes, and of 250\n"
        "writes, to Phidget22 boards (the fake library, 1 ms per call), every value changing and none\n"
        "changing, against the same writes made synchronously. Takes no arguments.\n");
    if (args.exitCode) return *args.exitCode;

    // A library file already loaded in the process is not loaded a second time, so the boards and
    // the delay set through this handle also hold for a backend that loads the same file.
    void* fake = ::dlopen(FAKE_PHIDGET22, RTLD_NOW | RTLD_LOCAL);
    if (!fake) {
        std::fprintf(stderr, "cannot load the fake library: %s\n", ::dlerror());
        return 1;
    }
    // The boards have to be set before the backend is created and starts looking for them.
    reinterpret_cast<int (*)(const char*)>(::dlsym(fake, "fakePhidget22_setBoards"))(kDesk);
    const auto setCallMicros = reinterpret_cast<void (*)(int)>(::dlsym(fake, "fakePhidget22_setCallMicros"));

    devices::phidget22::Phidget22Backend::Options options;
    options.libraryFile = FAKE_PHIDGET22;
    auto created = devices::phidget22::Phidget22Backend::create(options);
    if (!created.backend) {
        std::fprintf(stderr, "%s\n", created.error.c_str());
        return 1;
    }
    auto& backend = *created.backend;
    Keep keep;
    // Declared after keep and so destroyed before it: the receiver of the events outlives the
    // manager that was given it.
    auto manager = backend.factory()(keep).manager;
    const auto t0 = std::chrono::steady_clock::now();
    // Delivers about once a millisecond until nine different serials have attached, or gives up
    // after 5 s.
    while (keep.boards.size() < kBoards && msSince(t0) < 5000) {
        backend.deliver();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Looking up a missing serial with operator[] below would insert an empty entry and yield a
    // null device, so the count is checked first.
    if (keep.boards.size() < kBoards) {
        std::fprintf(stderr, "only %zu of %d boards attached\n", keep.boards.size(), kBoards);
        return 1;
    }
    // Writes still pending from the attach are waited for before calls become slow, so they do not
    // run into the measurements.
    devices::waitForWrites(backend, 5000);
    setCallMicros(kCallMicros);

    const benchdevices::PollBoards boards{
        .leds = {keep.boards[101].get(), keep.boards[102].get()},
        .kits = {keep.boards[201].get(), keep.boards[202].get()},
        .lcds = {keep.boards[301].get(), keep.boards[302].get()},
        .textLeds = {},
        .servos = {keep.boards[501].get(), keep.boards[502].get(), keep.boards[601].get()}};
    int writes = 0;
    const auto poll = [&](int flip) { writes = benchdevices::writeFullPoll(boards, flip, kPollWrites); };

    // The baseline: the same count of the library's calls made on this thread, one poll.
    using SetDuty = int (*)(void*, double);
    const auto setDutyCycle = reinterpret_cast<SetDuty>(::dlsym(fake, "PhidgetDigitalOutput_setDutyCycle"));
    const auto create = reinterpret_cast<int (*)(void**)>(::dlsym(fake, "PhidgetDigitalOutput_create"));
    const auto setSerial = reinterpret_cast<int (*)(void*, std::int32_t)>(::dlsym(fake, "Phidget_setDeviceSerialNumber"));
    const auto setChannel = reinterpret_cast<int (*)(void*, int)>(::dlsym(fake, "Phidget_setChannel"));
    const auto open = reinterpret_cast<int (*)(void*)>(::dlsym(fake, "Phidget_open"));
    void* channel = nullptr;
    // This handle is separate from the backend's and addresses channel 63 of LED board 102. The
    // serial and channel must be set before the open, which returns before the channel has
    // attached.
    create(&channel);
    setSerial(channel, 102);
    setChannel(channel, 63);
    open(channel);
    setCallMicros(0);
    // Setting the duty cycle fails until the channel is attached, so it is retried up to 1000
    // times, 1 ms apart. The delay is off meanwhile to keep the tries short.
    for (int i = 0; i < 1000 && setDutyCycle(channel, 0.5) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    setCallMicros(kCallMicros);
    // The same count of library calls made on this thread: what each poll would cost without the
    // writer thread.
    const auto synchronous = [&](int calls) {
        const auto s0 = std::chrono::steady_clock::now();
        for (int w = 0; w < calls; ++w)
            setDutyCycle(channel, (w % 100) / 100.0);
        // Milliseconds to nanoseconds, the unit of nsPerCall: 250 calls of 1 ms give at least
        // 250,000,000.
        return msSince(s0) * 1e6;
    };

    // The example configuration's rows: (board, operation, index) for each write a poll makes.
    std::ifstream cfgFile(EXAMPLE_CONFIG, std::ios::binary);
    std::stringstream cfgText;
    cfgText << cfgFile.rdbuf();
    const station::StationConfig config = station::parseConfigFile(cfgText.str()).config;
    struct Write {
        devices::Device* board;
        devices::Operation op;
        int index;
    };
    std::vector<Write> example;
    // Adds one write for each row whose first cell is a whole number, which becomes the index: a
    // first cell of 12 gives index 12. Other rows are skipped, and a table the configuration lacks
    // adds nothing.
    const auto rows = [&](station::ConfigTableId id, devices::Device* board, devices::Operation op) {
        if (const auto& table = config.table(id))
            for (const station::ConfigRow& row : *table)
                if (const auto index = common::parseWholeNumber<int>(row[0]))
                    example.push_back({board, op, *index});
    };
    using Id = station::ConfigTableId;
    using Op = devices::Operation;
    rows(Id::PLED64_1, boards.leds[0], Op::DiscreteLED);
    rows(Id::PLED64_2, boards.leds[1], Op::DiscreteLED);
    rows(Id::P01616_1, boards.kits[0], Op::OutputState);
    rows(Id::P01616_2, boards.kits[1], Op::OutputState);
    rows(Id::P4SERVO_1, boards.servos[0], Op::MotorPosition);
    rows(Id::P4SERVO_2, boards.servos[1], Op::MotorPosition);
    for (devices::Device* lcd : boards.lcds)
        for (int l = 0; l < 2; ++l)
            example.push_back({lcd, Op::DisplayString, l});
    // The one-motor board has no table here, so its single write is added by hand.
    example.push_back({boards.servos[2], Op::MotorPosition, 0});
    const std::string lines[2] = {"ALT 12000  SPD 350", "HDG 270  FUEL 6200"};
    // An even flip writes LED 0, output off and motor 50; an odd one writes LED 75, output on and
    // motor 100, and swaps the two display lines. Two polls of different parity therefore differ
    // in every value.
    const auto examplePoll = [&](int flip) {
        const int v = flip & 1;
        for (const Write& w : example) {
            switch (w.op) {
            case Op::DiscreteLED: w.board->setDiscreteLED(w.index, v ? 75 : 0); break;
            case Op::OutputState: w.board->setOutputState(w.index, v != 0); break;
            case Op::DisplayString: w.board->setDisplayString(w.index, lines[(w.index + v) % 2]); break;
            default: w.board->setMotorPosition(w.index, v ? 100.0f : 50.0f); break;
            }
        }
    };

    const double exampleSync = synchronous(static_cast<int>(example.size()));
    // Puts the even values on the boards and waits for them to be written, so the unchanged polls
    // that follow repeat what is already there.
    examplePoll(0);
    devices::waitForWrites(backend, 60000);
    const double exampleUnchanged = suitetest::nsPerCall([&](int) { examplePoll(0); }, 2000);
    // Adding 1 makes index 0 an odd poll, which differs from the even values left by the unchanged
    // run. Only the calling thread's time is taken; the wait for the writes comes after it.
    const double exampleChanging = suitetest::nsPerCall([&](int i) { examplePoll(i + 1); }, 200);
    devices::waitForWrites(backend, 60000);

    const double synchronousNs = synchronous(kPollWrites);
    // The full poll uses other values than the example poll, so its even set must also be written
    // and waited for before repeats count as unchanged.
    poll(0);
    devices::waitForWrites(backend, 60000);
    const double unchanged = suitetest::nsPerCall([&](int) { poll(0); }, 2000);
    const double changing = suitetest::nsPerCall([&](int i) { poll(i + 1); }, 200);
    backend.finish();

    std::printf("the example configuration: %zu writes a poll, %d us per library call\n", example.size(), kCallMicros);
    std::printf("synchronous %10.1f us | every value new %8.1f us | ratio %.5f | target under 1000 us\n",
                exampleSync / 1000.0, exampleChanging / 1000.0, exampleChanging / exampleSync);
    std::printf("synchronous %10.1f us | unchanged values %7.1f us | ratio %.5f | target under 50 us\n",
                exampleSync / 1000.0, exampleUnchanged / 1000.0, exampleUnchanged / exampleSync);
    // The measurements are over, so the delay is dropped before the baseline channel is closed and
    // deleted.
    setCallMicros(0);
    reinterpret_cast<int (*)(void*)>(::dlsym(fake, "Phidget_close"))(channel);
    reinterpret_cast<int (*)(void**)>(::dlsym(fake, "PhidgetDigitalOutput_delete"))(&channel);

    std::printf("a full poll: %d writes\n", writes);
    // At 250 calls of 1 ms the synchronous poll takes at least 250,000 us, so 1000 us is a ratio
    // of about 0.004. Targets are only printed; missing one does not change the exit code.
    std::printf("synchronous %10.1f us | every value new %8.1f us | ratio %.5f | target under 1000 us\n",
                synchronousNs / 1000.0, changing / 1000.0, changing / synchronousNs);
    std::printf("synchronous %10.1f us | unchanged values %7.1f us | ratio %.5f | target under 50 us\n",
                synchronousNs / 1000.0, unchanged / 1000.0, unchanged / synchronousNs);
    return 0;
}
