#include "station/model/single_instance.h"

#include <QDir>
#include <QStandardPaths>

#include "common/window_places.h"

#include <string_view>

namespace station {

static_assert(std::string_view(kInstanceLockName) == common::kStationLockName);

SingleInstance::SingleInstance(QString directory)
{
    if (directory.isEmpty()) directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(directory);
    m_path = directory + QLatin1Char('/') + QLatin1String(kInstanceLockName);
}

SingleInstance::~SingleInstance() = default;

InstanceClaim SingleInstance::claim()
{
    if (m_lock && m_lock->isLocked()) return {};
    m_lock = std::make_unique<QLockFile>(m_path);
    // Age never makes a lock stale; only a holder that is gone does.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) return {};
    const QLockFile::LockError error = m_lock->error();
    if (error == QLockFile::LockFailedError) return {InstanceClaim::Result::HeldByAnother, {}, 0};
    return {InstanceClaim::Result::Failed, "Cannot create the lock file " + m_path.toStdString(),
            static_cast<long>(error)};
}

void SingleInstance::release()
{
    if (m_lock) m_lock->unlock();
}

}  // namespace station
