// Letting the program under test run while a test waits: the event loop is pumped in short slices
// until a condition holds or a generous limit passes, so nothing depends on the machine's speed.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace suitetest {

// Pumps until `until()` holds; false when `limitMs` passed first.
inline bool pumpUntil(const std::function<bool()>& until, int limitMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!until()) {
        if (t.elapsed() >= limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Pumps for `ms`: lets the program settle before a test checks that nothing (more) happened.
inline void pumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace suitetest
