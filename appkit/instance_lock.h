// One running copy per user: a lock file in the user's runtime directory. A lock left by a copy
// that crashed names a process that no longer exists, and is taken over; age never makes a lock
// stale.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>
#include <string>
#include <string_view>

namespace appkit {

struct InstanceClaim {
    enum class Result { Claimed, HeldByAnother, Failed } result = Result::Claimed;
    std::string problem;  // why, when Failed: "Cannot create the lock file " and the lock's path
    long number = 0;      // the lock's error code, when Failed
};

class InstanceLock {
public:
    // The lock `fileName` in `directory`, which claim() makes if it is missing.
    InstanceLock(const QString& directory, std::string_view fileName);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Claimed once the lock is ours (again, after release()); held until release() or destruction.
    InstanceClaim claim();
    // Gives the lock up (a program does so just before it ends).
    void release();
    const QString& directory() const { return m_directory; }
    const QString& path() const { return m_path; }

private:
    QString m_directory;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

// Where the suite's lock files live for this user.
QString userRuntimeDirectory();

// Whether the program whose lock is `fileName` in `directory` runs now. Only for being polite
// (placing a window beside the other program's), never for deciding who may run.
bool lockHolderRunning(const QString& directory, std::string_view fileName);

}  // namespace appkit
