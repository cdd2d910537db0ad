// A private session bus for a test or a benchmark: its own dbus-daemon on a socket in a temporary
// directory, with a service directory of its own, so activation and every process it starts stay
// apart from other tests running at the same time. stop() (and the destructor) ends every process
// connected to the bus or started by it, by pid, and then the daemon.
#pragma once

#include "testing/qt_app.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace suitetest {

class PrivateBus {
public:
    PrivateBus()
    {
        ensureApplication();
        QDir(m_dir.path()).mkpath(QStringLiteral("services"));
        QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(runtimeDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~PrivateBus() { stop(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString serviceDirectory() const { return m_dir.filePath(QStringLiteral("services")); }
    QString runtimeDirectory() const { return m_dir.filePath(QStringLiteral("runtime")); }
    QString tempPath() const { return m_dir.path(); }
    QString address() const { return m_address; }
    qint64 daemonPid() const { return m_daemon.processId(); }

    // Starts the daemon; the processes it activates inherit `env` (the test's environment plus a
    // private runtime directory). False with `error` when the daemon does not come up.
    bool start(QString* error, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return fail(error, f.errorString());
        f.write(QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=%1</listen>\n"
                    "  <auth>EXTERNAL</auth>\n  <servicedir>%2</servicedir>\n"
                    "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                    "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n")
                    .arg(m_dir.path(), serviceDirectory())
                    .toUtf8());
        f.close();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
        // A test that crashes must not leave its bus behind. The daemon leads a process group of
        // its own, which everything it starts joins, so stop() can end them all at once.
        m_daemon.setChildProcessModifier([] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::setpgid(0, 0);
        });
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(5000)) return fail(error, QStringLiteral("dbus-daemon did not start"));
        QDeadlineTimer deadline(10000);
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty())
            return fail(error, QStringLiteral("dbus-daemon gave no address: ") +
                                   QString::fromUtf8(m_daemon.readAllStandardError()));
        return true;
    }

    // A new client connection to the bus, under a name of its own.
    QDBusConnection connect(const QString& label = QString())
    {
        const QString name = QStringLiteral("private-bus-%1-%2")
                                 .arg(label, QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }
    // The connection closes once no QDBusConnection copy of it is left.
    void disconnect(const QString& name)
    {
        m_connections.removeAll(name);
        QDBusConnection::disconnectFromBus(name);
    }

    // Pid of the process that owns `name` on the bus, or 0.
    qint64 ownerPid(const QString& name)
    {
        QDBusConnection c = connect(QStringLiteral("pid"));
        const QDBusReply<uint> pid = c.interface()->servicePid(name);
        disconnect(c.name());
        return pid.isValid() ? qint64(pid.value()) : 0;
    }

    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning) return;
        // Everything the bus started keeps running without it: end it first, by pid.
        QList<qint64> pids;
        {
            QDBusConnection c = connect(QStringLiteral("stop"));
            const QDBusReply<QStringList> names = c.interface()->registeredServiceNames();
            if (names.isValid())
                for (const QString& n : names.value()) {
                    if (!n.startsWith(QLatin1Char(':'))) continue;
                    const QDBusReply<uint> pid = c.interface()->servicePid(n);
                    if (pid.isValid() && qint64(pid.value()) != qint64(getpid()) &&
                        !pids.contains(qint64(pid.value())))
                        pids << qint64(pid.value());
                }
            disconnect(c.name());
        }
        // A server the bus is still starting owns no name yet; without its bus it would run on
        // for ever. The daemon starts it through a helper process of its own, so it is a
        // grandchild.
        for (qint64 pid : descendantsOf(m_daemon.processId()))
            if (!pids.contains(pid)) pids << pid;
        for (const QString& n : std::as_const(m_connections)) QDBusConnection::disconnectFromBus(n);
        m_connections.clear();
        for (qint64 pid : pids) endProcess(pid_t(pid));
        // The daemon may still have started one between the look and now: the group goes too.
        const pid_t group = pid_t(m_daemon.processId());
        if (group > 1) ::kill(-group, SIGTERM);
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
        // The group outlives its leader while a member is left, and its number is not reused
        // until then.
        if (group > 1) ::kill(-group, SIGKILL);
    }

    // Gone, or ended and waiting for its parent (the daemon) to collect it.
    static bool processEnded(pid_t pid)
    {
        if (::kill(pid, 0) != 0) return true;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return true;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && line.size() > close + 2 && line.at(close + 2) == 'Z';
    }

    // The processes whose parent is `parent`.
    static QList<qint64> childrenOf(qint64 parent)
    {
        QList<qint64> children;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number) continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray line = stat.readAll();
            // "pid (name) state ppid ...": the name may hold blanks and parentheses.
            const qsizetype close = line.lastIndexOf(')');
            if (close < 0) continue;
            const QList<QByteArray> rest = line.mid(close + 2).split(' ');
            if (rest.size() > 1 && rest.at(1).toLongLong() == parent) children << pid;
        }
        return children;
    }

    // The children of `parent`, their children and so on.
    static QList<qint64> descendantsOf(qint64 parent)
    {
        QList<qint64> all = childrenOf(parent);
        for (qsizetype i = 0; i < all.size(); ++i)
            for (qint64 child : childrenOf(all.at(i)))
                if (!all.contains(child)) all << child;
        return all;
    }

    static void endProcess(pid_t pid)
    {
        if (pid <= 1 || ::kill(pid, SIGTERM) != 0) return;
        QDeadlineTimer deadline(5000);
        while (!processEnded(pid) && !deadline.hasExpired()) QThread::msleep(5);
        if (!processEnded(pid)) ::kill(pid, SIGKILL);
    }

private:
    static bool fail(QString* error, const QString& text)
    {
        if (error) *error = text;
        return false;
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/automation-bus-XXXXXX")};
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

}  // namespace suitetest
