// tarvex.exe's pieces that are not Windows calls: its command line, its loop on a fake clock, and
// a run of the server core on that loop over fake sockets and areas, as the console shows it.
#include "server/console/console_loop.h"
#include "server/console/options.h"
#include "server/console/status_lines.h"

#include "flightdata/reply.h"
#include "testing/fake_area_source.h"
#include "testing/fake_stream_sockets.h"
#include "testing/list_sink.h"

#include <gtest/gtest.h>

namespace {

using server::console::ConsoleLoop;

TEST(ConsoleCommandLine, OptionsAndTheirErrors)
{
    const auto parse = [](std::vector<std::string> args) { return server::console::parseCommandLine(args); };
    const auto d = parse({});
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.options.portText, "1001");
    EXPECT_EQ(d.options.model, fd::MemoryModel::OF);
    EXPECT_EQ(d.options.interval, 250);
    EXPECT_EQ(d.options.area, "FalconSharedMemoryArea");
    EXPECT_EQ(d.options.bind, "");

    const auto o = parse({"--port=0", "--model", "BMS2", "--interval", "1", "--area", "Local\\Other", "--bind",
                          "127.0.0.1"});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.options.portText, "0");
    EXPECT_EQ(o.options.model, fd::MemoryModel::BMS2);
    EXPECT_EQ(o.options.interval, 1);
    EXPECT_EQ(o.options.area, "Local\\Other");
    EXPECT_EQ(o.options.bind, "127.0.0.1");
    EXPECT_EQ(parse({"--port", "1001abc"}).options.portText, "1001abc") << "the port box's leading number";
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"/?"}).options.help);
    EXPECT_TRUE(parse({"--version"}).options.version);

    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--port", "abc"}, "--port: \"abc\" does not give a port from 0 to 65535"},
        {{"--port", "70000"}, "--port: \"70000\" does not give a port from 0 to 65535"},
        {{"--port", ""}, "--port: \"\" does not give a port from 0 to 65535"},
        {{"--port"}, "--port needs a value"},
        {{"--model", "of"}, "--model: \"of\" is not one of OF, BMS2, AF"},
        {{"--interval", "0"}, "--interval: \"0\" is not a whole number of ms from 1 to 500"},
        {{"--interval", "501"}, "--interval: \"501\" is not a whole number of ms from 1 to 500"},
        {{"--area", "a\\b"}, "--area: \"a\\b\" is not a valid mapping name"},
        {{"--bind", ""}, "--bind needs an address"},
        {{"--listen"}, "unknown option \"--listen\" (see --help)"},
        {{"--help=1"}, "--help takes no value"},
    };
    for (const auto& c : bad) EXPECT_EQ(parse(c.args).error, c.error);
    const std::string usage = server::console::usageText();
    EXPECT_NE(usage.find("no window and no COM object"), std::string::npos);
}

// A clock that only the waits move.
struct FakeTime {
    double now = 0;
    std::vector<int> waits;
    ConsoleLoop::Clock clock() { return [this] { return now; }; }
};

TEST(ConsoleLoop, TicksOnAFixedScheduleAndRunsOneShots)
{
    FakeTime t;
    ConsoleLoop loop(t.clock());
    std::vector<double> ticks;
    std::vector<double> shots;
    loop.setTimerInterval(100);
    loop.startTimer();
    loop.after(30, [&] { shots.push_back(t.now); });
    loop.run(
        [&] {
            ticks.push_back(t.now);
            if (ticks.size() == 2) t.now += 250;  // a slow tick: the slots it covered are skipped
        },
        [&](int ms) {
            EXPECT_GE(ms, 0);
            EXPECT_LE(ms, ConsoleLoop::kMaxWaitMs);
            t.waits.push_back(ms);
            t.now += ms;
            return false;
        },
        [] { FAIL() << "nothing was ready"; }, [&] { return t.now >= 800; });
    EXPECT_EQ(ticks, (std::vector<double>{100, 200, 500, 600, 700}));
    EXPECT_EQ(shots, (std::vector<double>{30}));
}

TEST(ConsoleLoop, ServicesReadySocketsAndStopsFromInsideATick)
{
    FakeTime t;
    ConsoleLoop loop(t.clock());
    loop.setTimerInterval(10);
    loop.startTimer();
    int serviced = 0, ticks = 0;
    bool stop = false;
    loop.run(
        [&] {
            if (++ticks == 3) stop = true;
        },
        [&](int ms) {
            t.now += ms / 2.0;
            return true;  // a socket woke the wait halfway
        },
        [&] { ++serviced; }, [&] { return stop; });
    EXPECT_EQ(ticks, 3);
    EXPECT_GE(serviced, 3);
    EXPECT_EQ(t.now, 30) << "the loop ended with the tick that asked";

    // A new interval restarts the timer from now, as a window timer does; a stopped timer ticks no more.
    loop.setTimerInterval(50);
    EXPECT_TRUE(loop.isTimerRunning());
    loop.stopTimer();
    int after = 0;
    loop.run([&] { ++after; },
             [&](int ms) {
                 t.now += ms;
                 return false;
             },
             [] {}, [&] { return t.now >= 200; });
    EXPECT_EQ(after, 0);
}

// The console program's run, on the loop over fake sockets and areas: the status lines say what the
// window would show, and the served bytes are the Linux server's.
TEST(ConsoleRun, StatusLinesFollowTheSimulatorAndTheClients)
{
    platform::FakeAreaSource areas;
    areas.tellAreasApart(false);  // as on Windows
    platform::FakeStreamSockets sockets;
    suitetest::ListSink sink;
    FakeTime t;
    ConsoleLoop loop(t.clock());
    bool ended = false;
    int status = -1;
    server::ServerHooks hooks;
    loop.fillHooks(hooks);
    hooks.end = [&](int s) {
        ended = true;
        status = s;
    };
    hooks.hostInfo = [] { return server::HostInfo{"SIMPC", "192.168.1.20"}; };
    server::ServerCore core(areas, sockets, "Area", sink, hooks);
    std::vector<std::string> lines;
    server::console::StatusLines status_lines(
        core, [&](const std::string& l) { lines.push_back(l); }, [&](const std::string& l) { lines.push_back("! " + l); });
    core.addObserver(status_lines);
    core.setInterval(10);
    core.setPortText("0");
    core.start();
    lines.push_back(status_lines.waitingLine());
    core.setTransmit(true);
    ASSERT_TRUE(core.isListening());

    // Runs the loop for `ms` of fake time, the fake sockets serviced at every wait.
    const auto runFor = [&](double ms) {
        const double until = t.now + ms;
        loop.run([&] { core.tick(); },
                 [&](int wait) {
                     t.now += std::max(wait, 1);
                     return true;
                 },
                 [&] { core.tcp().serviceReady(); }, [&] { return ended || t.now >= until; });
    };
    runFor(50);
    auto area = areas.create("Area", fd::kMaxAreaSize);
    fd::FlightData record;
    record.KIAS = 321.5f;
    ASSERT_TRUE(fd::encodeArea(record, fd::MemoryModel::OF, *area));
    runFor(50);
    const int client = sockets.connect();
    runFor(20);
    sockets.clientSend(client, "Y");
    runFor(20);
    std::string expected;
    fd::writeReply(core.rawRecord(fd::MemoryModel::OF), fd::MemoryModel::OF, true, expected);
    EXPECT_EQ(sockets.clientReceived(client), expected);
    EXPECT_NE(expected.find("\r321.5\r"), std::string::npos);

    areas.remove("Area");
    area.reset();
    runFor(50);
    sockets.clientSend(client, "X");
    runFor(20);
    const auto active = fd::activityAnswer(true);
    EXPECT_EQ(sockets.clientReceived(client), std::string(active.data(), active.size()))
        << "the frozen area is still served, and the simulator still counts as active";
    sockets.clientEnd(client);
    runFor(20);
    core.shutdown(0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "waiting for the simulator: Area as Open Falcon, looked for every 10 ms",
                         "host SIMPC, address 192.168.1.20",
                         "Listening on 0.0.0.0:40000",
                         "simulator found: Area attached as Open Falcon, copied every 10 ms",
                         "clients connected: 1",
                         "simulator lost: Area is gone; its last values are served until it is back",
                         "clients connected: 0",
                         "stopped",
                     }));
    EXPECT_TRUE(sink.shown.empty());
}

}  // namespace
