// One running station per user: a lock file in the user's runtime directory. A lock left by a
// copy that crashed names a process that no longer exists, and is taken over.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>
#include <string>

namespace station {

inline constexpr const char* kInstanceLockName = "mondrel.lock";

struct InstanceClaim {
    enum class Result { Claimed, HeldByAnother, Failed } result = Result::Claimed;
    std::string problem;  // why, when Failed
    long number = 0;      // the lock's error code, when Failed
};

class SingleInstance {
public:
    // `directory` empty: the user's runtime directory.
    explicit SingleInstance(QString directory = {});
    ~SingleInstance();

    InstanceClaim claim();
    // Gives the lock up (the program does so just before it ends).
    void release();
    QString path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

}  // namespace station
