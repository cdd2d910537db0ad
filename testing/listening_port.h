// The port a tarvex started with `--listen --port 0 --bind 127.0.0.1` reports on stdout once it
// listens ("Listening on 127.0.0.1:PORT"), for tests and benchmarks that start the real program.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>

namespace suitetest {

// 0 when the line does not come within `limitMs` or the process ends first.
inline quint16 listeningPort(QProcess& p, int limitMs = 20000)
{
    static const QRegularExpression re(QStringLiteral("^Listening on 127\\.0\\.0\\.1:(\\d+)$"));
    QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired()) {
        if (p.canReadLine()) {
            const auto m = re.match(QString::fromLatin1(p.readLine()).trimmed());
            if (m.hasMatch()) return quint16(m.captured(1).toUInt());
        } else if (!p.waitForReadyRead(100) && p.state() == QProcess::NotRunning) {
            break;
        }
    }
    return 0;
}

}  // namespace suitetest
