#include "platform/instance_lock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// Two starts at once: the one that lost the lock asks while the winner has not begun to listen
// yet, and still reaches its window instead of taking the lock for `ruz-tool update`'s.
TEST(InstanceLock, AStartAtTheSameMomentReachesTheWindowThatListensAMomentLater) {
    QTemporaryDir folder;
    auto lock = platform::InstanceLock::acquire(folder.path());
    ASSERT_TRUE(lock);
    std::atomic<int> answer{-1};
    std::thread later([&] { answer = platform::InstanceLock::askToRaise(folder.path()) ? 1 : 0; });
    // The winner's start takes a moment before it listens.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(answer.load(), -1) << "the later start gave up at once";
    int raised = 0;
    lock->listenForRaise([&] { ++raised; });
    later.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_TRUE(waitUntil([&] { return raised == 1; }));
}

// Another user's process that listens wherever it can (at a name of the abstract namespace,
// which anyone may take, and in the user's socket folder if it could get in) receives no request
// of ours, and a later start is not misled into taking it for the window.
TEST(InstanceLock, AnotherUsersListenerGetsNoRequest) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    QTemporaryDir runtime;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QTemporaryDir folder;
    auto lock = platform::InstanceLock::acquire(folder.path());
    ASSERT_TRUE(lock);
    int raised = 0;
    lock->listenForRaise([&] { ++raised; });
    lock.reset(); // the window has gone; its folder is free

    const QByteArray key =
        QCryptographicHash::hash(QFileInfo(folder.path()).canonicalFilePath().toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    const QList<QByteArray> names{QByteArray(1, '\0') + "ruzivoduv-" +
                                      QByteArray::number(::getuid()) + '-' + key,
                                  QFile::encodeName(runtime.path()) + "/ruzivoduv/" + key};
    // The child makes only system calls: another thread of the test may hold a lock of the
    // allocator at the fork.
    sockaddr_un addresses[2]{};
    socklen_t lengths[2]{};
    for (int i = 0; i < 2; ++i) {
        addresses[i].sun_family = AF_UNIX;
        std::memcpy(addresses[i].sun_path, names[i].constData(),
                    static_cast<size_t>(names[i].size()));
        lengths[i] = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + names[i].size());
    }
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t foreign = ::fork();
    ASSERT_GE(foreign, 0);
    if (foreign == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        int sockets[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&addresses[i]), lengths[i]) == 0 &&
                ::listen(fd, 16) == 0)
                sockets[i] = fd;
        }
        if (::write(ready[1], "x", 1) != 1)
            ::_exit(3);
        // Tells how many requests reached it, once the test closes its pipe.
        char byte = 0;
        while (::read(done[0], &byte, 1) > 0) {
        }
        int received = 0;
        for (const int fd : sockets) {
            int client = -1;
            while (fd >= 0 && (client = ::accept(fd, nullptr, nullptr)) >= 0) {
                ++received;
                ::close(client);
            }
        }
        ::_exit(received == 0 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    EXPECT_FALSE(platform::InstanceLock::askToRaise(folder.path()));
    EXPECT_FALSE(platform::InstanceLock::windowListens(folder.path()));
    // The next window on the folder listens and is found, whatever the other user did.
    auto next = platform::InstanceLock::acquire(folder.path());
    ASSERT_TRUE(next);
    int nextRaised = 0;
    next->listenForRaise([&] { ++nextRaised; });
    EXPECT_TRUE(platform::InstanceLock::askToRaise(folder.path()));
    ASSERT_TRUE(waitUntil([&] { return nextRaised == 1; }));

    ::close(done[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(foreign, &status, 0), foreign);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's listener received a request";
    EXPECT_EQ(raised, 0);
    if (oldRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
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
