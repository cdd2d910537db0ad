#include "station/model/station_startup.h"

#include "station/core/calibration.h"
#include "station/outputs/config_warnings.h"
#include "station/core/config_file.h"
#include "station/core/grid_builders.h"
#include "station/model/config_files.h"

#include <cstdio>
#include <utility>

namespace station {

namespace {

// The configuration's messages go to the model's sink like every other box.
class ModelMessages final : public MessageSink {
public:
    explicit ModelMessages(StationModel& model) : m_model(model) {}
    void showMessage(std::string_view title, std::string_view text) override
    {
        // Without a file the station ends with status 1, however its message is closed.
        if (title == kMissingTitle) m_model.failing(1);
        m_model.showMessage(title, text);
    }

private:
    StationModel& m_model;
};

// Events of a manager made without a device management: nothing to bind them to.
class NoDeviceEvents final : public devices::DeviceEvents {
public:
    void onAttach(const devices::DevicePtr&) override {}
    void onDetach(const devices::DevicePtr&) override {}
    void onError(const devices::DevicePtr&, std::string_view, std::int32_t) override {}
};

constexpr std::string_view kSourceStation = "Mondrel";
// tabBrisko: "MFDs" and "HUD" are hidden, "Switches" is disabled.
constexpr std::size_t kTabMfds = 6;
constexpr std::size_t kTabHud = 7;
constexpr std::string_view kSourceDeviceManager = "PhidgetManager";

}  // namespace

StationStartup::StationStartup(StationModel& model, StartupServices services)
    : m_model(model), m_services(std::move(services))
{
}

StationStartup::~StationStartup() = default;

void StationStartup::selectConnectType(StationModel& model, ConnectType type)
{
    model.state().window.connectType = type;
    model.click(type == ConnectType::TcpIp ? Control::OptTcpIp : Control::OptDcom, true);
}

void StationStartup::done(int step)
{
    if (m_services.stepDone) m_services.stepDone(step);
}

StartupOutcome StationStartup::fail(StartupFailure failure)
{
    m_failure = std::move(failure);
    if (m_model.isEnding()) return StartupOutcome::ShutDown;
    m_model.failing(1);
    m_model.showMessage(kStartupErrorTitle, startupErrorText(*m_failure));
    m_model.shutDownStation(1);
    return StartupOutcome::Failed;
}

std::optional<std::string> StationStartup::readConfig(StartupOutcome& outcome)
{
    WorkingDirectoryFileSystem workingDirectory;
    ConfigFileSystem& files = m_services.files ? *m_services.files : workingDirectory;
    std::string name(kConfigFileName);
    if (m_services.configFile) {
        name = *m_services.configFile;
    } else {
        ModelMessages messages(m_model);
        switch (locateConfigFile(files, messages)) {
        case ConfigLocation::Present:
        case ConfigLocation::Upgraded: break;
        case ConfigLocation::Missing:
            m_model.endProcess(1);
            outcome = StartupOutcome::Ended;
            return std::nullopt;
        case ConfigLocation::CopyFailed:
            outcome = fail({std::string(kOldConfigFileName) + " could not be copied to " + std::string(kConfigFileName),
                            std::string(kSourceStation), kErrPermission});
            return std::nullopt;
        }
    }
    m_configName = name;
    std::optional<std::string> text = files.readAll(name);
    if (!text) outcome = fail({"Cannot read " + name, std::string(kSourceStation), kErrFileNotFound});
    return text;
}

StartupOutcome StationStartup::formLoad()
{
    StationState& state = m_model.state();
    WindowState& window = state.window;

    // Both timers are enabled from the moment the window exists; until the activity check finds
    // the simulator active they have nothing to poll.
    m_model.pollTimer().start();
    m_model.activityTimer().start();

    // 1. One copy per user.
    if (m_services.claimInstance) {
        const appkit::InstanceClaim claim = m_services.claimInstance();
        if (claim.result == appkit::InstanceClaim::Result::HeldByAnother) {
            m_model.failing(1);
            m_model.showMessage(kDuplicateTitle, duplicateText());
            m_model.endProcess(1);
            return StartupOutcome::Refused;
        }
        if (claim.result == appkit::InstanceClaim::Result::Failed)
            return fail({claim.problem, std::string(kSourceStation), claim.number});
    }
    done(1);

    // 2, 3. Title and placement, which the window applies.
    window.title = windowTitle();
    done(2);
    window.topTwips = kWindowTop;
    window.rightMarginTwips = kRightMargin;
    window.placed = true;
    done(3);

    // 4. The screen-update flag is a plain window-level Boolean too: clear until step 11, so a
    // connection the file selects at step 10 writes no state text.
    state.flags.simulatorActive = false;
    state.flags.screenUpdate = false;
    done(4);

    // 5, 6. Status bar and tabs.
    window.statusText = "Tarvex";
    done(5);
    window.tabVisible[kTabMfds] = false;
    window.tabVisible[kTabHud] = false;
    window.tabEnabled[kTabSwitches] = false;
    m_model.notifyWindowChanged();
    done(6);

    // 7. The device manager: its events run from now on, in any yield.
    if (!m_noEvents) m_noEvents = std::make_unique<NoDeviceEvents>();
    devices::DeviceEvents& events = m_services.deviceEvents ? *m_services.deviceEvents : *m_noEvents;
    devices::ManagerResult made = m_services.deviceFactory ? m_services.deviceFactory(events)
                                                           : devices::ManagerResult{nullptr, "No device backend"};
    if (!made.manager)
        return fail({made.error.empty() ? "ActiveX component can't create object" : made.error,
                     std::string(kSourceDeviceManager), kErrCannotCreateObject});
    m_manager = std::move(made.manager);
    done(7);

    // 8. Device counters.
    if (m_services.resetDeviceCounters) m_services.resetDeviceCounters();
    done(8);

    // 9. Mondrel.cfg located and read whole.
    StartupOutcome outcome = StartupOutcome::Running;
    std::optional<std::string> msConfigFile = readConfig(outcome);
    if (!msConfigFile) return outcome;
    done(9);

    // 10. The parse; its values take effect in file order, a COMPREF connecting at once.
    const ConfigParseResult parsed = parseConfigFile(*msConfigFile);
    for (const ConfigValue& value : parsed.config.values) {
        switch (value.kind) {
        case ConfigValueKind::ServerAddress: window.address = value.text; break;
        case ConfigValueKind::ServerPort: window.port = value.text; break;
        case ConfigValueKind::ConnectType: selectConnectType(m_model, value.connectType()); break;
        case ConfigValueKind::NoScreenUpdate:
            window.checks[static_cast<std::size_t>(CheckBox::NoScreenUpdate)] = value.checked();
            break;
        case ConfigValueKind::UpdateEpicAnyway:
            window.checks[static_cast<std::size_t>(CheckBox::UpdateEpicAnyway)] = value.checked();
            break;
        }
        m_model.notifyWindowChanged();
        if (m_model.isEnding()) return StartupOutcome::ShutDown;
    }
    if (parsed.error) {
        m_model.failing(1);
        // The box names neither the file nor the line; a builder finds them here.
        std::fprintf(stderr, "mondrel: %s\n", formatErrorLine(m_configName, *parsed.error).c_str());
        m_model.showMessage(kFormatErrorTitle, formatErrorMessage());
        m_model.endProcess(1);
        return StartupOutcome::Ended;
    }
    state.tables = parsed.config.tables;
    state.calibrations = readCalibrations(parsed.config).calibrations;
    // What will load but not work, once, as the checker says it.
    const std::string shownName = m_services.configFile.value_or(std::string(kConfigFileName));
    for (const ConfigWarning& w : configWarnings(parsed.config)) {
        const std::string line = shownName + ":" + std::to_string(w.line) + ": warning: " + warningMessage(w);
        if (m_services.configWarning)
            m_services.configWarning(line);
        else
            std::fprintf(stderr, "mondrel: %s\n", line.c_str());
    }
    state.tablesReplaced();
    if (m_services.configLoaded) m_services.configLoaded(parsed.config);
    done(10);

    // 11.
    state.flags.screenUpdate = !window.checked(CheckBox::NoScreenUpdate);
    done(11);

    // 12. The device list.
    if (m_services.setUpDeviceList) m_services.setUpDeviceList();
    done(12);

    // 13. The mapping grids, with their yields.
    const BuildResult built = buildStationGrids(state, [this] { m_model.yield(); });
    m_model.notifyWindowChanged();
    if (m_model.isEnding()) return StartupOutcome::ShutDown;
    if (built) return fail(*built);
    done(13);

    // 14 to 16.
    state.flags.epicOpen = false;
    done(14);
    state.flags.updateEpicAnyway = window.checked(CheckBox::UpdateEpicAnyway);
    done(15);
    msConfigFile.reset();
    done(16);

    // 17. DCOM when the file chose nothing.
    if (!window.connectType) {
        selectConnectType(m_model, ConnectType::Dcom);
        if (m_model.isEnding()) return StartupOutcome::ShutDown;
    }
    done(17);

    // 18. The poll interval from its slider, and its label.
    m_model.setPollInterval(window.pollInterval);
    done(18);

    // 19. The SIOC/IOCP frame is a placeholder.
    window.siocEnabled = false;
    m_model.notifyWindowChanged();
    done(19);
    return StartupOutcome::Running;
}

}  // namespace station
