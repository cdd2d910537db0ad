/*
 * Runs InstanceLock on real lock files under a temporary directory. Several locks in one process
 * stand in for separate programs, since a QLockFile refuses a second holder even within its own
 * process. The first test follows a lock through claim, refusal, release and destruction; the
 * second makes the directory impossible to create and expects Failed with the path in the message.
 */
#include "appkit/instance_lock.h"

#include "testing/qt_app.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace appkit {
namespace {

using Result = InstanceClaim::Result;

TEST(InstanceLock, SecondClaimIsRefusedUntilTheFirstLetsGo)
{
    suitetest::ensureApplication();
    QTemporaryDir runtime;
    // None of these nested directories exists yet, so the first claim() has to make them.
    const QString dir = runtime.filePath("made/on/claim");
    InstanceLock first(dir, "mondrel.lock");
    InstanceLock second(dir, "mondrel.lock");
    InstanceLock other(dir, "tarvex.lock");
    EXPECT_EQ(first.claim().result, Result::Claimed);
    EXPECT_EQ(first.claim().result, Result::Claimed) << "claiming a lock held already keeps it";
    EXPECT_EQ(second.claim().result, Result::HeldByAnother);
    EXPECT_EQ(other.claim().result, Result::Claimed) << "each program has a lock of its own";
    EXPECT_TRUE(lockHolderRunning(dir, "mondrel.lock"));

    first.release();
    EXPECT_FALSE(lockHolderRunning(dir, "mondrel.lock"));
    // The refused attempt left an unlocked QLockFile in `second`, so claim() replaces it and tries
    // again.
    EXPECT_EQ(second.claim().result, Result::Claimed);
    {
        InstanceLock gone(dir, "gone.lock");
        ASSERT_EQ(gone.claim().result, Result::Claimed);
    }
    InstanceLock next(dir, "gone.lock");
    EXPECT_EQ(next.claim().result, Result::Claimed) << "destruction gives the lock up";
}

TEST(InstanceLock, ADirectoryThatCannotBeMadeFailsAndSaysWhere)
{
    suitetest::ensureApplication();
    QTemporaryDir runtime;
    // A plain file in the middle of the path stops mkpath() even for root, which permission bits
    // would not.
    QFile file(runtime.filePath("plain-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString dirs[] = {runtime.filePath("plain-file/below"), QStringLiteral("/proc/self/no-such-dir")};
    for (const QString& dir : dirs) {
        SCOPED_TRACE(dir.toStdString());
        InstanceLock nowhere(dir, "mondrel.lock");
        const InstanceClaim failed = nowhere.claim();
        EXPECT_EQ(failed.result, Result::Failed) << "not the duplicate refusal";
        EXPECT_EQ(failed.problem, "Cannot create the lock file " + dir.toStdString() + "/mondrel.lock");
        EXPECT_NE(failed.number, 0);
        EXPECT_FALSE(lockHolderRunning(dir, "mondrel.lock"));
    }
}

}  // namespace
}  // namespace appkit
