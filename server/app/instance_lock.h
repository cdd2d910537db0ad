// One running copy per user: a lock file in the runtime directory. A lock left by a crashed copy
// names a process that no longer exists, and is taken over.
#pragma once

#include "server/app/startup.h"

#include <QLockFile>
#include <QString>

#include <optional>

namespace server {

inline constexpr char kLockName[] = "tarvex.lock";

class InstanceLock {
public:
    // The lock `kLockName` in `runtimeDirectory` (made if missing); held until destruction.
    explicit InstanceLock(const QString& runtimeDirectory);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Nullopt once the lock is ours; otherwise the message start-up shows before it ends.
    std::optional<StartupMessage> acquire();

private:
    QString m_directory;
    QLockFile m_lock;
};

// Where the lock lives for this user.
QString defaultRuntimeDirectory();

}  // namespace server
