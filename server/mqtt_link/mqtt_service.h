// tarvex's publisher: after every refresh it hands the topics that changed to the broker link,
// and after every (re)connection the current value of every topic, so retained topics show the
// truth again whatever the broker missed. It only observes the server: when the broker is away or
// behind, the refresh and the TCP and D-Bus service go on as if it were not there.
#pragma once

#include "server/core/server_core.h"
#include "server/mqtt/topics.h"
#include "server/mqtt_link/mosquitto_link.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace server::mqtt {

class MqttService : public QObject, private ServerObserver {
    Q_OBJECT
public:
    // Observes `core` from now until it is destroyed; `core` must outlive it.
    MqttService(ServerCore& core, MosquittoLink::Settings settings, std::string_view prefix, QObject* parent = nullptr);
    ~MqttService() override;

    void start() { m_link.start(); }
    // Publishes what changed since the broker last took it, unless the broker is away or behind.
    void publishChanges();

    const QString& status() const { return m_status; }
    std::uint64_t published() const { return m_published; }

    static constexpr int kGoodbyeLimitMs = 1000;

signals:
    // One line for the window and stderr: connected, or why not and when the next attempt is.
    void statusChanged(const QString& text);

private:
    // ServerObserver
    void refreshed(const RefreshMachine::TickResult&, fd::MemoryModel) override { publishChanges(); }
    // The server ends: a clean goodbye to the broker.
    void shutDown(int) override { m_link.stop(kGoodbyeLimitMs); }

    void setStatus(const QString& text);

    ServerCore& m_core;
    QString m_brokerText;
    MosquittoLink m_link;
    Publisher m_publisher;
    QString m_status;
    std::uint64_t m_published = 0;
};

}  // namespace server::mqtt
