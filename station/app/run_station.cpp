#include "station/app/run_station.h"

#include "appkit/application.h"
#include "appkit/instance_lock.h"
#include "appkit/message_box_sink.h"
#include "appkit/shutdown_signals.h"
#include "common/message_sink.h"
#include "common/window_places.h"
#include "platform/key_injection.h"
#include "platform/output_file.h"
#include "platform/x11_display.h"
#include "station/app/board_choice.h"
#include "station/app/cockpit_windows.h"
#include "station/app/run_requests.h"
#include "station/app/user_configuration.h"
#include "station/core/config_location.h"
#include "station/core/startup_text.h"
#include "station/model/calibration_watch.h"
#include "station/model/paced_yield.h"
#include "station/model/station_model.h"
#include "station/model/station_startup.h"
#include "station/model/wiring.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace station {

namespace {

// The boards --devices, --device-events, --device-log and --phidget-server ask for. A refused copy
// must not touch what the running one writes (its device log).
BoardRequest boardRequest(const MondrelOptions& opt, bool claimed)
{
    BoardRequest request;
    request.devices = opt.devices;
    request.events = opt.deviceEvents;
    request.servers = opt.phidgetServers;
    if (claimed) request.logPath = opt.deviceLog;
    // Never waits for a FIFO's reader, at the open or later: the station must stay able to end.
    request.openLogFile = platform::openLogStream;
    return request;
}

// Headless without a display; the panel only with a window over virtual boards.
void chooseWindow(MondrelOptions& opt, const ChosenBoards& boards)
{
    if (!opt.headless) {
        if (const std::string problem = platform::windowDisplayProblem(); !problem.empty()) {
            std::fprintf(stderr, "mondrel: %s, running headless\n", problem.c_str());
            opt.headless = true;
        }
    }
    if (opt.panel && opt.headless) std::fprintf(stderr, "mondrel: --panel needs a window; running without it\n");
    if (opt.panel && !opt.headless && !boards.virtualBoards) {
        std::fprintf(stderr, "mondrel: --panel shows virtual boards only; running without it\n");
        opt.panel = false;
    }
}

// The end of the process: nothing returns into whatever pass asked for it (a shutdown inside a
// yield, say). The last writes reach the boards, logs are flushed and the lock given up first.
[[noreturn]] void endProcess(devices::DeviceBackend& backend, appkit::InstanceLock& lock, int status)
{
    backend.finish();  // the last writes (the lamps going dark) reach the boards first
    writeOutDeviceLog(backend);
    lock.release();
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
    // _exit skips the leak check that a sanitized build runs at exit: run it here, where
    // everything the station still holds is reachable and only lost memory is reported.
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}

}  // namespace

int runStation(MondrelOptions opt, std::string_view version, int& argc, char** argv)
{
    // Signals from here on wait in the pair until the event loop (or a start-up yield) reads them.
    appkit::ShutdownSignals shutdownSignals;
    if (int number = 0; !shutdownSignals.install(number)) {
        common::StderrSink().showMessage(
            kStartupErrorTitle,
            startupErrorText({std::string("Cannot create the signal socket pair: ") + std::strerror(number), "Mondrel",
                              number}));
        return 1;
    }

    // The lock next: a refused copy must not touch what the running one writes (its device log).
    appkit::InstanceLock lock(appkit::userRuntimeDirectory(), common::kStationLockName);
    const appkit::InstanceClaim claim = lock.claim();
    const bool claimed = claim.result == appkit::InstanceClaim::Result::Claimed;

    ChosenBoards boards = chooseBoards(boardRequest(opt, claimed));
    if (!boards.usageError.empty()) {
        std::fprintf(stderr, "mondrel: %s\n", boards.usageError.c_str());
        return 2;
    }
    // A library asked for by name that cannot be loaded: the reason, before start-up fails on it.
    if (boards.unavailable && claimed) std::fprintf(stderr, "mondrel: %s\n", boards.notice.c_str());
    chooseWindow(opt, boards);
    const bool headless = opt.headless;

    const auto app = appkit::makeApplication({"mondrel", version}, headless, argc, argv);
    common::StderrSink stderrSink;
    appkit::MessageBoxSink boxSink;
    common::MessageSink& sink = headless ? static_cast<common::MessageSink&>(stderrSink) : boxSink;
    // The refused second copy leaves the user's folder alone: it only says that one runs.
    if (!opt.config && claimed) opt.config = userConfiguration(sink);

    devices::DeviceBackend& backend = *boards.backend;
    StationModel::Hooks hooks;
    hooks.messages = &sink;
    hooks.yield = PacedYield();
    hooks.beep = [headless] {
        if (!headless) QApplication::beep();
    };
    hooks.end = [&backend, &lock](int status) { endProcess(backend, lock, status); };
    StationModel model(hooks);
    if (opt.poll) model.state().window.pollInterval = *opt.poll;

    StationParts parts;
    parts.backend = &backend;
    parts.virtualBoards = boards.virtualBoards;
    parts.gridDumpPath = opt.gridDump;
    parts.connection.reconnectSeconds = opt.reconnect;
    std::unique_ptr<platform::KeyInjector> x11Keys;
    if (!headless) {
        std::string problem;
        x11Keys = platform::createX11KeyInjector("", problem);
        if (!problem.empty()) std::fprintf(stderr, "mondrel: keystrokes go nowhere: %s\n", problem.c_str());
        parts.keys = x11Keys.get();
    }
    installStation(model, parts);

    std::unique_ptr<FrmMondrel> window;
    if (!headless) {
        window = makeStationWindow(model);
        boxSink.setParent(window.get());
    }

    shutdownSignals.watch();
    QObject::connect(&shutdownSignals, &appkit::ShutdownSignals::received, [&model] { model.shutDownStation(0); });

    StartupServices services = startupServices(parts);
    services.configFile = opt.config;
    services.claimInstance = [claim] { return claim; };
    StationStartup startup(model, services);
    if (startup.formLoad() != StartupOutcome::Running) return 1;  // the end hook has run
    // [CALIBRATION] follows the file on disk from now on; the rest of it was read once, above.
    CalibrationWatch calibrationWatch(model, opt.config.value_or(std::string(kConfigFileName)));
    // Virtual boards were asked for by name: only a real library's choice (or its absence) is news.
    if (!boards.virtualBoards) model.sayNotice(boards.notice);

    std::unique_ptr<DevicePanel> panel;
    if (window) {
        window->show();
        if (opt.panel) panel = showPanelBeside(*window, *boards.virtualBoards);
    }
    if (window && !opt.screenshot.empty()) {
        // After the device log's line and the grid dump: the cockpit as it stood.
        model.shutdownSteps().append(ShutdownStep::DeviceLog, [&window, &panel, path = opt.screenshot] {
            const QPixmap shot = cockpitPicture(window.get(), panel.get());
            if (!shot.save(QString::fromStdString(path), "PNG"))
                std::fprintf(stderr, "mondrel: cannot write the screenshot to %s\n", path.c_str());
        });
    } else if (!opt.screenshot.empty()) {
        std::fprintf(stderr, "mondrel: --screenshot needs a window; no screenshot is taken\n");
    }
    startDevices(parts);
    const RunRequests requests(model, opt);
    QCoreApplication::exec();
    model.shutDownStation(0);
    return 0;
}

}  // namespace station
