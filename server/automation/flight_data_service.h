// The automation object on the session bus: a class factory at /clsFlightData that creates one
// object per request at /clsFlightData/<n>, each answering the properties and methods of
// Tarvex._clsFlightData by name. Everything is dispatched from the field table, so there is no
// accessor per property. An object lives until its client calls Release() or leaves the bus.
#pragma once

#include "object_core.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

class QDBusServiceWatcher;

namespace automation {

class FlightDataService : public QDBusVirtualObject {
    Q_OBJECT
public:
    // `state` and `sink` must outlive the service.
    FlightDataService(const server::ServerState& state, server::MessageSink& sink,
                      QObject* parent = nullptr);
    ~FlightDataService() override;

    // Registers the factory and the objects' paths on `bus` and then takes the bus name, so a
    // client that the bus started us for is answered only once everything is in place. False with
    // `error` set when the bus is not connected, the path is taken or another process owns the
    // name. `serviceName` is for tests; clients use the ProgID.
    bool publish(QDBusConnection bus, QString* error = nullptr,
                 const QString& serviceName = QString());
    bool isPublished() const { return m_published; }

    std::size_t objectCount() const { return m_objects.size(); }
    // The most objects one client, and all clients together, may hold (tests lower them).
    void setObjectLimits(std::size_t perClient, std::size_t total)
    {
        m_perClientLimit = perClient;
        m_totalLimit = total;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    struct Instance {
        QString owner;  // unique bus name of the client that created it
        ObjectCore core;
    };

    void handleFactory(const QDBusMessage& msg, const QDBusConnection& bus);
    void handleObject(std::uint64_t id, const QDBusMessage& msg, const QDBusConnection& bus);
    void handleProperties(Instance& object, const QDBusMessage& msg, const QDBusConnection& bus);
    void createInstance(const QDBusMessage& msg, const QDBusConnection& bus);
    void watchOwner(const QString& owner);
    void releaseObject(std::uint64_t id);
    void dropOwner(const QString& owner);

    const server::ServerState& m_state;
    server::MessageSink& m_sink;
    QDBusConnection m_bus;
    QString m_serviceName;
    bool m_published = false;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::map<std::uint64_t, std::unique_ptr<Instance>> m_objects;
    QHash<QString, std::size_t> m_perOwner;
    std::uint64_t m_next = 1;
    std::size_t m_perClientLimit = kMaxObjectsPerClient;
    std::size_t m_totalLimit = kMaxObjectsTotal;
};

}  // namespace automation
