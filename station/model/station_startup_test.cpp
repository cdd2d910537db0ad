#include "station/model/station_startup.h"

#include "station/model/wiring.h"
#include "station/outputs/device_management.h"

#include "testing/list_sink.h"
#include "testing/qt_app.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace station {
namespace {

constexpr std::string_view kRequired =
    "[PTLED-1]\r\n0,Fuel Flow,FUELFLOW,\r\n"
    "[PTLED-2]\r\n"
    "[PTLCD-1]\r\n1,PFL Line 1,PFD,\r\n"
    "[PTLCD-2]\r\n"
    "[EPICAnalogs]\r\n10,Lamp word 1,LIGHTBITS,\r\n13,Engine RPM,RPM,\r\n";

class MemoryFiles final : public ConfigFileSystem {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> reads;
    bool exists(std::string_view name) const override { return files.count(std::string(name)) != 0; }
    bool copyFile(std::string_view from, std::string_view to) override
    {
        if (!exists(from)) return false;
        files[std::string(to)] = files[std::string(from)];
        return true;
    }
    std::optional<std::string> readAll(std::string_view name) const override
    {
        const_cast<MemoryFiles*>(this)->reads.emplace_back(name);
        const auto it = files.find(std::string(name));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
};

struct NoManager final : devices::DeviceManager {};

// One station with every hook recorded in one trace, in the order things happened.
class Startup : public ::testing::Test {
protected:

    Startup()
    {
        sink.during = [this] {
            trace.push_back("message " + sink.shown.back().first);
            if (whileShown) whileShown();
        };
        model = std::make_unique<StationModel>(StationModel::Hooks{
            &sink, [this] { trace.push_back("yield"); if (onYield) onYield(); }, [this] { trace.push_back("beep"); },
            [this](int status) { trace.push_back("end " + std::to_string(status)); ends.push_back(status); }});
        for (int i = 1; i <= static_cast<int>(kShutdownStepCount); ++i)
            model->shutdownSteps().set(static_cast<ShutdownStep>(i),
                                       [this, i] { trace.push_back("shutdown " + std::to_string(i)); });
        for (const Control c : {Control::OptTcpIp, Control::OptDcom})
            model->setControlHandler(c, [this, c](bool) {
                const WindowState& w = model->state().window;
                trace.push_back(std::string(c == Control::OptTcpIp ? "click TCP/IP" : "click DCOM") +
                                (model->state().flags.screenUpdate ? " screen" : "") + " address=" + w.address);
            });
        services.files = &files;
        services.deviceFactory = [this](devices::DeviceEvents&) {
            trace.push_back("factory");
            return devices::ManagerResult{std::make_unique<NoManager>(), {}};
        };
        services.resetDeviceCounters = [this] { trace.push_back("counters"); };
        services.setUpDeviceList = [this] { trace.push_back("device list"); };
        services.stepDone = [this](int step) { trace.push_back("step " + std::to_string(step)); };
    }

    StartupOutcome run()
    {
        startup = std::make_unique<StationStartup>(*model, services);
        return startup->formLoad();
    }

    std::vector<std::string> only(std::string_view prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& t : trace)
            if (t.rfind(prefix, 0) == 0) out.push_back(t);
        return out;
    }
    std::ptrdiff_t at(std::string_view entry) const
    {
        return std::find(trace.begin(), trace.end(), entry) - trace.begin();
    }

    QCoreApplication& app = suitetest::ensureApplication();
    std::vector<std::string> trace;
    std::vector<int> ends;
    suitetest::ListSink sink;
    std::function<void()> whileShown;  // runs while the box is up, as a signal's shutdown would
    MemoryFiles files;
    StartupServices services;
    std::function<void()> onYield;
    std::unique_ptr<StationModel> model;
    std::unique_ptr<StationStartup> startup;
};

std::vector<std::string> steps(int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("step " + std::to_string(i));
    return out;
}

TEST_F(Startup, NineteenStepsInOrderWithTheirEffects)
{
    files.files["Mondrel.cfg"] = "[TCPIP-IP]\r\n10.0.0.7\r\n[COMPREF]\r\nTCPIP\r\n[TCPIP-PORT]\r\n1001\r\n"
                                 "[NOSCREENUPDATE]\r\nfalse\r\n[UPDATEEPICANYWAY]\r\ntrue\r\n" +
                                 std::string(kRequired);
    model->state().window.pollInterval = 40;  // as --poll presets it
    model->state().flags.simulatorActive = true;
    model->state().flags.epicOpen = true;
    model->state().window.labels[kLabelGForce] = "9";
    ASSERT_EQ(run(), StartupOutcome::Running);

    EXPECT_EQ(only("step"), steps(1, 19));
    // The manager at 7, the counters at 8, the connection inside the parse (address already in
    // its box, screen-update flag still clear), the device list at 12, the grids' yields at 13.
    EXPECT_EQ(at("factory"), at("step 6") + 1);
    EXPECT_EQ(at("counters"), at("step 7") + 1);
    EXPECT_EQ(at("click TCP/IP address=10.0.0.7"), at("step 9") + 1);
    EXPECT_EQ(at("device list"), at("step 11") + 1);
    const auto yields = std::count(trace.begin() + at("step 12"), trace.begin() + at("step 13"), "yield");
    EXPECT_EQ(yields, 9 + 2 + 3);  // nine mapping grids, two EPIC rows, three between the groups
    EXPECT_EQ(only("click"), (std::vector<std::string>{"click TCP/IP address=10.0.0.7"}));
    EXPECT_TRUE(only("message").empty());
    EXPECT_TRUE(only("shutdown").empty());
    EXPECT_TRUE(ends.empty());

    const StationState& s = model->state();
    EXPECT_EQ(s.window.title, "Mondrel Version 0.80");
    EXPECT_EQ(s.window.topTwips, 1000);
    EXPECT_EQ(s.window.rightMarginTwips, 100);
    EXPECT_TRUE(s.window.placed);
    EXPECT_EQ(s.window.statusText, "Tarvex");
    for (std::size_t t = 0; t < 10; ++t) {
        EXPECT_EQ(s.window.tabVisible[t], t != 6 && t != 7) << t;
        EXPECT_EQ(s.window.tabEnabled[t], t != 9) << t;
    }
    EXPECT_FALSE(s.window.siocEnabled);
    EXPECT_EQ(s.window.address, "10.0.0.7");
    EXPECT_EQ(s.window.port, "1001");
    EXPECT_EQ(s.window.connectType, ConnectType::TcpIp);
    EXPECT_FALSE(s.flags.simulatorActive);
    EXPECT_TRUE(s.flags.screenUpdate);
    EXPECT_FALSE(s.flags.epicOpen);
    EXPECT_TRUE(s.flags.updateEpicAnyway);
    EXPECT_EQ(s.window.labels[kLabelGForce], "");
    EXPECT_EQ(model->pollTimer().interval(), 40);
    EXPECT_EQ(s.window.timerValue, "40");
    EXPECT_TRUE(model->pollTimer().isActive());
    EXPECT_TRUE(model->activityTimer().isActive());
    // Coarse timers run up to 5% long: a 250 ms poll would come every 261 ms.
    EXPECT_EQ(model->pollTimer().timerType(), Qt::PreciseTimer);
    EXPECT_EQ(model->activityTimer().timerType(), Qt::PreciseTimer);
    EXPECT_EQ(s.grid(GridId::Epic).textOr(2, 1), "Engine RPM");
    EXPECT_EQ(s.grid(GridId::MfdLeft).rows(), 21);
    EXPECT_TRUE(s.table(ConfigTableId::PTLED_1));
    EXPECT_TRUE(startup->deviceManager());
}

TEST_F(Startup, DcomIsSelectedWhenTheFileSelectsNothing)
{
    files.files["Mondrel.cfg"] = "[NOSCREENUPDATE]\r\nTRUE\r\n" + std::string(kRequired);
    ASSERT_EQ(run(), StartupOutcome::Running);
    EXPECT_EQ(only("click"), (std::vector<std::string>{"click DCOM address="}));
    EXPECT_EQ(at("click DCOM address="), at("step 16") + 1);
    EXPECT_EQ(model->state().window.connectType, ConnectType::Dcom);
    EXPECT_FALSE(model->state().flags.screenUpdate);  // "Update Lights/Gauges - Not Screen" ticked
    EXPECT_FALSE(model->state().flags.updateEpicAnyway);
}

TEST_F(Startup, WarningsOfTheFileAreSaidOnceEachAndItsCalibrationIsLoaded)
{
    std::vector<std::string> warnings;
    services.configWarning = [&](const std::string& line) { warnings.push_back(line); };
    files.files["Mondrel.cfg"] = std::string(kRequired) +
                                 "[GAUGES]\r\n0,Airspeed,KIASS,0\r\n[CALIBRATION]\r\nP4SERVO-2,1,0..200,0:0 10:100\r\n";
    ASSERT_EQ(run(), StartupOutcome::Running);
    const std::size_t gauges = std::count(kRequired.begin(), kRequired.end(), '\n') + 2;
    EXPECT_EQ(warnings, (std::vector<std::string>{"Mondrel.cfg:" + std::to_string(gauges) +
                                                  ": warning: \"KIASS\" is no gauge keyword: the row shows the "
                                                  "file's own text and reads no flight data (did you mean KIAS?)"}));
    ASSERT_NE(model->state().calibrations.find(ServoBoardId::FourServo2, 1), nullptr);
    EXPECT_EQ(model->state().calibrations.count(), 1u);
}

TEST_F(Startup, LowerCaseDcomSelectsTcpIpAndScreenFlagIsClearDuringTheParse)
{
    files.files["Mondrel.cfg"] = "[COMPREF]\r\ndcom\r\n" + std::string(kRequired);
    ASSERT_EQ(run(), StartupOutcome::Running);
    EXPECT_EQ(only("click"), (std::vector<std::string>{"click TCP/IP address="}));
}

TEST_F(Startup, EachRequiredSectionMissingShowsTheErrorThenShutsDown)
{
    for (const std::string section : {"PTLED-1", "PTLED-2", "PTLCD-1", "PTLCD-2", "EPICAnalogs"}) {
        SCOPED_TRACE(section);
        trace.clear();
        ends.clear();
        sink.shown.clear();
        std::string file(kRequired);
        const std::size_t from = file.find("[" + section + "]");
        const std::size_t to = file.find('[', from + 1);
        file.erase(from, to == std::string::npos ? std::string::npos : to - from);
        files.files["Mondrel.cfg"] = file;
        model = std::make_unique<StationModel>(StationModel::Hooks{
            &sink, [this] { trace.push_back("yield"); }, {},
            [this](int status) { trace.push_back("end " + std::to_string(status)); ends.push_back(status); }});
        for (int i = 1; i <= static_cast<int>(kShutdownStepCount); ++i)
            model->shutdownSteps().set(static_cast<ShutdownStep>(i),
                                       [this, i] { trace.push_back("shutdown " + std::to_string(i)); });

        ASSERT_EQ(run(), StartupOutcome::Failed);
        ASSERT_EQ(sink.shown.size(), 1u);
        EXPECT_EQ(sink.shown[0].first, "Mondrel Error");
        const std::string& text = sink.shown[0].second;
        EXPECT_NE(text.find("[" + section + "]"), std::string::npos) << text;
        EXPECT_NE(text.find("\rGenerated by: Form_Load\rSource: "), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 3), "(9)");
        // The box, then every shutdown step once, then the end; nothing after step 12.
        const std::vector<std::string> tail(trace.begin() + at("message Mondrel Error"), trace.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"message Mondrel Error", "shutdown 1", "shutdown 2", "shutdown 3",
                                                  "shutdown 4", "shutdown 5", "shutdown 6", "shutdown 7", "end 1"}));
        EXPECT_EQ(only("step").back(), "step 12");
        EXPECT_EQ(ends, std::vector<int>{1});
        EXPECT_TRUE(model->isEnding());
    }
}

TEST_F(Startup, FailingDeviceFactoryIsAStartupFailure)
{
    files.files["Mondrel.cfg"] = std::string(kRequired);
    services.deviceFactory = [](devices::DeviceEvents&) {
        return devices::ManagerResult{nullptr, "The Phidgets library is not installed"};
    };
    ASSERT_EQ(run(), StartupOutcome::Failed);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].first, "Mondrel Error");
    EXPECT_EQ(sink.shown[0].second, "The Phidgets library is not installed\rGenerated by: Form_Load\r"
                                    "Source: PhidgetManager(429)");
    EXPECT_EQ(only("step").back(), "step 6");
    EXPECT_TRUE(files.reads.empty());
    EXPECT_EQ(only("shutdown").size(), 7u);
    EXPECT_EQ(ends, std::vector<int>{1});
    EXPECT_FALSE(startup->deviceManager());
}

TEST_F(Startup, SecondCopyIsRefusedWithoutTheShutdown)
{
    services.claimInstance = [] { return appkit::InstanceClaim{appkit::InstanceClaim::Result::HeldByAnother, {}, 0}; };
    ASSERT_EQ(run(), StartupOutcome::Refused);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0], (std::pair<std::string, std::string>{
                                 "Duplicate Execution", "A Previous Instance of Mondrel Is Running.  Please Press Ok"}));
    EXPECT_TRUE(only("step").empty());
    EXPECT_TRUE(only("shutdown").empty());
    EXPECT_TRUE(only("factory").empty());
    EXPECT_EQ(ends, std::vector<int>{1});
    EXPECT_TRUE(model->state().window.title.empty());
}

TEST_F(Startup, ConfigurationMessagesEndTheProcessWithoutTheShutdown)
{
    // Neither file.
    ASSERT_EQ(run(), StartupOutcome::Ended);
    EXPECT_EQ(sink.shown.at(0).first, "Missing Config");
    EXPECT_TRUE(only("shutdown").empty());
    EXPECT_EQ(ends, std::vector<int>{1});

    // A format error after a COMPREF: the connection was already made, then the message and the end.
    trace.clear();
    ends.clear();
    sink.shown.clear();
    model = std::make_unique<StationModel>(StationModel::Hooks{
        &sink, {}, {}, [this](int status) { trace.push_back("end " + std::to_string(status)); ends.push_back(status); }});
    model->setControlHandler(Control::OptTcpIp, [this](bool) { trace.push_back("click TCP/IP"); });
    files.files["Mondrel.cfg"] = "[COMPREF]\r\nTCPIP\r\n[PLED64-1]\r\n0,a,1,1\r\n/ comment\r\n1,b,2,1\r\n";
    ASSERT_EQ(run(), StartupOutcome::Ended);
    EXPECT_LT(at("click TCP/IP"), at("message Mondrel"));
    EXPECT_EQ(sink.shown.at(0).first, "Mondrel");
    EXPECT_EQ(sink.shown.at(0).second, formatErrorMessage());
    EXPECT_EQ(ends, std::vector<int>{1});
    EXPECT_TRUE(only("shutdown").empty());
}

TEST_F(Startup, ShutdownWhileAFailureShowsStillEndsWithStatusOne)
{
    // SIGINT, SIGTERM or the window's close while the box is up run the shutdown from inside it.
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        bool heldByAnother;
        const char* title;
        int status;
    };
    std::string noPtled(kRequired);
    noPtled.erase(0, noPtled.find("[PTLED-2]"));
    const Case cases[] = {
        {"second copy", {{"Mondrel.cfg", std::string(kRequired)}}, true, "Duplicate Execution", 1},
        {"no file", {}, false, "Missing Config", 1},
        {"format error", {{"Mondrel.cfg", "text\r\n" + std::string(kRequired)}}, false, "Mondrel", 1},
        {"required section missing", {{"Mondrel.cfg", noPtled}}, false, "Mondrel Error", 1},
        {"upgrade, no failure", {{"Brisko.cfg", std::string(kRequired)}}, false, "Upgrade Complete", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ends.clear();
        sink.shown.clear();
        files.files = c.files;
        model = std::make_unique<StationModel>(StationModel::Hooks{&sink, {}, {}, [this](int s) { ends.push_back(s); }});
        services.claimInstance = [held = c.heldByAnother] {
            using Result = appkit::InstanceClaim::Result;
            return appkit::InstanceClaim{held ? Result::HeldByAnother : Result::Claimed, {}, 0};
        };
        whileShown = [this] { model->shutDownStation(0); };
        run();
        ASSERT_FALSE(sink.shown.empty());
        EXPECT_EQ(sink.shown.front().first, c.title);
        EXPECT_EQ(ends, std::vector<int>{c.status});
    }
    whileShown = nullptr;
}

TEST_F(Startup, ExplicitFileIsUsedAsItIsAndTheOldNameIsUpgradedOnlyByDefault)
{
    files.files["Brisko.cfg"] = std::string(kRequired);
    services.configFile = "other.cfg";
    ASSERT_EQ(run(), StartupOutcome::Failed);  // other.cfg does not exist: no upgrade, an error
    EXPECT_EQ(sink.shown.at(0).first, "Mondrel Error");
    EXPECT_NE(sink.shown.at(0).second.find("other.cfg"), std::string::npos);
    EXPECT_FALSE(files.exists("Mondrel.cfg"));

    sink.shown.clear();
    model = std::make_unique<StationModel>(StationModel::Hooks{&sink, {}, {}, {}});
    services.configFile.reset();
    ASSERT_EQ(run(), StartupOutcome::Running);
    EXPECT_EQ(sink.shown.at(0).first, "Upgrade Complete");
    EXPECT_TRUE(files.exists("Mondrel.cfg"));
}

TEST_F(Startup, ShutdownInsideAYieldStopsStartUp)
{
    files.files["Mondrel.cfg"] = std::string(kRequired);
    int yields = 0;
    onYield = [&] {
        if (++yields == 3) model->click(Control::MnuExit);  // the menu, inside the third grid yield
    };
    StationParts parts;
    installShutdown(*model, parts);
    for (int i = 2; i <= static_cast<int>(kShutdownStepCount); ++i)
        model->shutdownSteps().set(static_cast<ShutdownStep>(i),
                                   [this, i] { trace.push_back("shutdown " + std::to_string(i)); });
    ASSERT_EQ(run(), StartupOutcome::ShutDown);
    EXPECT_EQ(only("step").back(), "step 12");
    EXPECT_EQ(only("shutdown").size(), 7u);
    EXPECT_EQ(ends, std::vector<int>{0});
    EXPECT_TRUE(only("click").empty());  // no DCOM default after the shutdown
}

TEST_F(Startup, EveryShutdownRouteRunsTheListOnce)
{
    // The model's own shutdown table, timers included.
    model = std::make_unique<StationModel>(StationModel::Hooks{&sink, {}, {}, [this](int s) { ends.push_back(s); }});
    StationParts parts;
    std::vector<std::string> seen;
    model->shutdownSteps().set(ShutdownStep::DeviceLog, [&] { seen.push_back("log"); });
    model->shutdownSteps().set(ShutdownStep::ReleaseDevices, [&] { seen.push_back("release"); });
    installShutdown(*model, parts);
    // The menu; then the window's close and the menu again arriving inside the shutdown, and a
    // signal's call after it: the list runs once.
    model->shutdownSteps().set(ShutdownStep::LampsOff, [&] {
        seen.push_back("lamps");
        model->shutDownStation(0);
        model->click(Control::MnuExit);
    });
    model->pollTimer().start();
    model->click(Control::MnuExit);
    model->shutDownStation(0);
    EXPECT_EQ(seen, (std::vector<std::string>{"log", "lamps", "release"}));
    EXPECT_EQ(ends, std::vector<int>{0});
    EXPECT_FALSE(model->pollTimer().isActive());
}

TEST_F(Startup, GridDumpIsWrittenAfterTheLogLineAndBeforeTheLampsGoDark)
{
    QTemporaryDir dir;
    StationParts parts;
    parts.gridDumpPath = (dir.path() + "/g.json").toStdString();
    std::vector<std::string> seen;
    const auto dumped = [&] { return std::ifstream(parts.gridDumpPath).good(); };
    model->shutdownSteps().set(ShutdownStep::DeviceLog, [&] { seen.push_back(dumped() ? "log after dump" : "log"); });
    installShutdown(*model, parts);
    model->shutdownSteps().set(ShutdownStep::LampsOff, [&] { seen.push_back(dumped() ? "lamps" : "lamps, no dump"); });
    model->state().grid(GridId::Devices).setText(0, 0, "#");
    model->state().grid(GridId::Devices).setColour(1, 1, kColourGreen);
    model->shutDownStation(0);
    EXPECT_EQ(seen, (std::vector<std::string>{"log", "lamps"}));
    std::ifstream in(parts.gridDumpPath);
    std::stringstream json;
    json << in.rdbuf();
    EXPECT_NE(json.str().find("{\"index\":4,\"rows\":[[\"#\",\"\",\"\"]"), std::string::npos);
    EXPECT_NE(json.str().find("{\"row\":1,\"col\":1,\"colour\":65280}"), std::string::npos);
}

TEST_F(Startup, WiredStationListsTheVirtualBoardsOnceStartUpIsDone)
{
    std::stringstream log;
    devices::DescriptionResult boards = devices::parseDescription("PhidgetLED@101,PhidgetServo:4@401");
    ASSERT_TRUE(boards.ok()) << boards.error;
    devices::VirtualBackend backend(boards.boards, {}, [] { return 0.5; });
    backend.setLogStream(&log);
    QTemporaryDir dir;
    StationParts parts;
    parts.backend = &backend;
    parts.gridDumpPath = (dir.path() + "/g.json").toStdString();
    installStation(*model, parts);
    StartupServices wired = startupServices(parts);
    wired.files = &files;
    files.files["Mondrel.cfg"] = std::string(kRequired);
    startup = std::make_unique<StationStartup>(*model, wired);
    ASSERT_EQ(startup->formLoad(), StartupOutcome::Running);
    EXPECT_EQ(model->state().grid(GridId::Devices).rows(), 1);  // set up, nothing attached yet
    startDevices(parts);
    const Grid& list = model->state().grid(GridId::Devices);
    ASSERT_EQ(list.rows(), 3);
    EXPECT_EQ(list.textOr(1, 1), "PhidgetLED");
    EXPECT_EQ(list.textOr(2, 1), "PhidgetServo(4)");
    EXPECT_EQ(list.colour(2, 1), kColourGreen);
    EXPECT_NE(parts.devices->slot(BoardSlot::Led64_1), nullptr);

    model->click(Control::MnuExit);
    EXPECT_EQ(ends, std::vector<int>{0});
    EXPECT_NE(log.str().find("\"op\":\"shutdown\""), std::string::npos);
    EXPECT_TRUE(std::ifstream(parts.gridDumpPath).good());
    EXPECT_EQ(parts.devices->slot(BoardSlot::Led64_1), nullptr);  // released
}

TEST_F(Startup, BoardsAndPollsInsideStartUpYieldsFindHalfBuiltGrids)
{
    devices::DescriptionResult boards = devices::parseDescription("PhidgetLED@101,PhidgetTextLCD@301");
    ASSERT_TRUE(boards.ok()) << boards.error;
    devices::VirtualBackend backend(boards.boards, {}, [] { return 0.0; });
    StationParts parts;
    parts.backend = &backend;
    installStation(*model, parts);
    StartupServices wired = startupServices(parts);
    wired.files = &files;
    files.files["Mondrel.cfg"] = "[PLED64-1]\r\n0,Master Caution,1,1\r\n[GAUGES]\r\n0,Airspeed,KIAS,0\r\n" +
                                 std::string(kRequired);
    // In every yield a poll runs every output step, as a tick would (never nested inside a
    // running poll's own yields); the boards attach in the first one, after the device list was
    // set up.
    int yields = 0;
    bool polling = false;
    onYield = [&] {
        if (++yields == 1) backend.attachInitial();
        if (polling) return;
        polling = true;
        model->state().record.LightBits = 1;
        model->outputSteps().run(model->state().flags, [this] { model->yield(); });
        polling = false;
    };
    startup = std::make_unique<StationStartup>(*model, wired);
    ASSERT_EQ(startup->formLoad(), StartupOutcome::Running);
    EXPECT_GT(yields, 5);
    const Grid& list = model->state().grid(GridId::Devices);
    ASSERT_EQ(list.rows(), 3);  // bound and listed: the list existed before the grids were built
    EXPECT_EQ(list.textOr(2, 1), "PhidgetTextLCD");
    EXPECT_NE(parts.devices->slot(BoardSlot::Led64_1), nullptr);
    EXPECT_EQ(model->state().grid(GridId::Led64_1).textOr(1, 1), "Master Caution");
    EXPECT_EQ(model->state().grid(GridId::Led64_1).textOr(1, 2), "*");  // a poll in a later yield lit it
    EXPECT_EQ(model->state().grid(GridId::Gauges).textOr(0, 6), "P4S2");
}

}  // namespace
}  // namespace station
