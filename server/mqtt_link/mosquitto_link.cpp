#include "server/mqtt_link/mosquitto_link.h"

#include "server/mqtt/backoff.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>

#include <mosquitto.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace server::mqtt {

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr int kMiscIntervalMs = 1000;
// A broker that neither accepts nor refuses within this is taken as unreachable.
constexpr int kConnectLimitMs = 10000;
constexpr int kQosState = 0;
// What may wait in the kernel for a slow broker: about twenty refreshes that change everything.
// Beyond it the publisher waits and then sends the newest values, instead of a growing backlog of
// old ones (the kernel's own sizing lets megabytes pile up).
constexpr int kSendBufferBytes = 64 * 1024;  // the values are retained and resent whole after a reconnection

struct LibraryInit {
    LibraryInit() { mosquitto_lib_init(); }
    ~LibraryInit() { mosquitto_lib_cleanup(); }
};

}  // namespace

MosquittoLink::MosquittoLink(Settings settings, QObject* parent) : QObject(parent), m_settings(std::move(settings))
{
    static LibraryInit init;
    m_misc.setInterval(kMiscIntervalMs);
    connect(&m_misc, &QTimer::timeout, this, &MosquittoLink::onMisc);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_state == State::Connecting)
            fail(QStringLiteral("no answer from the broker within %1 s").arg(kConnectLimitMs / 1000));
        else
            attempt();
    });
}

bool MosquittoLink::makeClient(QString& error)
{
    // Every attempt starts from a new client: nothing of a failed connection or handshake is left
    // in the library's state.
    dropClient();
    m_mosq = mosquitto_new(nullptr, true, this);
    if (!m_mosq) {
        error = QStringLiteral("the MQTT client could not be made (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    mosquitto_connect_callback_set(m_mosq, &MosquittoLink::onConnectCallback);
    mosquitto_disconnect_callback_set(m_mosq, &MosquittoLink::onDisconnectCallback);
    mosquitto_log_callback_set(m_mosq, &MosquittoLink::onLogCallback);
    m_lastLibraryError.clear();
    const std::string offline(kOffline);
    int rc = mosquitto_will_set(m_mosq, m_settings.willTopic.c_str(), int(offline.size()), offline.data(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && m_settings.credentials) {
        const Credentials& c = *m_settings.credentials;
        rc = mosquitto_username_pw_set(m_mosq, c.user.c_str(), c.password ? c.password->c_str() : nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS && m_settings.broker.tls) {
        if (m_settings.caFile.empty())
            rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(m_mosq, m_settings.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = QStringLiteral("the MQTT client could not be set up: %1").arg(errorText(rc));
        return false;
    }
    return true;
}

void MosquittoLink::dropClient()
{
    unwatchSocket();
    if (m_mosq) mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

MosquittoLink::~MosquittoLink() { dropClient(); }

void MosquittoLink::start()
{
    if (m_state == State::Idle) attempt();
}

void MosquittoLink::attempt()
{
    if (m_state == State::Stopped) return;
    m_connack.reset();
    m_disconnect.reset();
    m_tcpConnected = false;
    m_state = State::Connecting;
    m_retry.start(kConnectLimitMs);  // the attempt's deadline; a connection stops it
    const QString host = QString::fromStdString(m_settings.broker.host);
    if (!QHostAddress(host).isNull()) {
        connectTo(m_settings.broker.host);
        return;
    }
    // The library would look the name up on this thread and hold the server for as long as the
    // resolver takes: Qt looks it up on a thread of its own first.
    const int attemptNumber = ++m_attempt;
    QHostInfo::lookupHost(host, this, [this, attemptNumber](const QHostInfo& info) {
        if (attemptNumber != m_attempt || m_state != State::Connecting) return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            fail(QStringLiteral("the host name could not be looked up: %1").arg(info.errorString()));
            return;
        }
        // TLS checks the certificate against the name, so the library is given the name, which the
        // resolver has just answered for; without TLS the address found is enough.
        connectTo(m_settings.broker.tls ? m_settings.broker.host : info.addresses().constFirst().toString().toStdString());
    });
}

void MosquittoLink::connectTo(const std::string& host)
{
    QString error;
    if (!makeClient(error)) {
        fail(error);
        return;
    }
    // The TCP connection is made without waiting; its end shows on the socket.
    const int rc = mosquitto_connect_async(m_mosq, host.c_str(), m_settings.broker.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        fail(errorText(rc));
        return;
    }
    watchSocket();
    settle(MOSQ_ERR_SUCCESS);
}

void MosquittoLink::watchSocket()
{
    unwatchSocket();
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0) return;
    const int size = kSendBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    m_read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(m_read.get(), &QSocketNotifier::activated, this, &MosquittoLink::onReadable);
    connect(m_write.get(), &QSocketNotifier::activated, this, &MosquittoLink::onWritable);
    m_misc.start();
}

void MosquittoLink::unwatchSocket()
{
    m_read.reset();
    m_write.reset();
    m_misc.stop();
}

void MosquittoLink::onReadable()
{
    if (m_mosq) settle(mosquitto_loop_read(m_mosq, 1));
}

void MosquittoLink::onWritable()
{
    if (!m_mosq) return;
    if (m_state == State::Connecting && !m_tcpConnected) {
        // The pending TCP connection ended: an error here is a refused or unreachable broker.
        m_tcpConnected = true;
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(mosquitto_socket(m_mosq), SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error != 0) {
            fail(QString::fromLocal8Bit(std::strerror(error)));
            return;
        }
    }
    settle(mosquitto_loop_write(m_mosq, 1));
}

void MosquittoLink::onMisc()
{
    if (m_mosq) settle(mosquitto_loop_misc(m_mosq));
}

void MosquittoLink::settle(int rc)
{
    if (m_state == State::Stopped || m_state == State::Waiting) return;
    if (m_connack) {
        const int result = *std::exchange(m_connack, std::nullopt);
        if (result != 0) {
            fail(QStringLiteral("the broker refused the connection: %1").arg(QString::fromUtf8(mosquitto_connack_string(result))));
            return;
        }
        m_state = State::Connected;
        m_failures = 0;
        m_retry.stop();
        emit connected();
        if (m_state != State::Connected) return;
    }
    if (rc != MOSQ_ERR_SUCCESS || m_disconnect || mosquitto_socket(m_mosq) < 0) {
        fail(rc != MOSQ_ERR_SUCCESS ? errorText(rc) : QStringLiteral("the broker closed the connection"));
        return;
    }
    // Until the TCP connection is made its end shows as writability; from then on only what the
    // library has to write (a socket that can always be written would wake the loop for nothing).
    if (m_write) m_write->setEnabled((m_state == State::Connecting && !m_tcpConnected) || mosquitto_want_write(m_mosq));
}

void MosquittoLink::fail(const QString& reason)
{
    const bool wasConnected = m_state == State::Connected;
    dropClient();
    m_state = State::Waiting;
    ++m_failures;
    const int delay = retryDelayMs(m_failures);
    m_retry.start(delay);
    emit connectionFailed(reason, wasConnected, delay);
}

bool MosquittoLink::publish(std::string_view topic, std::string_view payload)
{
    return publishOnce(topic, payload, kQosState);
}

bool MosquittoLink::publishOnce(std::string_view topic, std::string_view payload, int qos)
{
    if (m_state != State::Connected) return false;
    const std::string name(topic);
    const int rc = mosquitto_publish(m_mosq, nullptr, name.c_str(), int(payload.size()), payload.data(), qos, true);
    if (rc != MOSQ_ERR_SUCCESS) return false;
    // The library writes what the socket takes at once; the rest waits for it to be writable.
    if (m_write && mosquitto_want_write(m_mosq)) m_write->setEnabled(true);
    return true;
}

bool MosquittoLink::isBusy() const { return m_mosq && mosquitto_want_write(m_mosq); }

void MosquittoLink::stop(int limitMs)
{
    if (m_state == State::Stopped) return;
    const bool wasConnected = m_state == State::Connected;
    m_state = State::Stopped;
    m_retry.stop();
    unwatchSocket();
    if (!wasConnected) return;
    // A clean disconnect does not send the will, so the goodbye is said first.
    const std::string offline(kOffline);
    mosquitto_publish(m_mosq, nullptr, m_settings.willTopic.c_str(), int(offline.size()), offline.data(), 1, true);
    mosquitto_disconnect(m_mosq);
    QDeadlineTimer deadline(limitMs);
    while (mosquitto_socket(m_mosq) >= 0 && mosquitto_want_write(m_mosq) && !deadline.hasExpired()) {
        pollfd p{mosquitto_socket(m_mosq), POLLOUT, 0};
        if (poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0) break;
        if (mosquitto_loop_write(m_mosq, 1) != MOSQ_ERR_SUCCESS) break;
    }
}

QString MosquittoLink::errorText(int rc) const
{
    // The library says what the handshake found only in its log ("certificate verify failed").
    if (rc == MOSQ_ERR_TLS && !m_lastLibraryError.isEmpty())
        return QStringLiteral("TLS: %1").arg(m_lastLibraryError);
    if (rc == MOSQ_ERR_ERRNO) {
        // Some socket failures reach here with errno already cleared: never report "Success".
        const int number = errno;
        return number ? QString::fromLocal8Bit(std::strerror(number)) : QStringLiteral("the connection could not be made");
    }
    if (rc == MOSQ_ERR_EAI) return QStringLiteral("the broker's host name could not be looked up");
    return QString::fromUtf8(mosquitto_strerror(rc));
}

void MosquittoLink::onConnectCallback(mosquitto*, void* self, int rc) { static_cast<MosquittoLink*>(self)->m_connack = rc; }

void MosquittoLink::onLogCallback(mosquitto*, void* self, int level, const char* text)
{
    if (level == MOSQ_LOG_ERR && text) static_cast<MosquittoLink*>(self)->m_lastLibraryError = QString::fromUtf8(text).trimmed();
}

void MosquittoLink::onDisconnectCallback(mosquitto*, void* self, int rc)
{
    static_cast<MosquittoLink*>(self)->m_disconnect = rc;
}

}  // namespace server::mqtt
