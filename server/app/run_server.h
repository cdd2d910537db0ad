// tarvex's run: the process settings, and the server itself (lock, signals, model, window,
// automation object) until its shutdown routine ends it.
#pragma once

#include "server/app/command_line.h"

#include <QHostAddress>
#include <QString>

namespace server {

// Before the application object: thousands of clients need thousands of descriptors, and Qt's own
// event dispatcher (not GLib's) suits a server of socket events.
void prepareProcess();

// Runs the server in the caller's application until it shuts down and returns the exit status:
// 1 when the lock in `runtimeDirectory` is held or the signal pair cannot be made (after the
// message), else what the shutdown routine ends with. Messages go to boxes with a window and to
// stderr headless.
int runServer(const Options& options, const QHostAddress& bind, const QString& runtimeDirectory);

}  // namespace server
