#include "server/app/instance_lock.h"

#include <QDir>
#include <QStandardPaths>

#include "common/window_places.h"

#include <string_view>

namespace server {

static_assert(std::string_view(kLockName) == common::kServerLockName);

InstanceLock::InstanceLock(const QString& runtimeDirectory)
    : m_directory(runtimeDirectory), m_lock(runtimeDirectory + QLatin1Char('/') + QLatin1String(kLockName))
{
    m_lock.setStaleLockTime(0);
}

std::optional<StartupMessage> InstanceLock::acquire()
{
    QDir().mkpath(m_directory);
    if (m_lock.tryLock(0)) return std::nullopt;
    return lockRefusal(m_lock.error() == QLockFile::LockFailedError,
                       "Cannot create the lock file in " + m_directory.toStdString(), int(m_lock.error()));
}

QString defaultRuntimeDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

}  // namespace server
