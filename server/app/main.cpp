// tarvex: the data server program. Parses the command line, refuses a second copy, creates the
// server model (and the window when there is a display), and runs the one event loop.
#include "command_line.h"
#include "startup.h"

#include "common/message_sink.h"
#include "platform/shared_memory.h"
#include "server/automation/flight_data_service.h"
#include "server/automation/registration.h"
#include "server/core/messages.h"
#include "server/model/server_model.h"
#include "server/window/frm_f4dat.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kLockName = "tarvex.lock";

// SIGINT and SIGTERM reach the event loop through a socket pair, so the shutdown routine runs on
// the event thread like every other exit path.
int g_signalFd[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFd[0], &c, 1);
    errno = saved;
}

bool installSignalPipe()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFd) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return true;
}

// Thousands of clients need thousands of descriptors: take what the hard limit allows.
void raiseDescriptorLimit()
{
    rlimit rl {};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

// --regserver / --unregserver: write or remove the bus activation file and exit. The rest of the
// line is checked first, so a typo is never registered as the way the bus starts the server.
std::optional<int> handleRegistration(const std::vector<std::string>& args)
{
    QStringList qargs;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        qargs << QString::fromLocal8Bit(a.c_str());
        if (a != automation::kRegServerOption && a != automation::kUnregServerOption) rest.push_back(a);
    }
    if (rest.size() == args.size()) return std::nullopt;
    const server::ParsedCommandLine check = server::parseCommandLine(rest);
    if (!check.error.empty()) {
        std::fprintf(stderr, "tarvex: %s\n", check.error.c_str());
        return 2;
    }
    QString message;
    const std::optional<int> code =
        automation::handleRegistrationOptions(qargs, automation::currentExecutable(), &message);
    if (!code) return std::nullopt;
    std::fprintf(*code == 0 ? stdout : stderr, "tarvex: %s\n", qPrintable(message));
    return code;
}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const std::optional<int> code = handleRegistration(args)) return *code;
    const server::ParsedCommandLine cl = server::parseCommandLine(args);
    if (!cl.error.empty()) {
        std::fprintf(stderr, "tarvex: %s\n", cl.error.c_str());
        return 2;
    }
    server::Options opt = cl.options;
    if (opt.help) {
        std::fputs(server::usageText().c_str(), stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("tarvex %s\n", TARVEX_VERSION);
        return 0;
    }
    QHostAddress bind(QHostAddress::AnyIPv4);
    if (!opt.bind.empty() && !bind.setAddress(QString::fromStdString(opt.bind))) {
        std::fprintf(stderr, "tarvex: --bind: \"%s\" is not an IP address\n", opt.bind.c_str());
        return 2;
    }
    if (!opt.headless && !displayAvailable()) {
        std::fprintf(stderr, "tarvex: no display available, running headless\n");
        opt.headless = true;
    }

    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();

    // Qt's own event dispatcher costs about half the system calls per answer of the GLib one
    // (no wake-up writes around every socket event); the server is nothing but socket events.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");

    std::unique_ptr<QCoreApplication> app;
    if (opt.headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVEX_VERSION));

    common::StderrSink stderrSink;
    server::MessageBoxSink boxSink;
    server::MessageSink& sink = opt.headless ? static_cast<server::MessageSink&>(stderrSink) : boxSink;

    // One running copy per user: a lock in the runtime directory. A lock left by a crashed copy
    // names a process that no longer exists, and QLockFile takes it over.
    const QString runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(runtimeDir);
    QLockFile lock(runtimeDir + QLatin1Char('/') + QLatin1String(kLockName));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        const server::StartupMessage m =
            server::lockRefusal(lock.error() == QLockFile::LockFailedError,
                                "Cannot create the lock file in " + runtimeDir.toStdString(),
                                int(lock.error()));
        sink.showMessage(m.title, m.text);
        return 1;
    }

    if (!installSignalPipe()) {
        const int number = errno;
        const server::StartupMessage m = server::startupError(
            std::string("Cannot create the signal socket pair: ") + std::strerror(number), number);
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
    // here too, reading `model` as a server::ServerState and reporting through `sink`.
    server::ServerModel model(areas, opt.area, sink, yield, end);
    model.setMemoryModel(opt.model);
    model.setInterval(opt.interval);
    model.setPortText(QString::fromStdString(opt.portText));
    model.setBindAddress(bind);

    QObject::connect(&model, &server::ServerModel::listening, [](const QHostAddress& a, quint16 port) {
        std::printf("Listening on %s:%u\n", a.toString().toUtf8().constData(), unsigned(port));
        std::fflush(stdout);
    });
    QObject::connect(&model, &server::ServerModel::notice, [](const QString& text) {
        std::fprintf(stderr, "tarvex: %s\n", text.toUtf8().constData());
    });
    QSocketNotifier signalNotifier(g_signalFd[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&model] {
        char buf[16];
        [[maybe_unused]] const ssize_t n = ::read(g_signalFd[1], buf, sizeof buf);
        model.shutdown(0);
    });

    model.start();
    if (opt.listen) model.setTransmit(true);

    std::unique_ptr<server::frmF4Dat> window;
    if (!opt.headless) {
        window = std::make_unique<server::frmF4Dat>(model);
        boxSink.setParent(window.get());
        window->placeOnScreen();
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
