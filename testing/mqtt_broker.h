// A private MQTT broker for tests and benchmarks: Debian's mosquitto on 127.0.0.1, a port picked
// free, a configuration file of the test's own and no persistence; and a subscriber over
// libmosquitto that records every message it gets. Users link PkgConfig::MOSQUITTO.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace suitetest {

// A loopback port nobody listens on at the moment of asking.
inline quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

inline bool acceptsConnections(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class TestBroker {
public:
    // `extra` goes into the configuration after the listener (password_file, TLS files...).
    explicit TestBroker(std::string extra = "allow_anonymous true\n") : m_extra(std::move(extra))
    {
        m_port = freeLoopbackPort();
    }
    ~TestBroker() { stop(); }
    TestBroker(const TestBroker&) = delete;
    TestBroker& operator=(const TestBroker&) = delete;

    quint16 port() const { return m_port; }
    QString dir() const { return m_dir.path(); }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }

    // Starts it (again, on the same port) and waits until it accepts connections.
    bool start()
    {
        const QString conf = m_dir.filePath("mosquitto.conf");
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly)) return false;
        // Started as root, mosquitto would drop to its own user, which cannot read the test's files.
        const passwd* me = ::getpwuid(::getuid());
        f.write(QStringLiteral("listener %1 127.0.0.1\npersistence false\n").arg(m_port).toUtf8());
        if (me) f.write(QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(me->pw_name)).toUtf8());
        f.write(m_extra.c_str());
        f.close();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(m_dir.filePath("mosquitto.log"), QIODevice::Append);
        m_process->start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf});
        if (!m_process->waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            if (acceptsConnections(m_port)) return true;
            if (m_process->state() == QProcess::NotRunning) return false;
            QThread::msleep(20);
        }
        return false;
    }
    // SIGKILL by default: the broker goes away as a crash or a pulled cable would take it.
    void stop(int signal = SIGKILL)
    {
        if (!m_process || m_process->state() == QProcess::NotRunning) return;
        ::kill(pid_t(m_process->processId()), signal);
        m_process->waitForFinished(5000);
    }
    // SIGSTOP and SIGCONT: a broker that hangs, connections open, reading nothing.
    void signal(int signal)
    {
        if (m_process && m_process->state() != QProcess::NotRunning) ::kill(pid_t(m_process->processId()), signal);
    }
    QString log() const
    {
        QFile f(m_dir.filePath("mosquitto.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    std::string m_extra;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

// Subscribes to one filter and keeps every message; runs only when pumped, on the caller's thread.
class TestSubscriber {
public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained = false;
        qint64 receivedNs = 0;  // steadyNs() at its arrival
    };

    TestSubscriber()
    {
        mosquitto_lib_init();
        m_mosq = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<TestSubscriber*>(self);
            Message msg{m->topic, std::string(static_cast<const char*>(m->payload), std::size_t(m->payloadlen)),
                        m->retain, steadyNs()};
            s->last[msg.topic] = msg.payload;
            s->messages.push_back(std::move(msg));
        });
        mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<TestSubscriber*>(self)->m_subscribed = true;
        });
    }
    ~TestSubscriber()
    {
        if (m_mosq) {
            mosquitto_disconnect(m_mosq);
            mosquitto_destroy(m_mosq);
        }
    }
    TestSubscriber(const TestSubscriber&) = delete;
    TestSubscriber& operator=(const TestSubscriber&) = delete;

    void setCredentials(const std::string& user, const std::string& password)
    {
        mosquitto_username_pw_set(m_mosq, user.c_str(), password.c_str());
    }
    void setCaFile(const std::string& caFile) { mosquitto_tls_set(m_mosq, caFile.c_str(), nullptr, nullptr, nullptr, nullptr); }
    // Connects and subscribes; true once the broker confirmed the subscription.
    bool subscribe(quint16 port, const std::string& filter, int limitMs = 5000)
    {
        if (mosquitto_connect(m_mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return false;
        if (mosquitto_subscribe(m_mosq, nullptr, filter.c_str(), 0) != MOSQ_ERR_SUCCESS) return false;
        return waitFor([this] { return m_subscribed; }, limitMs);
    }
    // Runs the client for `ms`.
    void pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) mosquitto_loop(m_mosq, 5, 100);
    }
    bool waitFor(const std::function<bool()>& done, int limitMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limitMs) return false;
            if (mosquitto_loop(m_mosq, 5, 100) != MOSQ_ERR_SUCCESS) QThread::msleep(5);
        }
        return true;
    }
    std::string value(const std::string& topic) const
    {
        const auto it = last.find(topic);
        return it == last.end() ? std::string("<none>") : it->second;
    }
    static qint64 steadyNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    std::map<std::string, std::string> last;  // the latest payload of every topic
    std::vector<Message> messages;            // every message, in order of arrival

private:
    mosquitto* m_mosq = nullptr;
    bool m_subscribed = false;
};

}  // namespace suitetest
