// Cost of the station's whole poll, as the poll timer runs it, over full tables on virtual boards:
// two LED-64 tables of 64 rows, two InterfaceKit tables of 16, both TextLED and both TextLCD
// tables, the example's 17 gauge rows on both four-servo boards and the G-suit servo, and its 28
// EPIC rows sent through the real libnestwire to the virtual card. The station is built as the
// program builds it: a generated Mondrel.cfg read by the start-up (which parses it and builds the
// grids), every piece installed by installStation, the boards attached, "Open Epic" pressed, the
// socket connected over TCP/IP to a sink that swallows the "Y" requests.
//
// Each timed poll is tmrBrisko_Timer (PollFlightData, the eleven output steps with their yields)
// followed by the event loop's next turn, which sends the request and, with the window's grid
// models attached, announces the changed cells. Before each poll the station record gets the next
// frame of a synthetic flight with the lamp words inverted every other poll, so every lamp, needle,
// display line and pigeonhole really changes. The baseline, timed in the same run, is the same
// device writes as the polls made (recorded, then replayed), sent straight to the same boards.
// The "Y" request is timed alone twice: back to back, and as polls send it, after a pause in which
// the sink's thread goes to sleep (waking it is most of what a request costs).
// Passes: without a window, with the yields left out, with the 13 grid models attached, with the
// station window shown; then one more without a window that times every step and yield.
#include "devices/virtual_backend.h"
#include "sim/flight.h"
#include "station/core/config_file.h"
#include "station/core/connection_texts.h"
#include "station/model/poll_cycle.h"
#include "station/model/paced_yield.h"
#include "station/model/station_model.h"
#include "station/model/station_startup.h"
#include "station/model/wiring.h"
#include "station/outputs/lamps.h"
#include "station/window/frm_mondrel.h"
#include "station/window/grid_table_model.h"
#include "testing/bench_args.h"
#include "testing/bench_timing.h"
#include "testing/allocation_counter.h"
#include "testing/paths.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QDir>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace station;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultPolls = 20000;
constexpr double kMinPollIntervalUs = 1000.0;  // the polling slider's smallest value
constexpr double kTargetShare = 0.02;          // the whole poll within 2 % of it

constexpr const char* kBoards =
    "PhidgetLED@101,PhidgetLED@102,PhidgetInterfaceKit@201,PhidgetInterfaceKit@202,PhidgetTextLED@301,"
    "PhidgetTextLED@302,PhidgetTextLCD@401,PhidgetTextLCD@402,PhidgetServo:4@501,PhidgetServo:4@502,"
    "PhidgetServo:1@601";

// A table of lamp rows: bit i % 32 of word 1 + i % 4 (LightBits, LightBits2, LightBits3, HSIBits),
// the first rows of `derived` taken by lamps the station derives from other values.
std::string lampSection(std::string_view name, int rows, const std::vector<std::string_view>& derived = {})
{
    std::ostringstream out;
    out << '[' << name << "]\r\n";
    for (int i = 0; i < rows; ++i) {
        if (static_cast<std::size_t>(i) < derived.size()) {
            out << i << ',' << derived[static_cast<std::size_t>(i)] << ",0,0\r\n";
            continue;
        }
        const auto mask = static_cast<std::int32_t>(1u << (i % 32));
        out << i << ",Lamp " << name << ' ' << i << ',' << mask << ',' << 1 + i % 4 << "\r\n";
    }
    return out.str();
}

// The example's sections from the text displays on (displays, gauges, servo boards, EPIC card),
// behind full lamp tables and a connection to `port`.
std::string generatedConfig(std::uint16_t port, std::string& error)
{
    std::ifstream in(suitetest::sourcePath("examples/Mondrel.cfg"), std::ios::binary);
    std::stringstream example;
    example << in.rdbuf();
    const std::string text = example.str();
    const std::size_t displays = text.find("\n[PTLED-1]");
    if (displays == std::string::npos) {
        error = "examples/Mondrel.cfg has no [PTLED-1] section";
        return {};
    }
    std::ostringstream out;
    out << "[TCPIP-IP]\r\n127.0.0.1\r\n[TCPIP-PORT]\r\n" << port << "\r\n[COMPREF]\r\nTCPIP\r\n"
        << "[NOSCREENUPDATE]\r\nFALSE\r\n[UPDATEEPICANYWAY]\r\nFALSE\r\n";
    out << lampSection("PLED64-1", 64) << lampSection("PLED64-2", 64)
        << lampSection("P01616-1", 16, {kNoseGearLamp, kLeftGearLamp, kRightGearLamp, kSpeedBrakeLamp, kOuterMarker,
                                        kMiddleMarker, kInnerMarker})
        << lampSection("P01616-2", 16);
    out << text.substr(displays + 1);
    return out.str();
}

// A TCP listener on loopback whose one client's bytes are read and dropped on a thread of its own,
// as a data server that never answers would take them.
class RequestSink {
public:
    bool listen()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listener, 1) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0) return;
            char buf[4096];
            while (::read(fd, buf, sizeof buf) > 0) {
            }
            ::close(fd);
        });
        return true;
    }
    ~RequestSink()
    {
        if (m_listener >= 0) ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        if (m_listener >= 0) ::close(m_listener);
    }
    std::uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

class Messages final : public MessageSink {
public:
    void showMessage(std::string_view title, std::string_view text) override
    {
        ++count;
        std::fprintf(stderr, "bench_station: message \"%.*s\": %.*s\n", int(title.size()), title.data(),
                     int(text.size()), text.data());
    }
    int count = 0;
};

double microseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// One recorded write, replayed straight to its board.
struct Replay {
    devices::Device* board;
    devices::WriteRecord write;
};

bool replay(const Replay& r)
{
    devices::Device& d = *r.board;
    const devices::WriteRecord& w = r.write;
    switch (w.op) {
    case devices::Operation::DiscreteLED: return d.setDiscreteLED(w.index, w.number);
    case devices::Operation::OutputState: return d.setOutputState(w.index, w.flag);
    case devices::Operation::DisplayString: return d.setDisplayString(w.index, w.text);
    case devices::Operation::Brightness: return d.setBrightness(w.number);
    case devices::Operation::Backlight: return d.setBacklight(w.flag);
    case devices::Operation::CursorOn: return d.setCursorOn(w.flag);
    case devices::Operation::MotorPosition: return d.setMotorPosition(w.index, w.position);
    }
    return false;
}

std::size_t dataRows(const std::optional<ConfigTable>& table)
{
    if (!table) return 0;
    return static_cast<std::size_t>(
        std::count_if(table->begin(), table->end(), [](const ConfigRow& row) { return !row[0].empty(); }));
}

// Counts the window's repaints: each top-level update request is one pass over the window.
class PaintCounter final : public QObject {
public:
    long windowPaints = 0, widgetPaints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            ++windowPaints;
        if (event->type() == QEvent::Paint) ++widgetPaints;
        return false;
    }
};

int fail(const std::string& why)
{
    std::fprintf(stderr, "bench_station: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // bench_station [POLLS]: timed polls per pass, after a tenth as many untimed.
    const std::string usage =
        "Usage: bench_station [POLLS]\n"
        "Times the station's whole poll over full tables on virtual boards: POLLS polls per pass\n"
        "(default " + std::to_string(kDefaultPolls) + ", at least 10) without a window, with the yields left out, with the grid\n"
        "models and with the window (a twentieth as many), against the same device writes sent\n"
        "straight to the boards.\n";
    const suitetest::BenchArgs args = suitetest::benchArgs(argc, argv, usage.c_str(), {{kDefaultPolls, 10}});
    if (args.exitCode) return *args.exitCode;
    const int pollCount = args.counts[0];
    const int warmUpPolls = pollCount / 10;
    // A poll with the window painting costs milliseconds: fewer of them.
    const int windowPolls = std::max(10, pollCount / 20);
    // Offscreen unless there is a display (under xvfb-run, say, the window paints through X).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The station's single-instance lock and Qt's runtime files stay in a directory of the bench's own.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench-station-XXXXXX"));
    if (!work.isValid()) return fail("cannot make a temporary directory");
    ::chmod(work.path().toLocal8Bit().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", work.path().toLocal8Bit());
    // The card's sends are kept in memory only, as without a log; the card is present.
    ::unsetenv("EPICIO_LOG");
    ::unsetenv("EPICIO_CARD");
    QApplication app(argc, argv);

    RequestSink sink;
    if (!sink.listen()) return fail("cannot listen on loopback");
    std::string error;
    const std::string config = generatedConfig(sink.port(), error);
    if (!error.empty()) return fail(error);
    if (const auto parsed = parseConfigFile(config); parsed.error)
        return fail("the generated Mondrel.cfg does not parse: line " + std::to_string(parsed.error->line) + ", " +
                    std::string(parsed.error->reason));
    const std::string configPath = work.filePath(QStringLiteral("Mondrel.cfg")).toStdString();
    std::ofstream(configPath, std::ios::binary) << config;

    devices::VirtualBackend::Options boards;
    boards.devices = kBoards;
    devices::VirtualBackend::Created made = devices::VirtualBackend::create(boards);
    if (!made.backend) return fail(made.error);
    devices::VirtualBackend& backend = *made.backend;

    Messages messages;
    bool ended = false;
    // The breakdown pass times every yield and marks the end of every step; the timed passes do not.
    bool breakdown = false;
    // One pass leaves the yields out, to tell the outputs' own work from the event loop's.
    bool skipYields = false;
    long yields = 0, yieldsBefore = 0;
    double yieldUs = 0, longestYieldUs = 0;
    // The timed passes yield as the program does (paced); the breakdown times every real yield.
    PacedYield pacedYield;
    StationModel model(StationModel::Hooks{&messages,
                                           [&] {
                                               if (skipYields) return;
                                               if (!breakdown) {
                                                   pacedYield();
                                                   return;
                                               }
                                               const Clock::time_point t0 = Clock::now();
                                               QCoreApplication::processEvents();
                                               const double us = microseconds(t0, Clock::now());
                                               yieldUs += us;
                                               longestYieldUs = std::max(longestYieldUs, us);
                                               ++yields;
                                           },
                                           {}, [&ended](int) { ended = true; }});
    StationParts parts;
    parts.backend = &backend;
    installStation(model, parts);
    StartupServices services = startupServices(parts);
    services.configFile = configPath;
    StationStartup startup(model, services);
    if (startup.formLoad() != StartupOutcome::Running) return fail("the station's start-up did not finish");
    startDevices(parts);
    model.click(Control::BtnOpenEpic);

    StationState& state = model.state();
    // Each output step marks its end, so the poll's time can be told step by step.
    std::array<Clock::time_point, kOutputStepCount + 1> marks{};
    std::array<long, kOutputStepCount + 1> markYields{};
    std::array<double, kOutputStepCount + 1> stepUs{};
    std::array<long, kOutputStepCount + 1> stepYields{};
    for (std::size_t i = 1; i <= kOutputStepCount; ++i)
        if (i != static_cast<std::size_t>(OutputStep::Yield))
            model.outputSteps().append(static_cast<OutputStep>(i), [&, i] {
                if (!breakdown) return;
                marks[i] = Clock::now();
                markYields[i] = yields;
            });
    PollCycle& pollCycle = *parts.connectionPieces.pollCycle;
    StationSocket& socket = parts.connectionPieces.connection->socket();
    const auto connectBy = Clock::now() + std::chrono::seconds(5);
    while (socket.state() != kSocketConnected && Clock::now() < connectBy) QCoreApplication::processEvents();
    if (socket.state() != kSocketConnected) return fail("the station did not connect to the request sink");
    // Only the bench's own calls poll: no tick may land inside a timed poll.
    model.pollTimer().stop();
    model.activityTimer().stop();
    state.flags.simulatorActive = true;
    if (!state.flags.epicOpen)
        std::fprintf(stderr, "bench_station: the EPIC card did not open; polls run without it\n");

    // Frames spread over the whole flight, so consecutive polls see different values.
    const sim::SyntheticFlight flight(1, 50.0);
    std::vector<fd::FlightData> frames;
    for (int f = 0; f < 512; ++f) frames.push_back(flight.at(sim::SyntheticFlight::kLength * f / 512.0));
    // One pass keeps the record as it is from poll to poll, as most 1 ms polls find it between
    // two frames of the simulator.
    bool steadyRecord = false;
    const auto fill = [&](int i) {
        if (steadyRecord) i = 0;
        state.record = frames[static_cast<std::size_t>(i) % frames.size()];
        if (i & 1) {
            state.record.LightBits = ~state.record.LightBits;
            state.record.LightBits2 = ~state.record.LightBits2;
            state.record.LightBits3 = ~state.record.LightBits3;
            state.record.HSIBits = ~state.record.HSIBits;
        }
    };
    const auto poll = [&](int i) {
        fill(i);
        yieldsBefore = yields;
        const Clock::time_point t0 = Clock::now();
        pollCycle.tmrBrisko_Timer();
        QCoreApplication::processEvents();
        const Clock::time_point t1 = Clock::now();
        if (!breakdown) return microseconds(t0, t1);
        Clock::time_point from = t0;
        long fromYields = yieldsBefore;
        for (std::size_t s = 1; s <= kOutputStepCount; ++s)
            if (marks[s] > from) {
                stepUs[s] += microseconds(from, marks[s]);
                stepYields[s] += markYields[s] - fromYields;
                from = marks[s];
                fromYields = markYields[s];
            }
        stepUs[0] += microseconds(from, t1);
        return microseconds(t0, t1);
    };
    const auto timedPolls = [&](int count) { return suitetest::spreadOfCalls(poll, count / 10, count); };

    // What two consecutive polls write, for the baseline.
    for (int i = 0; i < 4; ++i) poll(i);
    std::vector<Replay> writes[2];
    for (int i = 0; i < 2; ++i) {
        backend.clearWrites();
        poll(i);
        for (const devices::WriteRecord& w : backend.writes())
            writes[i].push_back({backend.board(w.serial).get(), w});
    }
    const std::size_t writesPerPoll = writes[0].size();
    std::size_t refused = 0;
    for (const auto& list : writes)
        refused += static_cast<std::size_t>(
            std::count_if(list.begin(), list.end(), [](const Replay& r) { return !r.write.ok; }));

    const suitetest::Spread bare = suitetest::spreadOfCalls(
        [&](int i) {
            const Clock::time_point t0 = Clock::now();
            for (const Replay& r : writes[i & 1]) replay(r);
            return microseconds(t0, Clock::now());
        },
        warmUpPolls, pollCount);
    // What every poll costs before any output: the "Y" request written to the socket and the event
    // loop's turn after it.
    const suitetest::Spread fixed = suitetest::spreadOfCalls(
        [&](int) {
            const Clock::time_point t0 = Clock::now();
            socket.send("Y");
            QCoreApplication::processEvents();
            return microseconds(t0, Clock::now());
        },
        warmUpPolls, pollCount);
    // The same, each request some 20 us after the last one's turn as between two polls: the sink's
    // reading thread has gone to sleep by then, and the send wakes it.
    const suitetest::Spread spaced = suitetest::spreadOfCalls(
        [&](int) {
            const Clock::time_point idle = Clock::now() + std::chrono::microseconds(20);
            while (Clock::now() < idle) {
            }
            const Clock::time_point t0 = Clock::now();
            socket.send("Y");
            QCoreApplication::processEvents();
            return microseconds(t0, Clock::now());
        },
        warmUpPolls, pollCount);
    const suitetest::Spread headless = timedPolls(pollCount);
    skipYields = true;
    const suitetest::Spread noYields = timedPolls(pollCount);
    skipYields = false;
    steadyRecord = true;
    const suitetest::Spread steady = timedPolls(pollCount);
    steadyRecord = false;

    // Heap allocations per poll, counted over polls of their own after the timed passes have
    // settled every buffer: every value changing, then the record unchanged.
    const auto allocationsPerPoll = [&](bool unchanged, int count) {
        steadyRecord = unchanged;
        const long before = suitetest::allocations.load();
        for (int i = 0; i < count; ++i) poll(i);
        steadyRecord = false;
        return double(suitetest::allocations.load() - before) / count;
    };
    const int allocationPolls = std::max(10, pollCount / 10);
    const double changingAllocations = allocationsPerPoll(false, allocationPolls);
    const double steadyAllocations = allocationsPerPoll(true, allocationPolls);

    std::vector<std::unique_ptr<GridTableModel>> models;
    for (Grid& grid : state.grids) models.push_back(std::make_unique<GridTableModel>(grid));
    const suitetest::Spread withModels = timedPolls(pollCount);
    models.clear();

    // The station window itself, shown offscreen: its own grid models and views, its labels.
    suitetest::Spread withWindow;
    PaintCounter paints;
    {
        FrmMondrel window(model);
        window.show();
        QCoreApplication::processEvents();
        app.installEventFilter(&paints);
        withWindow = timedPolls(windowPolls);
        app.removeEventFilter(&paints);
    }

    breakdown = true;
    const suitetest::Spread instrumented = timedPolls(pollCount);

    std::printf("bench_station: one poll (tmrBrisko_Timer and the event loop's next turn), %d polls each\n",
                pollCount);
    std::printf("tables: LED-64 %zu + %zu rows, InterfaceKit %zu + %zu, TextLED %zu + %zu, TextLCD %zu + %zu, "
                "gauges %zu, EPIC %zu\n",
                dataRows(state.table(ConfigTableId::PLED64_1)), dataRows(state.table(ConfigTableId::PLED64_2)),
                dataRows(state.table(ConfigTableId::P01616_1)), dataRows(state.table(ConfigTableId::P01616_2)),
                dataRows(state.table(ConfigTableId::PTLED_1)), dataRows(state.table(ConfigTableId::PTLED_2)),
                dataRows(state.table(ConfigTableId::PTLCD_1)), dataRows(state.table(ConfigTableId::PTLCD_2)),
                dataRows(state.table(ConfigTableId::GAUGES)), dataRows(state.table(ConfigTableId::EPICAnalogs)));
    std::printf("boards: %s; EPIC card %s; TCP/IP connected (\"Y\" sent each poll)\n", kBoards,
                state.flags.epicOpen ? "open (libnestwire over the virtual card)" : "NOT open");
    std::printf("device writes per poll: %zu (%zu refused over two polls)\n", writesPerPoll, refused);
    std::printf("%-50s %10s %10s %11s %11s\n", "", "median us", "p99 us", "of 1 ms", "x baseline");
    const auto row = [&](const std::string& what, const suitetest::Spread& f) {
        std::printf("%-50s %10.2f %10.2f %10.2f%% %11.2f\n", what.c_str(), f.median, f.p99,
                    f.median / kMinPollIntervalUs * 100, f.median / bare.median);
    };
    row("baseline: " + std::to_string(writesPerPoll) + " bare writes", bare);
    row("the \"Y\" request and the event loop's turn alone", fixed);
    row("the same, 20 us after the last (its reader asleep)", spaced);
    row("poll, no window", headless);
    row("poll, yields left out", noYields);
    row("poll, the record unchanged (no output changes)", steady);
    row("poll, the 13 grid models attached", withModels);
    row("poll, the window shown (" + std::to_string(windowPolls) + " polls, " +
            QGuiApplication::platformName().toStdString() + ")",
        withWindow);
    std::printf("heap allocations per poll (no window, %d polls each): every value changing %.2f, the record "
                "unchanged %.2f\n",
                allocationPolls, changingAllocations, steadyAllocations);
    std::printf("targets: every value changing at most 8x the baseline: %s (%.2fx); the record unchanged at most 4x: "
                "%s (%.2fx); 0 allocations per poll: %s\n",
                headless.median <= 8 * bare.median ? "met" : "NOT met", headless.median / bare.median,
                steady.median <= 4 * bare.median ? "met" : "NOT met", steady.median / bare.median,
                changingAllocations == 0 && steadyAllocations == 0 ? "met" : "NOT met");
    std::printf("the window painted %.1f times per poll (%.1f widget paints)\n",
                double(paints.windowPaints) / (windowPolls + windowPolls / 10),
                double(paints.widgetPaints) / (windowPolls + windowPolls / 10));
    const double targetUs = kTargetShare * kMinPollIntervalUs;
    std::printf("target: the whole poll within %.0f us (%.0f%% of 1 ms) without a window: %s (median %.2f us)\n",
                targetUs, kTargetShare * 100, headless.median <= targetUs ? "met" : "NOT met", headless.median);
    // Polls send their request to a reader that has gone to sleep, so the spaced figure is what a
    // poll pays; with the writes every poll makes, even over an unchanged record, it is the least
    // any poll can cost on this machine.
    const double floorUs = spaced.median + bare.median;
    std::printf("of which the request as polls send it, the loop's turn and the bare writes: %.2f us (%.2fx the "
                "baseline, the least a poll can cost here); the station's own work: %.2f us every value changing, "
                "%.2f us the record unchanged\n",
                floorUs, floorUs / bare.median, headless.median - floorUs, steady.median - floorUs);
    const double polls = warmUpPolls + pollCount;
    std::printf("where the time goes without a window (mean per poll over a pass that times each piece, median "
                "%.2f us; step 1 includes PollFlightData's own work, the \"Y\" sent, and step 4's yield is "
                "counted in step 5):\n",
                instrumented.median);
    for (std::size_t s = 1; s <= kOutputStepCount; ++s)
        if (s != static_cast<std::size_t>(OutputStep::Yield))
            std::printf("  step %2zu %8.2f us, %4.1f yields\n", s, stepUs[s] / polls, double(stepYields[s]) / polls);
    std::printf("  after   %8.2f us (the event loop's turn after the poll)\n", stepUs[0] / polls);
    std::printf("  yields: %.1f per poll, %.2f us each on average (the longest %.0f us), %.2f us of the poll\n",
                double(yields) / polls, yieldUs / double(yields), longestYieldUs, yieldUs / polls);
    if (messages.count) std::printf("messages shown during the run: %d\n", messages.count);

    model.shutDownStation(0);
    return ended ? 0 : 1;
}
