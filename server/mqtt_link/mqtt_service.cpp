/*
 * Couples the server's observer callbacks to the broker link. Every refresh ends in
 * publishChanges(), which lets the publisher send through m_link and counts what went out. A new
 * connection marks all topics for resending before it makes the same call, and connection events
 * also become the one-line status text.
 */
#include "server/mqtt_link/mqtt_service.h"

namespace server::mqtt {

MqttService::MqttService(ServerCore& core, MosquittoLink::Settings settings, std::string_view prefix, QObject* parent)
    : QObject(parent),
      m_core(core),
      m_brokerText(QString::fromStdString(settings.broker.text())),
      m_link(std::move(settings)),
      m_publisher(prefix)
{
    m_status = QStringLiteral("MQTT: connecting to %1").arg(m_brokerText);
    connect(&m_link, &MosquittoLink::connected, this, [this] {
        // The online message goes out first, then resendAll() must precede publishChanges(), or
        // topics unchanged since the last connection would be left out.
        m_link.publishOnce(m_publisher.plan().serverTopic(), kOnline, 1);
        m_publisher.resendAll();
        setStatus(QStringLiteral("MQTT: connected to %1").arg(m_brokerText));
        publishChanges();
    });
    connect(&m_link, &MosquittoLink::connectionFailed, this, [this](const QString& reason, bool wasConnected, int retryMs) {
        const QString what = wasConnected ? QStringLiteral("lost %1").arg(m_brokerText)
                                          : QStringLiteral("cannot reach %1").arg(m_brokerText);
        // Integer division drops the fraction: a retry after 2500 ms is shown as 2 s.
        setStatus(QStringLiteral("MQTT: %1 (%2); retrying in %3 s").arg(what, reason).arg(retryMs / 1000));
    });
    // Registered last, so a callback finds the link and publisher built and connected.
    m_core.addObserver(*this);
}

MqttService::~MqttService() { m_core.removeObserver(*this); }

void MqttService::publishChanges()
{
    // Behind: what the socket has not taken yet is not added to; the newest values go out once it
    // has.
    if (!m_link.isConnected() || m_link.isBusy()) return;
    const fd::MemoryModel model = m_core.memoryModel();
    const Publisher::Counts c = m_publisher.refresh(m_link, m_core.rawRecord(model), model, m_core.isActive(),
                                                    m_core.refresh().generation(model));
    m_published += c.published;
}

void MqttService::setStatus(const QString& text)
{
    if (text == m_status) return;
    m_status = text;
    emit statusChanged(text);
}

}  // namespace server::mqtt
