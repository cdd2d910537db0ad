// A stand-in for tarvex that publishes the automation object over a server state the tests set:
// started by a private bus through an activation file, controlled through /TestControl.
//
//   automation_test_server [--model OF|BMS2|AF] [--active] [--fill SEED] [--no-bus-check]
//                          [--object-limits PER_CLIENT,TOTAL] [--no-get-all]
//
// --no-get-all: the objects answer GetAll as a server that reads properties one by one only.
#include "flightdata/memory_model.h"
#include "server/automation/flight_data_service.h"
#include "testing/fake_state.h"
#include "testing/list_sink.h"
#include "testing/test_pattern.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using suitetest::FakeState;
using suitetest::ListSink;

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Tarvex.Test.Control")
public:
    Control(FakeState& s, ListSink& sink, automation::FlightDataService& service)
        : m_state(s), m_sink(sink), m_service(service)
    {
    }
public slots:
    Q_SCRIPTABLE bool SetModel(const QString& code)
    {
        const auto m = fd::modelFromCode(code.toStdString());
        if (m) m_state.model = *m;
        return m.has_value();
    }
    Q_SCRIPTABLE void SetActive(bool active) { m_state.active = active; }
    Q_SCRIPTABLE bool FillRaw(const QString& code, int seed)
    {
        const auto m = fd::modelFromCode(code.toStdString());
        if (m) m_state.raw[static_cast<std::size_t>(*m)] = suitetest::patternRecord(*m, seed);
        return m.has_value();
    }
    Q_SCRIPTABLE void FailNextSnapshot() { m_state.failNextRead = true; }
    Q_SCRIPTABLE int ObjectCount() { return int(m_service.objectCount()); }
    Q_SCRIPTABLE QStringList Messages()
    {
        QStringList lines;
        for (const auto& [title, text] : m_sink.shown)
            lines << QString::fromStdString(title + ": " + text);
        return lines;
    }
    Q_SCRIPTABLE QStringList Arguments() { return QCoreApplication::arguments().mid(1); }
    Q_SCRIPTABLE void Quit() { QCoreApplication::quit(); }

private:
    FakeState& m_state;
    ListSink& m_sink;
    automation::FlightDataService& m_service;
};

// The service as a server without GetAll would answer.
class ServiceWithoutGetAll final : public automation::FlightDataService {
public:
    using FlightDataService::FlightDataService;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            message.member() == QLatin1String("GetAll")) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No GetAll here")));
            return true;
        }
        return FlightDataService::handleMessage(message, connection);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FakeState state;
    ListSink sink;
    const QStringList args = app.arguments().mid(1);
    std::size_t perClient = automation::kMaxObjectsPerClient;
    std::size_t total = automation::kMaxObjectsTotal;
    const bool withoutGetAll = args.contains(QStringLiteral("--no-get-all"));
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--model") && i + 1 < args.size()) {
            if (auto m = fd::modelFromCode(args[++i].toStdString())) state.model = *m;
        } else if (args[i] == QLatin1String("--active")) {
            state.active = true;
        } else if (args[i] == QLatin1String("--fill") && i + 1 < args.size()) {
            const int seed = args[++i].toInt();
            for (const fd::MemoryModelInfo& info : fd::memoryModels())
                state.raw[static_cast<std::size_t>(info.model)] =
                    suitetest::patternRecord(info.model, seed);
        } else if (args[i] == QLatin1String("--object-limits") && i + 1 < args.size()) {
            const QStringList limits = args[++i].split(QLatin1Char(','));
            if (limits.size() == 2) {
                perClient = limits[0].toULongLong();
                total = limits[1].toULongLong();
            }
        }
    }

    std::unique_ptr<automation::FlightDataService> made =
        withoutGetAll ? std::make_unique<ServiceWithoutGetAll>(state, sink)
                      : std::make_unique<automation::FlightDataService>(state, sink);
    automation::FlightDataService& service = *made;
    service.setObjectLimits(perClient, total);
    Control control(state, sink, service);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The control object first: once the name is ours, clients may call either.
    if (bus.isConnected())
        bus.registerObject(QStringLiteral("/TestControl"), &control, QDBusConnection::ExportScriptableSlots);
    QString error;
    if (!service.publish(bus, &error)) {
        std::fprintf(stderr, "automation_test_server: %s; serving without the automation object\n",
                     qPrintable(error));
        return 3;
    }
    // Activated servers outlive their bus; this one goes with it.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, &app, [&bus] {
        if (!bus.isConnected()) QCoreApplication::exit(0);
    });
    watchdog.start(500);
    return app.exec();
}

#include "automation_test_server.moc"
