// The application object of a widget test. Its header needs Qt Widgets, which every widget test
// links through the window library it tests.
#pragma once

#include "testing/qt_app.h"

#include <QApplication>

namespace suitetest {

// For tests with widgets; call it before anything makes a plain application. Made once and kept
// to the end: the offscreen platform does not take well to an application destroyed among the
// exit handlers.
inline QApplication& ensureWidgetApplication()
{
    if (!QCoreApplication::instance()) new QApplication(detail::argc, detail::argv);
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace suitetest
