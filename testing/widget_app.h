// The application object of a widget test. Its header needs Qt Widgets, which every widget test
// links through the window library it tests.
#pragma once

#include "testing/qt_app.h"

#include <QApplication>

namespace suitetest {

// For tests with widgets; call it before anything makes a plain application.
inline QApplication& ensureWidgetApplication()
{
    if (!QCoreApplication::instance()) {
        static QApplication app(detail::argc, detail::argv);
    }
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace suitetest
