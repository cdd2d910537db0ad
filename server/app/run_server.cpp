#include "server/app/run_server.h"

#include "appkit/instance_lock.h"
#include "appkit/message_box_sink.h"
#include "appkit/shutdown_signals.h"
#include "common/message_sink.h"
#include "common/window_places.h"
#include "flightdata/memory_model.h"
#include "platform/shared_memory.h"
#include "server/app/startup.h"
#include "server/automation/flight_data_service.h"
#include "server/model/server_model.h"
#include "server/mqtt_link/setup.h"
#include "server/window/frm_f4dat.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace server {

void prepareProcess()
{
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    // Qt's own event dispatcher costs about half the system calls per answer of the GLib one
    // (no wake-up writes around every socket event); the server is nothing but socket events.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}

int runServer(const Options& opt, const QHostAddress& bind, const QString& runtimeDirectory)
{
    common::StderrSink stderrSink;
    appkit::MessageBoxSink boxSink;
    MessageSink& sink = opt.headless ? static_cast<MessageSink&>(stderrSink) : boxSink;

    // The signals first: a SIGTERM while the duplicate box is up ends this copy as refused (1),
    // not killed by the signal.
    appkit::ShutdownSignals shutdownSignals;
    if (int number = 0; !shutdownSignals.install(number)) {
        const StartupMessage m =
            startupError(std::string("Cannot create the signal socket pair: ") + std::strerror(number), number);
        sink.showMessage(m.title, m.text);
        return 1;
    }
    shutdownSignals.watch();
    appkit::InstanceLock lock(runtimeDirectory, common::kServerLockName);
    if (const appkit::InstanceClaim claim = lock.claim(); claim.result != appkit::InstanceClaim::Result::Claimed) {
        const StartupMessage refused =
            lockRefusal(claim.result == appkit::InstanceClaim::Result::HeldByAnother,
                        "Cannot create the lock file in " + runtimeDirectory.toStdString(), int(claim.number));
        // Leaves the box's own loop as well.
        const QMetaObject::Connection closeBox = QObject::connect(
            &shutdownSignals, &appkit::ShutdownSignals::received, [] { QCoreApplication::exit(1); });
        sink.showMessage(refused.title, refused.text);
        QObject::disconnect(closeBox);
        return 1;
    }

    platform::PosixAreaSource areas;
    const auto yield = [] { QCoreApplication::processEvents(); };
    const auto end = [](int status) {
        // Ends nested loops (an open message box) at once, and the main loop even when it has not
        // started yet.
        QCoreApplication::exit(status);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
    };

    // The server model: everything that serves clients hangs off it. Automation objects attach
    // here too, reading `model` as a ServerState and reporting through `sink`.
    ServerModel model(areas, opt.area, sink, yield, end);
    model.setMemoryModel(opt.model);
    model.setInterval(opt.interval);
    model.setPortText(QString::fromStdString(opt.portText));
    model.setBindAddress(bind);

    QObject::connect(&model, &ServerModel::listening, [](const QHostAddress& a, quint16 port) {
        std::printf("Listening on %s:%u\n", a.toString().toUtf8().constData(), unsigned(port));
        std::fflush(stdout);
    });
    QObject::connect(&model, &ServerModel::notice, [](const QString& text) {
        std::fprintf(stderr, "tarvex: %s\n", text.toUtf8().constData());
    });
    QObject::connect(&shutdownSignals, &appkit::ShutdownSignals::received, &model, [&model] { model.shutdown(0); });

    // Publishing to a broker only observes the refresh: the service never holds up a tick.
    mqtt::MqttSetup mqttSetup = mqtt::setUpMqtt(opt.mqtt, model.core());
    for (const std::string& w : mqttSetup.warnings) std::fprintf(stderr, "tarvex: warning: %s\n", w.c_str());
    if (!mqttSetup.error.empty()) {
        std::fprintf(stderr, "tarvex: %s\n", mqttSetup.error.c_str());
        return 2;
    }
    mqtt::MqttService* const mqttService = mqttSetup.service.get();
    if (mqttService) {
        const auto tell = [](const QString& text) { std::fprintf(stderr, "tarvex: %s\n", qPrintable(text)); };
        QObject::connect(mqttService, &mqtt::MqttService::statusChanged, tell);
        tell(mqttService->status());
        mqttService->start();
    }

    // What became of the simulator's area, once per change: the status label says as much in
    // the window, and a headless server has only this.
    bool areaFound = false;
    bool areaSaid = false;
    QObject::connect(&model, &ServerModel::statusChanged, [&](bool active) {
        if (areaSaid && active == areaFound) return;
        const std::string& area = opt.area;
        if (active) {
            const fd::MemoryModelInfo& info = fd::modelInfo(model.memoryModel());
            std::fprintf(stderr, "tarvex: %s found, %zu bytes, %.*s layout\n", area.c_str(), info.areaSize,
                         int(info.code.size()), info.code.data());
        } else {
            std::fprintf(stderr, areaFound ? "tarvex: %s lost; waiting for it to come back\n"
                                           : "tarvex: waiting for %s (start the simulator)\n",
                         area.c_str());
        }
        areaFound = active;
        areaSaid = true;
    });

    model.start();
    if (opt.listen) model.setTransmit(true);
    if (opt.listen && opt.headless && !model.isListening() && !model.isShutDown()) {
        // The window's user sees the box and can change the port; a headless server that cannot
        // listen would serve nothing it was asked to.
        std::fprintf(stderr, "tarvex: cannot listen on port %s, ending\n", opt.portText.c_str());
        model.shutdown(1);
    }

    std::unique_ptr<frmF4Dat> window;
    if (!opt.headless) {
        window = std::make_unique<frmF4Dat>(model);
        boxSink.setParent(window.get());
        window->placeOnScreen(appkit::lockHolderRunning(runtimeDirectory, common::kStationLockName));
        if (mqttService) {
            window->showMqttStatus(mqttService->status());
            QObject::connect(mqttService, &mqtt::MqttService::statusChanged, window.get(), &frmF4Dat::showMqttStatus);
        }
        window->show();
    }

    // The automation objects are published once start-up is done, so a client that the bus
    // started us for gets its object from a running server. Declared after `model`, so it goes
    // first.
    automation::FlightDataService automationService(model, sink);
    QString busError;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (model.isShutDown()) {
        // Ended already: nothing to publish.
    } else if (!bus.isConnected()) {
        // The usual first run on a console or over ssh: nothing is wrong with tarvex itself.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            std::fprintf(stderr, "tarvex: no session bus, so the automation object Tarvex.clsFlightData is off; "
                                 "serving TCP only\n");
        else
            std::fprintf(stderr, "tarvex: the session bus does not answer (%s), so the automation object "
                                 "Tarvex.clsFlightData is off; serving TCP only\n",
                         qPrintable(bus.lastError().message()));
    } else if (!automationService.publish(bus, &busError)) {
        std::fprintf(stderr, "tarvex: no automation object on the session bus (%s); serving TCP only\n",
                     qPrintable(busError));
    }

    const int status = QCoreApplication::exec();
    window.reset();
    return status;
}

}  // namespace server
