// The start after a run that was broken off: real leftovers in a temporary launcher folder, and a
// real process of an "earlier run" that the start waits for.
#include "core/folders.h"
#include "core/unpacked_folders.h"
#include "patch/earlier_run.h"
#include "platform/process_record.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ruz;
using namespace ruz::patch;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

TEST(UnpackedFolders, TopLevelFoldersOfTheEntriesOnceEachNoneThatLeaveTheFolder) {
    EXPECT_EQ(topLevelFolders({"DIDidorid.exe", "a\\b\\c.mul", "a\\d.mul", "e\\", "..\\x",
                               "\\wurzel\\y", "f/g.mul", ".\\h", "patch.pat"}),
              (QStringList{"a", "e", "f"}));
}

TEST(EarlierRun, LeftoversOfAKilledRunGoTheLaunchersOwnFilesAndFoldersStay) {
    QTemporaryDir root;
    const QString dir = root.path() + "/";
    for (const char* leftover :
         {"DIDidorid.exe", "didiDORID.EXE", "patch-2.3.pat", "patch-2.3.zip", "CRC32liste.txt",
          "v2.3.crc", "RUZivoduvServer.txt", "Optionen.dat.tmp-Ab3xYz", "UOPfad.dat.tmp-000000",
          "Patchausgabe.dat", "Patchlauf.dat"})
        writeBytes(dir + leftover, "x");
    for (const char* own : {"Optionen.dat", "UOPfad.dat", "Errorlog.dat", "RUZivoduv",
                            "Teildownloads/patch-2.4", "Notiz.tmp-zu-lang"})
        writeBytes(dir + own, "eigen");
    // An unpack that a kill broke off: its folder was recorded before it was written.
    recordUnpackedFolders(dir, {"daten\\karte.mul", "Teildownloads\\fremd"});
    writeBytes(dir + "daten/karte.mul", "x");
    QFile::link(dir + "Teildownloads", dir + "verweis");
    recordUnpackedFolders(dir, {"verweis\\x"}); // exists already: not the unpack's

    removeLeftovers(dir);
    EXPECT_EQ(entries(dir), (QStringList{"Errorlog.dat", "Notiz.tmp-zu-lang", "Optionen.dat",
                                         "RUZivoduv", "Teildownloads", "UOPfad.dat", "verweis"}));
    EXPECT_EQ(entries(dir + "Teildownloads"), QStringList{"patch-2.4"});
}

TEST(EarlierRun, ALinkThatAnArchiveMadeIsRemovedWithoutTouchingItsTarget) {
    QTemporaryDir root, elsewhere;
    const QString dir = root.path() + "/";
    writeBytes(elsewhere.filePath("wichtig.dat"), "bleibt");
    recordUnpackedFolders(dir, {"link\\x"});
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir + "link"));
    removeLeftovers(dir);
    EXPECT_FALSE(QFileInfo(dir + "link").isSymLink());
    EXPECT_EQ(readBytes(elsewhere.filePath("wichtig.dat")), "bleibt");
}

struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
};

// The earlier run's tool: a process in a session of its own that runs until it is ended from
// outside, recorded in the launcher folder with a line of output, as a killed launcher leaves it.
void startRecordedTool(const QString& dir, Child& tool) {
    tool.pid = ::fork();
    if (tool.pid == 0) {
        ::setsid();
        ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(tool.pid, 0);
    platform::writeProcessRecord(dir + LauncherFolder::PatchToolRecordFile,
                                 *platform::identifyProcess(tool.pid));
    writeBytes(dir + LauncherFolder::PatchToolOutputFile, "Schreibe Map0.mul ... 25%\r\n");
}

TEST(EarlierRun, TheStartWaitsWhileTheRecordedToolRunsThenCleansUp) {
    QTemporaryDir root;
    const QString dir = root.path() + "/";
    Child tool;
    ASSERT_NO_FATAL_FAILURE(startRecordedTool(dir, tool));
    writeBytes(dir + "DIDidorid.exe", "x");

    QStringList shown;
    QElapsedTimer clock;
    clock.start();
    bool endedBeforeReturn = false;
    settleEarlierRun(dir, [&](const QString& text) {
        shown << text;
        // The tool ends a little later; the wait must see it and only then clean up.
        const pid_t pid = tool.pid;
        std::thread([pid] {
            ::usleep(300000);
            ::kill(pid, SIGTERM);
        }).detach();
    });
    int status = 0;
    endedBeforeReturn = ::waitpid(tool.pid, &status, WNOHANG) == tool.pid;
    if (endedBeforeReturn)
        tool.pid = -1;
    EXPECT_EQ(shown,
              QStringList{"Ein Patchvorgang eines früheren Starts läuft noch...Bitte warten."});
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_TRUE(endedBeforeReturn);
    EXPECT_TRUE(entries(dir).isEmpty()) << entries(dir).join(' ').toStdString();
}

// A tool that hangs with its output unchanged is waited for only so long; the start goes on and
// leaves the process alone. (A quiet limit of none plays the minutes.)
TEST(EarlierRun, AToolWhoseOutputStandsStillIsLeftRunningAndLogged) {
    QTemporaryDir root;
    const QString dir = root.path() + "/";
    Child tool;
    ASSERT_NO_FATAL_FAILURE(startRecordedTool(dir, tool));
    const platform::ProcessIdentity identity = *platform::identifyProcess(tool.pid);

    QStringList shown, logged;
    settleEarlierRun(
        dir, [&](const QString& text) { shown << text; }, {},
        [&](const QString& line) { logged << line; }, std::chrono::milliseconds(0));
    EXPECT_EQ(shown,
              QStringList{"Ein Patchvorgang eines früheren Starts läuft noch...Bitte warten."});
    EXPECT_EQ(logged, QStringList{QStringLiteral("Der DIDidorid eines früheren Starts (Prozess %1) "
                                                 "läuft seit 0 Minuten ohne neue Ausgabe weiter; "
                                                 "es wird nicht länger auf ihn gewartet (Timer1)")
                                      .arg(tool.pid)});
    EXPECT_TRUE(platform::isRunning(identity));
    EXPECT_TRUE(entries(dir).isEmpty()) << entries(dir).join(' ').toStdString();
}

TEST(EarlierRun, NoWaitForAToolThatEndedOrARecordOfAnotherProcess) {
    QTemporaryDir root;
    const QString dir = root.path() + "/";
    platform::ProcessIdentity reused = *platform::identifyProcess(::getpid());
    reused.startTime += 7; // the id now belongs to this test, started at another time
    struct Case {
        const char* name;
        QByteArray record;
    } cases[] = {
        {"another process under the id", QStringLiteral("%1 %2 %3\n")
                                             .arg(reused.pid)
                                             .arg(reused.startTime)
                                             .arg(reused.bootId)
                                             .toLatin1()},
        {"a damaged record", "kaputt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir + LauncherFolder::PatchToolRecordFile, c.record);
        QStringList shown;
        settleEarlierRun(dir, [&](const QString& text) { shown << text; });
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_FALSE(QFile::exists(dir + LauncherFolder::PatchToolRecordFile));
    }
}

} // namespace
