// The analog and EPIC outputs plugged into the station model. The EPIC tests bind the real
// libnestwire.so by file name, over libepicio, and read what the card got from EPICIO_LOG; each
// runs in a child process that loads the library afresh, since its registers live as long as the
// process.
#include "wiring.h"


#include "nestwire_library.h"
#include "station_model.h"
#include "station/outputs/fake_servo_test.h"
#include "testing/list_sink.h"
#include "testing/paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace station {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

std::string nestwirePath() { return suitetest::libraryPath("libnestwire.so"); }
std::string epicioPath() { return suitetest::libraryPath("libepicio.so"); }

using Messages = suitetest::ListSink;

// A model with the gauges and EPIC outputs installed over `nestwire` and the given boards.
struct Station {
    Messages messages;
    int yields = 0;
    std::vector<std::string> deviceRows;
    ServoBoards boards;
    StationModel model;

    explicit Station(std::shared_ptr<NestwireBinding> nestwire)
        : model(StationModel::Hooks{&messages, [this] { ++yields; }, {}, {}})
    {
        installGauges(model,
                      GaugeDevices{[this] { return boards; },
                                   [this](std::int16_t n, std::string_view name, std::string_view version,
                                          std::string_view serial) {
                                       deviceRows.push_back(std::to_string(n) + "," + std::string(name) + ","
                                                            + std::string(version) + "," + std::string(serial));
                                   }},
                      std::move(nestwire));
    }

    StationState& state() { return model.state(); }
    void poll() { model.outputSteps().run(state().flags, [this] { model.yield(); }); }
    void epicRows(ConfigTable rows)
    {
        state().grid(GridId::Epic) = Grid(static_cast<int>(rows.size()) + 1, 4);
        state().table(ConfigTableId::EPICAnalogs) = std::move(rows);
    }
    std::string epicText(std::size_t row) const { return (*model.state().table(ConfigTableId::EPICAnalogs))[row][3]; }
};

std::shared_ptr<NestwireBinding> realLibrary(std::vector<std::string> candidates = {nestwirePath()})
{
    return std::make_shared<NestwireLibrary>(std::move(candidates), nestwireExports());
}

// Runs `body` in a child process whose card logs to a file of its own; `body` gets that file.
void inFreshProcess(const std::function<void(const std::string& log)>& body, bool cardAbsent = false)
{
    char dir[] = "/tmp/gauge_wiring_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/epicio.log";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("EPICIO_LOG", log.c_str(), 1);
        if (cardAbsent)
            ::setenv("EPICIO_CARD", "absent", 1);
        else
            ::unsetenv("EPICIO_CARD");
        body(log);
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed (its failures are printed above)";
    std::remove(log.c_str());
    ::rmdir(dir);
}

std::vector<std::string> logLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The log's SendPH lines as "pigeonhole b0 b1 b2 b3".
std::vector<std::string> sends(const std::string& log)
{
    std::vector<std::string> out;
    for (const std::string& line : logLines(log)) {
        int handle, ph, b0, b1, b2, b3, result;
        if (std::sscanf(line.c_str(), "SendPH %d %d %d %d %d %d -> %d", &handle, &ph, &b0, &b1, &b2, &b3, &result) == 7)
            out.push_back(std::to_string(ph) + " " + std::to_string(b0) + " " + std::to_string(b1) + " "
                          + std::to_string(b2) + " " + std::to_string(b3));
    }
    return out;
}

// ---- What the card receives ----------------------------------------------------------------------

struct CardCase {
    std::string name;
    ConfigTable rows;
    std::function<void(fd::FlightData&)> set;
    std::vector<std::string> texts;
    std::vector<std::string> sends;
};

class EpicCard : public ::testing::TestWithParam<CardCase> {};

TEST_P(EpicCard, OnePollSendsWhatTheRowsSay)
{
    const CardCase c = GetParam();
    inFreshProcess([&](const std::string& log) {
        Station s(realLibrary());
        s.epicRows(c.rows);
        c.set(s.state().record);
        s.model.click(Control::BtnOpenEpic);
        ASSERT_TRUE(s.state().flags.epicOpen);
        s.poll();
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(s.epicText(i), c.texts[i]) << "row " << i;
            EXPECT_EQ(s.state().grid(GridId::Epic).textOr(static_cast<int>(i) + 1, 3), c.texts[i]) << "grid row " << i + 1;
        }
        EXPECT_EQ(sends(log), c.sends);
        EXPECT_EQ(logLines(log).front(), "OpenDevice 1 -> 1");
    });
}

using R = fd::FlightData;
INSTANTIATE_TEST_SUITE_P(Rows, EpicCard, ::testing::Values(
    CardCase{"LightWords", {{"10", "", "LIGHTBITS", ""}, {"11", "", "LightBits2", ""}},
             [](R& r) { r.LightBits = 0; r.LightBits2 = 0x01020304; },
             {"InActive", "Sending"}, {"10 0 0 0 0", "11 4 3 2 1"}},
    CardCase{"TotalFuel", {{"25", "", "INTRESFUEL", ""}, {"30", "", "TOTAL", ""}},
             [](R& r) { r.InternalFuel = 3000.4f; r.ExternalFuel = 2000.3f; },
             {"900", "5001"}, {"30 50 0 0 0", "25 9 0 0 0"}},
    CardCase{"WingFuel", {{"24", "", "INTWINGFUEL", ""}, {"20", "", "INTERNALFUEL", ""}},
             [](R& r) { r.InternalFuel = 5850; }, {"1100", "5850"}, {"20 58 0 0 0", "24 10 0 0 0"}},
    CardCase{"Pitch", {{"12", "", "PITCH", ""}}, [](R& r) { r.Pitch = 0.1f; }, {"-5.7296"}, {"12 88 0 0 0"}},
    CardCase{"Kias", {{"13", "", "KIAS", ""}}, [](R& r) { r.KIAS = 350.4f; }, {"350"}, {"13 94 0 0 0"}},
    CardCase{"KeywordsInAnyCase",
             {{"14", "", "rpm", ""}, {"15", "", "NOZZLE2", "two Z"}, {"16", "", "NozzzLE2", ""}},
             [](R& r) { r.RPM = 85; r.NozzlePos2 = 44; }, {"85", "two Z", "44"}, {"14 85 0 0 0", "16 44 0 0 0"}}),
    [](const auto& info) { return info.param.name; });

TEST(EpicCard, TheScheduledFtitOfTheGaugePassReachesTheCardInTheSamePoll)
{
    inFreshProcess([](const std::string& log) {
        Station s(realLibrary());
        s.epicRows({{"9", "", "FTIT", ""}});
        ConfigTable gauges{{"0", "", "FTIT", "0"}, {}};
        s.state().gauges = widenGaugeTable(gauges, std::nullopt, std::nullopt);
        s.state().record.RPM = 100;
        s.state().record.FTIT = 650;
        s.model.click(Control::BtnOpenEpic);
        s.poll();
        EXPECT_EQ(s.epicText(0), "758");
        EXPECT_THAT(sends(log), ElementsAre("9 246 0 0 0")) << "758 - 512";
    });
}

TEST(EpicCard, AnAbsentCardIsReportedAndListedAndNothingIsSent)
{
    inFreshProcess(
        [](const std::string& log) {
            Station s(realLibrary());
            s.epicRows({{"13", "", "KIAS", ""}});
            s.state().record.KIAS = 120;
            s.model.click(Control::BtnOpenEpic);
            EXPECT_FALSE(s.state().flags.epicOpen);
            EXPECT_THAT(s.messages.shown, ElementsAre(Pair("Mondrel", "Epic Not Detected")));
            EXPECT_THAT(s.deviceRows, ElementsAre("1,EPIC USB,,"));
            s.poll();
            EXPECT_EQ(s.epicText(0), "") << "the cycle does not run while nothing asks for it";
            s.model.click(Control::ChkUpdateEpicAnyway, true);
            s.poll();
            EXPECT_EQ(s.epicText(0), "120") << "values shown without a card";
            EXPECT_THAT(logLines(log), ElementsAre("OpenDevice 1 -> 0"));
        },
        true);
}

TEST(EpicCard, AMissingLibraryOrExportIsNoCard)
{
    for (const std::string& candidate : {std::string("/nonexistent/libnestwire.so"), epicioPath()}) {
        inFreshProcess([&](const std::string& log) {
            auto library = realLibrary({candidate});
            Station s(library);
            s.epicRows({{"13", "", "KIAS", ""}});
            s.state().record.KIAS = 120;
            s.model.click(Control::BtnOpenEpic);
            EXPECT_FALSE(s.state().flags.epicOpen) << candidate;
            EXPECT_THAT(s.messages.shown, ElementsAre(Pair("Mondrel", "Epic Not Detected")));
            EXPECT_THAT(s.deviceRows, ElementsAre("1,EPIC USB,,"));
            EXPECT_FALSE(library->diagnostic().empty());
            s.model.click(Control::BtnCloseEpic);
            EXPECT_FALSE(s.state().flags.epicOpen);
            s.model.click(Control::ChkUpdateEpicAnyway, true);
            s.poll();
            EXPECT_EQ(s.epicText(0), "120");
            EXPECT_THAT(logLines(log), IsEmpty());
        });
    }
}

TEST(EpicCard, TheLibraryIsFoundByItsPlainNameOnTheLibraryPath)
{
    // The test runs with <build>/lib on LD_LIBRARY_PATH (see CMakeLists.txt).
    inFreshProcess([](const std::string& log) {
        auto library = realLibrary({"/nonexistent/libnestwire.so", std::string(kNestwireFileName)});
        Station s(library);
        s.model.click(Control::BtnOpenEpic);
        EXPECT_TRUE(s.state().flags.epicOpen) << library->diagnostic();
        EXPECT_THAT(logLines(log), ElementsAre("OpenDevice 1 -> 1"));
    });
}

TEST(EpicCard, CloseWithoutACardShowsNothingAndOpeningTwiceOpensOnce)
{
    inFreshProcess([](const std::string& log) {
        Station s(realLibrary());
        s.model.click(Control::BtnCloseEpic);
        EXPECT_FALSE(s.state().flags.epicOpen);
        EXPECT_THAT(s.messages.shown, IsEmpty());
        EXPECT_THAT(logLines(log), IsEmpty());
        s.model.click(Control::BtnOpenEpic);
        s.model.click(Control::BtnOpenEpic);
        EXPECT_TRUE(s.state().flags.epicOpen);
        EXPECT_THAT(logLines(log), ElementsAre("OpenDevice 1 -> 1"));
        s.model.click(Control::BtnCloseEpic);
        EXPECT_FALSE(s.state().flags.epicOpen);
        EXPECT_THAT(logLines(log), ElementsAre("OpenDevice 1 -> 1", "CloseDevice 1"));
    });
}

TEST(EpicCard, ExitWithTheCardOpenClosesItBeforeTheSocket)
{
    inFreshProcess([](const std::string& log) {
        Station s(realLibrary());
        std::vector<std::string> atSocketClose;
        s.model.shutdownSteps().set(ShutdownStep::CloseSockets, [&] { atSocketClose = logLines(log); });
        s.model.click(Control::BtnOpenEpic);
        s.model.shutDownStation();
        EXPECT_THAT(atSocketClose, ElementsAre("OpenDevice 1 -> 1", "CloseDevice 1"));
        EXPECT_FALSE(s.state().flags.epicOpen);
    });
}

// ---- Without the library -------------------------------------------------------------------------

// Counts the calls by name; every export answers 1.
class CountingNestwire : public NestwireBinding {
public:
    std::map<std::string, int> calls;
    std::optional<std::int32_t> invoke(std::string_view name, std::optional<std::int32_t>) override
    {
        ++calls[std::string(name)];
        return 1;
    }
};

TEST(GaugeWiring, AClosedCardIsNotClosedAgainAtShutdown)
{
    auto nw = std::make_shared<CountingNestwire>();
    Station s(nw);
    s.model.shutDownStation();
    EXPECT_EQ(nw->calls.count("CloseEpic"), 0u);
}

TEST(GaugeWiring, OnePollMovesTheNeedlesAndTheGSuitAndShowsTheReadOuts)
{
    auto nw = std::make_shared<CountingNestwire>();
    Station s(nw);
    testing::FakeServo four(4), single(1);
    s.boards = ServoBoards{&four, nullptr, &single, nullptr, true, true};
    ConfigTable gauges{{"0", "", "KIAS", "0"}, {"1", "", "RPM", "0"}, {}};
    ConfigTable servo{{"3", "", "", "2"}, {}};
    s.state().gauges = widenGaugeTable(gauges, servo, std::nullopt);
    s.state().grid(GridId::Gauges) = Grid(4, 7);
    s.state().record.KIAS = 250.5f;
    s.state().record.RPM = 85;
    s.state().record.GS = 4;
    int repaints = 0;
    QObject::connect(&s.model, &StationModel::windowChanged, [&] { ++repaints; });
    s.poll();
    ASSERT_EQ(four.writes.size(), 1u);
    EXPECT_EQ(four.writes[0].motor, 3);
    EXPECT_FLOAT_EQ(four.writes[0].position, 85);
    ASSERT_EQ(single.writes.size(), 1u);
    EXPECT_FLOAT_EQ(single.writes[0].position, 40);
    EXPECT_EQ(s.state().window.labels[kLabelGForce], "4");
    EXPECT_EQ(s.state().grid(GridId::Gauges).textOr(1, 4), "250");
    EXPECT_GT(repaints, 0);
    EXPECT_TRUE(nw->calls.empty()) << "no EPIC cycle while neither the card nor the box asks for it";
    // gauge values 1 + poll's yield 1 + servo rows 3 + G-suit 1
    EXPECT_EQ(s.yields, 6);
}

TEST(GaugeWiring, OverTheDeviceManagementTheGSuitFollowsItsBoardAndTheCardIsListed)
{
    auto nw = std::make_shared<CountingNestwire>();
    Messages messages;
    StationModel model(StationModel::Hooks{&messages, {}, {}, {}});
    auto management = makeDeviceManagement(model);
    management->setUpDeviceGrid();
    installGauges(model, *management, nw);
    auto board = std::make_shared<testing::FakeServo>(1, 501);
    management->onAttach(board);
    ASSERT_TRUE(management->singleServoFlag());
    model.state().record.GS = 5;
    model.outputSteps().run(model.state().flags, {});
    ASSERT_FALSE(board->writes.empty());
    EXPECT_EQ(board->writes.back().motor, 0);
    EXPECT_FLOAT_EQ(board->writes.back().position, 50);
    model.click(Control::BtnOpenEpic);
    const Grid& list = model.state().grid(GridId::Devices);
    EXPECT_EQ(list.textOr(list.rows() - 1, kDeviceListNameCol), kEpicRowName);
    EXPECT_EQ(list.textOr(list.rows() - 1, kDeviceListSerialCol), "");
}

TEST(GaugeWiring, TheBoxFollowsItsClicks)
{
    Station s(std::make_shared<CountingNestwire>());
    s.model.click(Control::ChkUpdateEpicAnyway, true);
    EXPECT_TRUE(s.state().flags.updateEpicAnyway);
    s.model.click(Control::ChkUpdateEpicAnyway, false);
    EXPECT_FALSE(s.state().flags.updateEpicAnyway);
}

}  // namespace
}  // namespace station
