// The station assembled, in the order it starts: its boards (the device management, the backend's
// hand-over and log), the outputs in the order the poll runs them (lamps and text displays, then
// the gauges, servos and EPIC card), the output tests, the connection with its poll cycle and
// timers, the switches, and the menu's exit with the grid dump. installStation runs these in
// that order; start-up then takes startupServices, and startDevices follows it.
#include "station/model/wiring.h"

#include "station/core/board_bindings.h"
#include "station/core/grid_dump.h"
#include "station/model/nestwire_library.h"
#include "station/model/output_test_runner.h"
#include "station/model/switches.h"
#include "station/outputs/lamps.h"
#include "station/outputs/text_displays.h"

#include "platform/output_file.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace station {

StationParts::StationParts() = default;
StationParts::~StationParts() = default;

// ---- The boards ------------------------------------------------------------------------------

std::unique_ptr<DeviceManagement> makeDeviceManagement(StationModel& model)
{
    return std::make_unique<DeviceManagement>(
        model.state(), [&model] { model.beep(); }, [&model] { model.yield(); });
}

void installDevices(StationModel& model, DeviceManagement& management)
{
    model.shutdownSteps().set(ShutdownStep::ReleaseDevices, [&management] { management.releaseAll(); });
}

void installDeviceBackend(StationModel& model, devices::DeviceBackend& backend)
{
    // Called on the library's threads: the model's thread runs the delivery when it gets to it.
    backend.setWakeup([&model, &backend] {
        QMetaObject::invokeMethod(&model, [&backend] { backend.deliver(); }, Qt::QueuedConnection);
    });
    model.shutdownSteps().set(ShutdownStep::DeviceLog, [&backend] { backend.logShutdown(); });
    // The log's lines reach the file whenever the station waits for its next event (after every
    // poll, after a lamp test), so whoever follows the file sees a write within one poll; a busy
    // station is not slowed by a write to the file per line.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(model.thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &model,
                         [&backend] { writeOutDeviceLog(backend); });
}

void writeOutDeviceLog(devices::DeviceBackend& backend)
{
    backend.flushLog();
    if (const std::string problem = backend.takeLogProblem(); !problem.empty())
        std::fprintf(stderr, "mondrel: %s\n", problem.c_str());
}

VirtualTimeline::VirtualTimeline(devices::VirtualBackend& backend, QObject* parent)
    : QObject(parent), m_backend(backend)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &VirtualTimeline::run);
}

void VirtualTimeline::start() { arm(); }

void VirtualTimeline::arm()
{
    const std::optional<double> next = m_backend.nextEventTime();
    if (!next)
        return;
    const double ms = std::ceil((*next - m_backend.now()) * 1000.0);
    m_timer.start(static_cast<int>(std::clamp(ms, 0.0, 24.0 * 3600.0 * 1000.0)));
}

// An event's handler may yield and so run this again from inside; the backend hands out each
// event once, and the timer is armed afresh afterwards.
void VirtualTimeline::run()
{
    m_backend.runDueEvents();
    arm();
}

// ---- The lamps and text displays: poll steps 1, 2, 5, 6, 7 and 8 -----------------------------

namespace {

// Runs `run(index, state, pass, board)` for each pass in turn. Each pass takes its board from the
// slot when its turn comes: the yields between passes may have attached or released one. A
// shutdown that ran inside a yield ends the step.
template <std::size_t N, typename Run>
void eachPass(StationModel& model, DeviceManagement& devices, const std::array<OutputPass, N>& passes, Run run)
{
    for (std::size_t p = 0; p < N; ++p) {
        if (model.isEnding())
            return;
        const OutputPass& pass = passes[p];
        run(p, model.state(), pass, devices.slot(pass.slot));
    }
}

}  // namespace

void installLamps(StationModel& model, DeviceManagement& management)
{
    const OutputHooks hooks{[&model] { model.yield(); }, [&model] { model.notifyWindowChanged(); },
                            [&model](std::string_view title, std::string_view text) {
                                model.showMessage(title, text);
                            },
                            [&model](std::string_view text) { model.sayNotice(text); }};

    StationModel* m = &model;
    DeviceManagement* devices = &management;

    // Each table's keywords read once and kept with the step, read again only when its table changes.
    auto ledKeywords = std::make_shared<std::array<TextLedKeywords, 2>>();
    model.outputSteps().set(OutputStep::TextLedValues, [m, ledKeywords] {
        StationState& s = m->state();
        std::size_t n = 0;
        for (ConfigTableId id : {ConfigTableId::PTLED_1, ConfigTableId::PTLED_2}) {
            BuildTextLedValues(s.valueColumns(id), s.revision(id), s.record, (*ledKeywords)[n++]);
        }
    });
    // The fault list converted again only when its bytes change, one conversion kept per table.
    auto lcdConversions = std::make_shared<std::array<DisplayConversion, 2>>();
    model.outputSteps().set(OutputStep::TextLcdValues, [m, hooks, lcdConversions] {
        std::size_t n = 0;
        for (ConfigTableId id : {ConfigTableId::PTLCD_1, ConfigTableId::PTLCD_2}) {
            if (m->isEnding())
                return;
            BuildTextLcdValues(m->state().valueColumns(id), m->state().record, hooks, (*lcdConversions)[n++]);
        }
    });
    // Each pass's rows read once and kept with the step, read again only when its table changes.
    auto rules = std::make_shared<std::array<LampRules, kLampPasses.size()>>();
    model.outputSteps().set(OutputStep::Lamps, [m, devices, hooks, rules] {
        eachPass(*m, *devices, kLampPasses, [&](std::size_t p, StationState& s, const OutputPass& pass,
                                                devices::Device* board) {
            const StationState& read = s;
            UpdateLamps(s, pass.grid, read.table(pass.table), read.revision(pass.table), board, hooks, (*rules)[p]);
        });
    });
    model.outputSteps().set(OutputStep::TextLed, [m, devices, hooks] {
        eachPass(*m, *devices, kTextLedPasses, [&](std::size_t, StationState& s, const OutputPass& pass,
                                                   devices::Device* board) {
            const StationState& read = s;  // read only: the table's revision stays
            WriteTextLed(s, pass.grid, read.table(pass.table), board, hooks);
        });
    });
    model.outputSteps().set(OutputStep::TextLcd, [m, devices, hooks] {
        eachPass(*m, *devices, kTextLcdPasses, [&](std::size_t, StationState& s, const OutputPass& pass,
                                                   devices::Device* board) {
            const StationState& read = s;  // read only: the table's revision stays
            WriteTextLcd(s, pass.grid, read.table(pass.table), board, hooks);
        });
    });
    auto labelConversions = std::make_shared<std::array<DisplayConversion, 2>>();
    model.outputSteps().set(OutputStep::DedPfl, [m, hooks, labelConversions] {
        if (m->isEnding())
            return;
        ShowDedLines(m->state(), hooks, (*labelConversions)[0]);
        if (m->isEnding())
            return;
        ShowPflLines(m->state(), hooks, (*labelConversions)[1]);
    });

    // Every lamp and display dark, the TextLED brightness 0, before the boards are released.
    model.shutdownSteps().set(ShutdownStep::LampsOff, [m, devices] {
        SetAllLamps(m->state(), lampTestDevices(*devices), false, true);
    });
    // chkBrisko(1): the poll leaves the test pattern alone while the box stays ticked.
    model.setControlHandler(Control::ChkAllLampsOn, [m, devices](bool checked) {
        SetAllLamps(m->state(), lampTestDevices(*devices), checked, false);
    });
}

// ---- The gauges, servos and EPIC card: poll steps 3, 9, 10 and 11 ----------------------------

void installGauges(StationModel& model, GaugeDevices devices, std::shared_ptr<NestwireBinding> nestwire)
{
    if (!nestwire)
        nestwire = std::make_shared<NestwireLibrary>(NestwireLibrary::defaultCandidates(), nestwireExports());
    const auto boards = std::make_shared<ServoBoardsSource>(std::move(devices.boards));
    StationState& state = model.state();
    // A card that cannot be found because the library cannot be used also says why, once per run,
    // to whoever reads the program's output.
    auto message = [&model, nestwire, reported = std::make_shared<bool>(false)](std::string_view title,
                                                                               std::string_view text) {
        if (const std::string why = nestwire->diagnostic(); !why.empty() && !*reported) {
            *reported = true;
            std::fprintf(stderr, "mondrel: %s\n", why.c_str());
        }
        model.showMessage(title, text);
    };
    // Grids tell the window of their own changes; the read-outs and flags are window state.
    const OutputHooks hooks{[&model] { model.yield(); }, [&model] { model.notifyWindowChanged(); }, std::move(message),
                            [&model](std::string_view text) { model.sayNotice(text); }};

    OutputSteps& steps = model.outputSteps();
    // Each row's rule found once, its cells made again only when its record fields change.
    steps.set(OutputStep::GaugeValues, [&state, hooks, rows = std::make_shared<GaugeRows>()] {
        ComputeGaugeValues(state, hooks, *rows);
    });
    // Each motor and position cell converted again only when its text changes.
    steps.set(OutputStep::GaugeServos, [&state, boards, hooks, cells = std::make_shared<GaugeServoCells>()] {
        DriveGaugeServos(state, *boards, hooks, *cells);
    });
    // The EPIC rows read once, again only when the table changes.
    steps.set(OutputStep::Epic, [&state, nestwire, hooks, rows = std::make_shared<EpicRows>()] {
        UpdateEpicGauges(state, *nestwire, hooks, *rows);
    });
    steps.set(OutputStep::GSuit, [&state, boards, hooks] { DriveGSuitServo(state, *boards, hooks); });

    model.shutdownSteps().set(ShutdownStep::CloseEpic, [&state, nestwire] {
        if (state.flags.epicOpen)
            CloseEpicCard(state, *nestwire);
    });

    model.setControlHandler(Control::BtnOpenEpic,
                            [&state, nestwire, hooks, addRow = std::move(devices.addDeviceRow)](bool) {
                                OpenEpicCard(state, *nestwire, hooks, addRow);
                                hooks.notifyWindow();
                            });
    model.setControlHandler(Control::BtnCloseEpic, [&state, nestwire, hooks](bool) {
        CloseEpicCard(state, *nestwire);
        hooks.notifyWindow();
    });
    model.setControlHandler(Control::ChkUpdateEpicAnyway,
                            [&state](bool checked) { state.flags.updateEpicAnyway = checked; });
}

void installGauges(StationModel& model, DeviceManagement& management, std::shared_ptr<NestwireBinding> nestwire)
{
    GaugeDevices devices{
        [&management] {
            return ServoBoards{management.slot(BoardSlot::FourServo_1), management.slot(BoardSlot::FourServo_2),
                               management.slot(BoardSlot::Servo_1),     management.slot(BoardSlot::Servo_2),
                               management.fourServoFlag(),              management.singleServoFlag()};
        },
        [&management](std::int16_t number, std::string_view name, std::string_view version, std::string_view serial) {
            management.addDeviceRow(number, name, version, serial);
        }};
    installGauges(model, std::move(devices), std::move(nestwire));
}

// ---- The connection and the poll cycle -------------------------------------------------------

ConnectionPieces installConnection(StationModel& model, ConnectionOptions options)
{
    auto* connection = new StationConnection(model, std::move(options.settings), &model);
    auto* poll = new PollCycle(model, *connection, &model);
    connection->setActivityCheck([poll] { poll->tmrTarvex_Timer(); });

    model.setControlHandler(Control::OptTcpIp, [connection](bool) { connection->optConnectType_Click(0); });
    model.setControlHandler(Control::OptDcom, [connection](bool) { connection->optConnectType_Click(1); });
    model.setControlHandler(Control::ChkNoScreenUpdate, [poll](bool checked) { poll->chkNoScreenUpdate_Click(checked); });

    model.shutdownSteps().set(ShutdownStep::CloseSockets, [connection] { connection->CloseSockets(); });
    model.shutdownSteps().set(ShutdownStep::ReleaseObject, [connection] { connection->releaseObject(); });

    poll->setReconnect(options.reconnectSeconds);
    return {connection, poll};
}

// ---- Exit and the grid dump ------------------------------------------------------------------

bool writeGridDump(const StationModel& model, const std::string& path)
{
    // Whole or not at all, and never waiting long for a FIFO's reader: this runs in the shutdown.
    std::string error;
    if (platform::writeWholeFile(path, gridDumpJson(model.state().grids), error)) return true;
    std::fprintf(stderr, "mondrel: cannot write the grid dump to %s: %s\n", path.c_str(), error.c_str());
    return false;
}

void installShutdown(StationModel& model, StationParts& parts)
{
    model.setControlHandler(Control::MnuExit, [&model](bool) { model.shutDownStation(0); });
    if (!parts.gridDumpPath.empty())
        model.shutdownSteps().append(ShutdownStep::DeviceLog,
                                     [&model, path = parts.gridDumpPath] { writeGridDump(model, path); });
}

// ---- The whole station -----------------------------------------------------------------------

void installStation(StationModel& model, StationParts& parts)
{
    parts.devices = makeDeviceManagement(model);
    installDevices(model, *parts.devices);
    if (parts.backend) installDeviceBackend(model, *parts.backend);
    installLamps(model, *parts.devices);
    installGauges(model, *parts.devices);
    installOutputTests(model, *parts.devices);
    parts.connectionPieces = installConnection(model, parts.connection);
    if (!parts.keys) {
        parts.ownKeys = std::make_unique<platform::DiscardingKeyInjector>();
        parts.keys = parts.ownKeys.get();
    }
    parts.switches = std::make_unique<Switches>(model, *parts.keys);
    // After the device backend: the dump follows the device log's shutdown line.
    installShutdown(model, parts);
}

StartupServices startupServices(StationParts& parts)
{
    StartupServices services;
    if (parts.backend) services.deviceFactory = parts.backend->factory();
    if (DeviceManagement* devices = parts.devices.get()) {
        services.deviceEvents = devices;
        services.resetDeviceCounters = [devices] { devices->resetCounters(); };
        services.setUpDeviceList = [devices] { devices->setUpDeviceGrid(); };
        services.configLoaded = [devices](const StationConfig& config) {
            const BoardBindings bindings = readBoardBindings(config);
            for (const std::string& problem : bindings.problems)
                std::fprintf(stderr, "mondrel: %s; that row binds nothing\n", problem.c_str());
            devices->setBindings(bindings.bySlot());
        };
    }
    return services;
}

void startDevices(StationParts& parts)
{
    if (!parts.backend) return;
    parts.backend->start();
    if (!parts.virtualBoards) return;
    parts.timeline = std::make_unique<VirtualTimeline>(*parts.virtualBoards);
    parts.timeline->start();
}

}  // namespace station
