// The application object a Qt test needs (timers, sockets, the bus, widgets), made once per test
// program on first use and kept until the program ends.
#pragma once

#include <QCoreApplication>

namespace suitetest {

namespace detail {
inline int argc = 1;
inline char arg0[] = "suite_test";
inline char* argv[] = {arg0, nullptr};
}  // namespace detail

// For tests without widgets. A widget application made before it (testing/widget_app.h) serves
// as well.
inline QCoreApplication& ensureApplication()
{
    if (!QCoreApplication::instance()) {
        static QCoreApplication app(detail::argc, detail::argv);
    }
    return *QCoreApplication::instance();
}

}  // namespace suitetest
