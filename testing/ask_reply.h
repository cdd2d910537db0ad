// A test's data request over a QTcpSocket: sends "Y" and reads one whole reply, however long it
// is, or what came within five seconds.
#pragma once

#include "flightdata/reply.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <string>

namespace suitetest {

inline std::string askReply(QTcpSocket& s)
{
    s.write("Y");
    s.flush();
    std::string got;
    fd::SplitReply split;
    QElapsedTimer t;
    t.start();
    while (fd::splitReply(got, split) != fd::SplitStatus::Complete && t.elapsed() < 5000)
        if (s.waitForReadyRead(100)) got += s.readAll().toStdString();
    return got;
}

}  // namespace suitetest
