// The connection to the MQTT broker through libmosquitto, driven by this thread's event loop: the
// library's socket is watched with socket notifiers and its keep-alive runs on a timer, so no
// library thread exists and nothing of it ever waits on the broker (host names are looked up by Qt
// beforehand). A lost or refused connection is tried again with back-off.
#pragma once

#include "server/mqtt/broker_url.h"
#include "server/mqtt/credentials.h"
#include "server/mqtt/topics.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

struct mosquitto;

namespace server::mqtt {

class MosquittoLink : public QObject, public BrokerLink {
    Q_OBJECT
public:
    struct Settings {
        BrokerUrl broker;
        std::optional<Credentials> credentials;
        std::string caFile;      // mqtts:// only; empty: the system's certificate store
        std::string willTopic;   // gets "offline", retained, when the connection dies without a goodbye
    };

    explicit MosquittoLink(Settings settings, QObject* parent = nullptr);
    ~MosquittoLink() override;

    // The first attempt; later ones follow on their own.
    void start();
    // A clean goodbye: "offline" on the will topic, then the disconnect, written out for at most
    // `limitMs`. No more attempts afterwards.
    void stop(int limitMs);

    // BrokerLink: a retained message at QoS 0; false unless connected.
    bool publish(std::string_view topic, std::string_view payload) override;
    bool publishOnce(std::string_view topic, std::string_view payload, int qos);

    bool isConnected() const { return m_state == State::Connected; }
    // Messages handed over earlier still wait for the socket: the broker or the network is behind.
    bool isBusy() const;
    int failures() const { return m_failures; }

signals:
    void connected();
    // `reason` says why the connection was lost or not made; the next attempt is in `retryMs`.
    void connectionFailed(const QString& reason, bool wasConnected, int retryMs);

private:
    enum class State { Idle, Connecting, Connected, Waiting, Stopped };

    void attempt();
    void connectTo(const std::string& host);
    bool makeClient(QString& error);
    void dropClient();
    void watchSocket();
    void unwatchSocket();
    void onReadable();
    void onWritable();
    void onMisc();
    // After every call into the library: connection results, losses, and the write interest.
    void settle(int rc);
    void fail(const QString& reason);
    QString errorText(int rc) const;

    static void onConnectCallback(mosquitto*, void* self, int rc);
    static void onDisconnectCallback(mosquitto*, void* self, int rc);
    static void onLogCallback(mosquitto*, void* self, int level, const char* text);

    Settings m_settings;
    mosquitto* m_mosq = nullptr;
    State m_state = State::Idle;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    QTimer m_misc;
    QTimer m_retry;
    int m_failures = 0;
    bool m_tcpConnected = false;  // this attempt's TCP connection is made (CONNACK may still come)
    int m_attempt = 0;  // a name lookup that answers for an older attempt is ignored
    std::optional<int> m_connack;     // set by the connect callback
    std::optional<int> m_disconnect;  // set by the disconnect callback
    QString m_lastLibraryError;       // the library's last error line of this attempt
};

}  // namespace server::mqtt
