#include "server/app/run_server.h"

#include "common/message_sink.h"
#include "platform/shared_memory.h"
#include "server/app/instance_lock.h"
#include "server/app/shutdown_signals.h"
#include "server/app/startup.h"
#include "server/automation/flight_data_service.h"
#include "server/model/server_model.h"
#include "server/mqtt_link/setup.h"
#include "server/window/frm_f4dat.h"

#include <QApplication>
#include <QDBusConnection>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace server {

void prepareProcess()
{
    std::signal(SIGPIPE, SIG_IGN);
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    // Qt's own event dispatcher costs about half the system calls per answer of the GLib one
    // (no wake-up writes around every socket event); the server is nothing but socket events.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}

std::unique_ptr<QCoreApplication> makeApplication(bool headless, int& argc, char** argv, std::string_view version)
{
    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvex"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(version.data(), qsizetype(version.size())));
    return app;
}

int runServer(const Options& opt, const QHostAddress& bind, const QString& runtimeDirectory)
{
    common::StderrSink stderrSink;
    MessageBoxSink boxSink;
    MessageSink& sink = opt.headless ? static_cast<MessageSink&>(stderrSink) : boxSink;

    InstanceLock lock(runtimeDirectory);
    if (const std::optional<StartupMessage> refused = lock.acquire()) {
        sink.showMessage(refused->title, refused->text);
        return 1;
    }
    ShutdownSignals shutdownSignals;
    if (int number = 0; !shutdownSignals.install(number)) {
        const StartupMessage m =
            startupError(std::string("Cannot create the signal socket pair: ") + std::strerror(number), number);
        sink.showMessage(m.title, m.text);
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
    QObject::connect(&shutdownSignals, &ShutdownSignals::received, &model, [&model] { model.shutdown(0); });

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

    model.start();
    if (opt.listen) model.setTransmit(true);

    std::unique_ptr<frmF4Dat> window;
    if (!opt.headless) {
        window = std::make_unique<frmF4Dat>(model);
        boxSink.setParent(window.get());
        window->placeOnScreen();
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
    if (!automationService.publish(QDBusConnection::sessionBus(), &busError))
        std::fprintf(stderr, "tarvex: no automation object on the session bus (%s); serving TCP only\n",
                     qPrintable(busError));

    const int status = QCoreApplication::exec();
    window.reset();
    return status;
}

}  // namespace server
