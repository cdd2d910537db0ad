/*
 * Claims, keeps and gives up a named lock through a QLockFile. The constructor only works out the
 * path; the disk is first touched in claim(), and release() or destruction unlocks.
 * lockHolderRunning() needs no InstanceLock, but builds its path with the same helper, so it asks
 * about the same file.
 */
#include "appkit/instance_lock.h"

#include "platform/running_instance.h"

#include <QDir>
#include <QStandardPaths>

namespace appkit {

namespace {

QString lockPath(const QString& directory, std::string_view fileName)
{
    return directory + QLatin1Char('/') + QString::fromLatin1(fileName.data(), qsizetype(fileName.size()));
}

}  // namespace

InstanceLock::InstanceLock(const QString& directory, std::string_view fileName)
    : m_directory(directory), m_path(lockPath(directory, fileName))
{
}

InstanceLock::~InstanceLock() = default;

InstanceClaim InstanceLock::claim()
{
    // Replacing m_lock while it is held would destroy the old QLockFile and so give the lock up.
    if (m_lock && m_lock->isLocked()) return {};
    // The result goes unchecked because a directory that cannot be made shows up as tryLock()'s
    // error.
    QDir().mkpath(m_directory);
    m_lock = std::make_unique<QLockFile>(m_path);
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) return {};
    const QLockFile::LockError error = m_lock->error();
    if (error == QLockFile::LockFailedError) return {InstanceClaim::Result::HeldByAnother, {}, 0};
    return {InstanceClaim::Result::Failed, "Cannot create the lock file " + m_path.toStdString(),
            static_cast<long>(error)};
}

void InstanceLock::release()
{
    if (m_lock) m_lock->unlock();
}

QString userRuntimeDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool lockHolderRunning(const QString& directory, std::string_view fileName)
{
    return platform::lockHolderRunning(lockPath(directory, fileName).toStdString());
}

}  // namespace appkit
