#include "platform/process_record.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace ruz::platform;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

// A child that sleeps until it is killed.
pid_t sleepingChild() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::pause();
        ::_exit(0);
    }
    return pid;
}

TEST(ProcessRecord, TheSameProcessRunsUntilItEndsAndIsNotWaitedFor) {
    const pid_t child = sleepingChild();
    ASSERT_GT(child, 0);
    const std::optional<ProcessIdentity> identity = identifyProcess(child);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->pid, child);
    EXPECT_TRUE(isRunning(*identity));

    ::kill(child, SIGKILL);
    // Ended but not yet waited for: it no longer counts as running.
    EXPECT_TRUE(ruz::test::waitUntil([&] { return !isRunning(*identity); }, 5000));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(isRunning(*identity));
    EXPECT_FALSE(identifyProcess(child).has_value());
}

TEST(ProcessRecord, AnIdGivenToAnotherProcessOrFromAnotherBootIsNotTheRecordedProcess) {
    const ProcessIdentity self = *identifyProcess(::getpid());
    EXPECT_TRUE(isRunning(self));
    ProcessIdentity laterStart = self;
    laterStart.startTime += 1;
    EXPECT_FALSE(isRunning(laterStart));
    ProcessIdentity otherBoot = self;
    otherBoot.bootId = "00000000-0000-0000-0000-000000000000";
    EXPECT_FALSE(isRunning(otherBoot));
    EXPECT_FALSE(isRunning(ProcessIdentity{}));
    EXPECT_FALSE(identifyProcess(0).has_value());
    EXPECT_FALSE(identifyProcess(-1).has_value());
}

TEST(ProcessRecord, FileRoundTripOwnerOnlyAndDamagedFilesGiveNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Patchlauf.dat");
    const ProcessIdentity self = *identifyProcess(::getpid());
    writeProcessRecord(path, self);
    EXPECT_EQ(readProcessRecord(path), self);
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), 0);

    EXPECT_FALSE(readProcessRecord(dir.filePath("fehlt.dat")).has_value());
    for (const char* damaged :
         {"", "123", "abc 1 boot", "12 x boot", "-5 1 boot", "1 2 3 4", "\x01\x02\x03"}) {
        writeBytes(path, damaged);
        EXPECT_FALSE(readProcessRecord(path).has_value()) << damaged;
    }
}

} // namespace
