#include "platform/instance_lock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using namespace ruz;
using namespace ruz::test;

namespace {

TEST(InstanceLock, OneHolderPerFolderHoweverTheFolderIsWritten) {
    QTemporaryDir folder;
    QTemporaryDir other;
    auto first = platform::InstanceLock::acquire(folder.path());
    ASSERT_TRUE(first);
    EXPECT_FALSE(platform::InstanceLock::acquire(folder.path()));
    EXPECT_FALSE(platform::InstanceLock::acquire(folder.path() + QStringLiteral("/")));
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    EXPECT_FALSE(platform::InstanceLock::acquire(folder.path() + QStringLiteral("/sub/..")));
    EXPECT_TRUE(platform::InstanceLock::acquire(other.path()));
    // The folder is as it was: the lock leaves no file.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("sub")});
    first.reset();
    EXPECT_TRUE(platform::InstanceLock::acquire(folder.path()));
}

TEST(InstanceLock, ASecondStartAsksTheHolderToComeToTheFront) {
    QTemporaryDir folder;
    QTemporaryDir other;
    auto lock = platform::InstanceLock::acquire(folder.path());
    ASSERT_TRUE(lock);
    // Held without a window (ruz-tool update): nobody to ask.
    EXPECT_FALSE(platform::InstanceLock::askToRaise(folder.path()));

    int raised = 0;
    lock->listenForRaise([&] { ++raised; });
    EXPECT_FALSE(platform::InstanceLock::askToRaise(other.path()));
    ASSERT_TRUE(platform::InstanceLock::askToRaise(folder.path() + QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return raised == 1; }));
    lock.reset();
    EXPECT_FALSE(platform::InstanceLock::askToRaise(folder.path()));
}

TEST(InstanceLock, AKilledHolderLeavesNoLockBehind) {
    QTemporaryDir folder;
    // Another process takes the folder's lock (flock(1) holds it while `cat` waits), says so,
    // and is killed.
    QProcess holder;
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("--exclusive"), QStringLiteral("--close"), folder.path(),
                  QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo held; cat")});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return holder.canReadLine(); }));
    EXPECT_FALSE(platform::InstanceLock::acquire(folder.path()));
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_TRUE(platform::InstanceLock::acquire(folder.path()));
}

TEST(InstanceLock, ProgramsTheHolderStartsDoNotInheritIt) {
    QTemporaryDir folder;
    auto lock = platform::InstanceLock::acquire(folder.path());
    ASSERT_TRUE(lock);
    // A child that outlives its launcher (the game client, the patch tool) holds no lock: once
    // the holder lets go, the folder is free even while the child runs.
    QProcess child;
    child.start(QStringLiteral("cat"), {});
    ASSERT_TRUE(child.waitForStarted());
    lock.reset();
    EXPECT_TRUE(platform::InstanceLock::acquire(folder.path()));
    child.closeWriteChannel();
    child.waitForFinished();
}

} // namespace
