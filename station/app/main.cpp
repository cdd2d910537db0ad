// mondrel, the cockpit control station. Parses the command line, refuses a second copy, builds the
// station model with every piece installed, opens the window when there is a display, runs
// start-up and then the one event loop. Every way out goes through the shutdown routine.
#include "station/app/check_config.h"
#include "station/app/options.h"

#include "appkit/application.h"
#include "appkit/instance_lock.h"
#include "appkit/message_box_sink.h"
#include "appkit/shutdown_signals.h"
#include "common/message_sink.h"
#include "station/app/board_choice.h"
#include "platform/key_injection.h"
#include "platform/output_file.h"
#include "platform/x11_display.h"
#include "common/window_places.h"
#include "station/core/config_location.h"
#include "station/core/startup_text.h"
#include "station/core/user_config.h"
#include "station/model/station_model.h"
#include "station/model/station_startup.h"
#include "station/model/wiring.h"
#include "station/model/device_wiring.h"
#include "station/model/calibration_watch.h"
#include "station/outputs/test_mode.h"
#include "station/window/device_panel.h"
#include "station/core/live_summary.h"
#include "station/model/paced_yield.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QPixmap>
#include "station/window/frm_mondrel.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The panel on the left and the window on the right, as the program places them on the screen.
// Under X the picture is taken from the screen, from the panel's left edge to the screen's right
// one, so it also shows tarvex's window above the station's.
QPixmap cockpitPicture(QWidget* window, QWidget* panel)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (QScreen* screen = window->screen()) {
            QRect box = window->frameGeometry();
            if (panel) box |= panel->frameGeometry();
            box.setTop(screen->geometry().top());
            box.setRight(screen->geometry().right());
            const QPixmap shot = screen->grabWindow(0, box.x(), box.y(), box.width(), box.height());
            if (!shot.isNull()) return shot;
        }
    }
    const QPixmap w = window->grab();
    if (!panel)
        return w;
    const QPixmap p = panel->grab();
    QPixmap both(p.width() + w.width(), std::max(p.height(), w.height()));
    both.fill(Qt::darkGray);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, p);
    painter.drawPixmap(p.width(), 0, w);
    return both;
}

// Without --config and with no Mondrel.cfg where the station was started (a menu entry starts it
// in the home folder), the user's configuration folder, first filled from the packaged example.
// Empty: the working directory, as always.
std::optional<std::string> userConfiguration(common::MessageSink& messages)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    station::UserConfigPlaces places;
    places.file = station::userConfigFile(xdg ? xdg : "", home ? home : "");
    places.example =
        QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(MONDREL_EXAMPLE_FROM_BIN)))
            .toStdString();
    const station::WorkingDirectoryFileSystem files;
    const station::UserConfigChoice choice = station::chooseConfigFile(files, places, station::installFile, messages);
    if (choice.file.empty()) return std::nullopt;
    return choice.file;
}

int usageError(const std::string& error)
{
    std::fprintf(stderr, "mondrel: %s\n", error.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const station::ParsedOptions parsed = station::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) return usageError(parsed.error);
    station::MondrelOptions opt = parsed.options;
    if (opt.help) {
        std::fputs(station::usageText().c_str(), stdout);
        return 0;
    }
    if (opt.version) {
        // The suite's version, as every program of the suite prints it; the window title keeps
        // the station's own "Version 0.80".
        std::printf("mondrel %s\n", MONDREL_VERSION);
        return 0;
    }
    if (opt.checkConfig) {
        station::CheckConfigOptions check;
        check.file = opt.checkFile;
        check.json = opt.json;
        return station::runCheckConfig(check, std::cout, std::cerr);
    }
    // The same cause in the same words as --check-config.
    if (opt.config)
        if (const std::string reason = station::unreadableReason(*opt.config); !reason.empty())
            return usageError(*opt.config + ": " + reason);

    // Signals from here on wait in the pair until the event loop (or a start-up yield) reads them.
    appkit::ShutdownSignals shutdownSignals;
    if (int number = 0; !shutdownSignals.install(number)) {
        common::StderrSink().showMessage(
            station::kStartupErrorTitle,
            station::startupErrorText(
                {std::string("Cannot create the signal socket pair: ") + std::strerror(number), "Mondrel", number}));
        return 1;
    }

    // The lock next: a refused copy must not touch what the running one writes (its device log).
    appkit::InstanceLock instance(appkit::userRuntimeDirectory(), common::kStationLockName);
    const appkit::InstanceClaim claim = instance.claim();

    station::BoardRequest request;
    request.devices = opt.devices;
    request.events = opt.deviceEvents;
    request.servers = opt.phidgetServers;
    if (claim.result == appkit::InstanceClaim::Result::Claimed) request.logPath = opt.deviceLog;
    // Never waits for a FIFO's reader, at the open or later: the station must stay able to end.
    request.openLogFile = platform::openLogStream;
    station::ChosenBoards boards = station::chooseBoards(request);
    if (!boards.usageError.empty()) return usageError(boards.usageError);
    // A library asked for by name that cannot be loaded: the reason, before start-up fails on it.
    if (boards.unavailable && claim.result == appkit::InstanceClaim::Result::Claimed)
        std::fprintf(stderr, "mondrel: %s\n", boards.notice.c_str());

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

    const auto app = appkit::makeApplication({"mondrel", MONDREL_VERSION}, opt.headless, argc, argv);

    common::StderrSink stderrSink;
    appkit::MessageBoxSink boxSink;
    common::MessageSink& sink = opt.headless ? static_cast<common::MessageSink&>(stderrSink) : boxSink;
    // The refused second copy leaves the user's folder alone: it only says that one runs.
    if (!opt.config && claim.result == appkit::InstanceClaim::Result::Claimed) opt.config = userConfiguration(sink);

    devices::DeviceBackend& backend = *boards.backend;
    const bool headless = opt.headless;
    station::StationModel::Hooks hooks;
    hooks.messages = &sink;
    hooks.yield = station::PacedYield();
    hooks.beep = [headless] {
        if (!headless) QApplication::beep();
    };
    // The end of the process: nothing returns into whatever pass asked for it (a shutdown inside a
    // yield, say). Logs are flushed and the lock given up first.
    hooks.end = [&backend, &instance](int status) {
        backend.finish();  // the last writes (the lamps going dark) reach the boards first
        station::writeOutDeviceLog(backend);
        instance.release();
        std::fflush(stdout);
        std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
        // _exit skips the leak check that a sanitized build runs at exit: run it here, where
        // everything the station still holds is reachable and only lost memory is reported.
        __lsan_do_leak_check();
#endif
        ::_exit(status);
    };
    station::StationModel model(hooks);
    if (opt.poll) model.state().window.pollInterval = *opt.poll;

    station::StationParts parts;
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
    station::installStation(model, parts);

    std::unique_ptr<station::FrmMondrel> window;
    if (!headless) {
        window = std::make_unique<station::FrmMondrel>(model);
        boxSink.setParent(window.get());
        // tarvex's window already at the top right: this one goes below it, not over it.
        window->setBelowServer(appkit::lockHolderRunning(appkit::userRuntimeDirectory(), common::kServerLockName));
    }

    shutdownSignals.watch();
    QObject::connect(&shutdownSignals, &appkit::ShutdownSignals::received, [&model] { model.shutDownStation(0); });

    station::StartupServices services = station::startupServices(parts);
    services.configFile = opt.config;
    services.claimInstance = [claim] { return claim; };
    station::StationStartup startup(model, services);
    if (startup.formLoad() != station::StartupOutcome::Running) return 1;  // the end hook has run
    // [CALIBRATION] follows the file on disk from now on; the rest of it was read once, above.
    station::CalibrationWatch calibrationWatch(model, opt.config.value_or(std::string(station::kConfigFileName)));
    // Virtual boards were asked for by name: only a real library's choice (or its absence) is news.
    if (!boards.virtualBoards) model.sayNotice(boards.notice);

    std::unique_ptr<station::DevicePanel> panel;
    if (window) {
        window->show();
        if (opt.panel) {
            // Beside the window, on its left, where the window's own placement leaves room.
            panel = std::make_unique<station::DevicePanel>(*boards.virtualBoards);
            panel->setWindowTitle(QStringLiteral("Virtual devices"));
            // As large as its boards need, within the room left of the window.
            const QRect room = window->screen()->availableGeometry();
            QSize want = panel->sizeHint();
            if (auto* scroll = panel->findChild<QScrollArea*>(); scroll && scroll->widget())
                want = scroll->widget()->sizeHint() + QSize(40, 40);
            panel->resize(std::clamp(want.width(), 400, std::max(400, room.width() - window->frameGeometry().width())),
                          std::clamp(want.height(), window->frameGeometry().height(), room.height()));
            panel->show();
            const QRect frame = window->frameGeometry();
            panel->move(std::max(0, frame.left() - panel->frameGeometry().width()), frame.top());
        }
    }
    if (window && !opt.screenshot.empty()) {
        // After the device log's line and the grid dump: the cockpit as it stood.
        model.shutdownSteps().append(station::ShutdownStep::DeviceLog, [&window, &panel, path = opt.screenshot] {
            const QPixmap shot = cockpitPicture(window.get(), panel.get());
            if (!shot.save(QString::fromStdString(path), "PNG"))
                std::fprintf(stderr, "mondrel: cannot write the screenshot to %s\n", path.c_str());
        });
    } else if (!opt.screenshot.empty()) {
        std::fprintf(stderr, "mondrel: --screenshot needs a window; no screenshot is taken\n");
    }
    station::startDevices(parts);
    if (opt.switches) {
        model.state().window.tabEnabled[station::kTabSwitches] = true;
        model.notifyWindowChanged();
    }
    QTimer summary;
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (opt.summary) {
        QObject::connect(&summary, &QTimer::timeout, [&model, &sinceStart] {
            const std::string line = station::liveSummary(model.state(), sinceStart.elapsed() / 1000.0);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
        summary.start(500);
    }
    if (opt.openEpic) model.click(station::Control::BtnOpenEpic);
    if (!opt.testOutput.empty()) {
        // Checked when parsed; a row the file lacks is said by the test itself.
        const station::TestTargetParse test = station::parseTestTarget(opt.testOutput);
        model.testOutput(test.target->grid, test.target->row);
    }
    QTimer duration;
    if (opt.duration) {
        duration.setSingleShot(true);
        duration.setTimerType(Qt::PreciseTimer);
        QObject::connect(&duration, &QTimer::timeout, [&model] { model.click(station::Control::MnuExit); });
        duration.start(static_cast<int>(std::llround(*opt.duration * 1000.0)));
    }
    QCoreApplication::exec();
    model.shutDownStation(0);
    return 0;
}
