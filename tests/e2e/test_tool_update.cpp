// `ruz-tool update` against the demo shard served by nginx (directly and through an authenticating
// proxy): the same chain as the window, with no window, its exit status and messages, and Ctrl-C
// in the middle of a patch step and of a download.
#include "e2e_support.h"

#include "core/download_service.h"
#include "patch/update_chain.h"
#include "support/proxy_fixture.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

using namespace ruz;
using namespace ruz::test;

namespace {

const QString CurrentRecord = QStringLiteral("2.5|client.exe|client1024.exe|");

RunResult update(const DemoShard& shard, const QString& url) {
    return ruzTool({"update", shard.launcher(), url});
}

QStringList temporaryFiles(const QString& folder) {
    return QDir(folder).entryList({"*.txt", "*.crc", "*.zip", "*.pat", "DIDidorid.exe"},
                                  QDir::Files);
}

QStringList logBook(const DemoShard& shard) {
    const QString path = shard.launcher() + "Errorlog.dat";
    return QFile::exists(path) ? fileLines(path) : QStringList();
}

// Every file below the folder with its bytes, by relative name.
std::map<QString, QByteArray> folderContents(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files[name] = readBytes(dir.filePath(name));
    return files;
}

// Puts the folder's files back as they were; executables stay executable.
void restoreFolder(const QString& folder, const std::map<QString, QByteArray>& files) {
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        if (!files.count(name))
            dir.remove(name);
    for (const auto& [name, bytes] : files) {
        const QString path = dir.filePath(name);
        const QFile::Permissions permissions =
            QFile::exists(path) ? QFile::permissions(path) : QFile::ReadOwner | QFile::WriteOwner;
        writeBytes(path, bytes);
        QFile::setPermissions(path, permissions);
    }
}

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(11);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

class ToolUpdate : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("http_proxy"); }
};

} // namespace

TEST_F(ToolUpdate, BringsAnOutdatedGameFolderToTheCurrentVersion) {
    DemoShard shard;
    Nginx nginx(shard.download());
    const RunResult r = update(shard, nginx.url());
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Die derzeitige UO-Version ist 2.3"));
    EXPECT_TRUE(r.out.contains("Fertig: 2 Dateien geschrieben. Version 2.4 ist eingespielt."));
    EXPECT_TRUE(r.out.trimmed().endsWith("Deine installierte Version ist spielbereit."));
    EXPECT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"), QStringList{CurrentRecord});
    EXPECT_TRUE(temporaryFiles(shard.launcher()).isEmpty());
    EXPECT_TRUE(logBook(shard).isEmpty());

    // A second run finds the current version at once.
    const RunResult again = update(shard, nginx.url());
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_FALSE(again.out.contains("gepatched"));
}

TEST_F(ToolUpdate, LeavesTheSameFoldersAsTheWindow) {
    DemoShard shard;
    Nginx nginx(shard.download());
    const auto gameAtStart = folderContents(shard.game());
    const auto launcherAtStart = folderContents(shard.launcher());
    {
        LauncherWindow launcher(shard.launcher(), nginx.url());
        ASSERT_TRUE(LauncherWindow::waitUntil([&] {
            return launcher.status() == ReadyText && launcher->Image6->isEnabled() &&
                   launcher->chain().idle();
        })) << launcher.status().toStdString();
    }
    const auto gameByWindow = folderContents(shard.game());
    const auto launcherByWindow = folderContents(shard.launcher());

    // The same start again, this time brought up to date by the tool.
    restoreFolder(shard.game(), gameAtStart);
    restoreFolder(shard.launcher(), launcherAtStart);
    ASSERT_EQ(folderContents(shard.game()), gameAtStart);
    const RunResult r = update(shard, nginx.url());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(folderContents(shard.game()), gameByWindow);
    EXPECT_EQ(folderContents(shard.launcher()), launcherByWindow);
}

TEST_F(ToolUpdate, EachFailureEndsWithItsMessageAndLogLine) {
    {
        SCOPED_TRACE("server down");
        DemoShard shard;
        const RunResult r =
            update(shard, QStringLiteral("http://127.0.0.1:%1/").arg(freeLoopbackPort()));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.trimmed(), "Fehler beim Laden der Versionsdatei...Abbruch. Bitte "
                                   "RU-Zivoduv neu starten.");
        // A line for each of the four broken attempts at the size query, then the stage's.
        const QStringList log = logBook(shard);
        ASSERT_EQ(log.size(), 5);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(
                log[i].contains("Verbindung beim Laden von RUZivoduvServer.txt unterbrochen"))
                << log[i].toStdString();
        EXPECT_TRUE(log[4].endsWith("Versionsdatei RUZivoduvServer.txt ist auf dem "
                                    "Downloadserver nicht vorhanden oder leer (Timer1)"));
    }
    {
        SCOPED_TRACE("patch tool reports a fatal error");
        DemoShard shard({"--fail"});
        Nginx nginx(shard.download());
        const RunResult r = update(shard, nginx.url());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith("Schwerwiegender Fehler...Bitte kontrolliere deinen "
                                     "Virenscanner"))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("Fataler Fehler")) << r.out.toStdString();
        EXPECT_TRUE(logBook(shard).join('\n').contains(
            "Der DIDidorid hat einen fatalen Fehler gemeldet (DosCommand1nNewline)"));
        EXPECT_TRUE(temporaryFiles(shard.launcher()).isEmpty());
        EXPECT_FALSE(QFile::exists(shard.game() + "RUZivoduvLokal.txt"));
    }
    {
        SCOPED_TRACE("no matching version");
        DemoShard shard;
        Nginx nginx(shard.download());
        writeBytes(shard.game() + "Skills.mul", "verändert");
        const RunResult r = update(shard, nginx.url());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith("*** Fehler in der Version ***\nDeine installierte "
                                     "UO-Version entspricht nicht"))
            << r.err.toStdString();
        ASSERT_EQ(logBook(shard).size(), 1);
        EXPECT_TRUE(logBook(shard)[0].endsWith(
            "Version nicht in benötigter Grundversion vorhanden (Timer6)"));
        EXPECT_TRUE(temporaryFiles(shard.launcher()).isEmpty());
    }
    for (const QByteArray& pathFile : {QByteArray(), QByteArray("/kein/ordner/\r\n")}) {
        SCOPED_TRACE(pathFile.isNull() ? "no UOPfad.dat" : "UOPfad.dat without Skills.mul");
        DemoShard shard;
        Nginx nginx(shard.download());
        QFile::remove(shard.launcher() + "UOPfad.dat");
        if (!pathFile.isNull())
            writeBytes(shard.launcher() + "UOPfad.dat", pathFile);
        const RunResult r = update(shard, nginx.url());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(shard.launcher() + "UOPfad.dat")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Skills.mul"));
        EXPECT_TRUE(nginx.accessLog().isEmpty()) << nginx.accessLog().toStdString();
    }
}

TEST_F(ToolUpdate, ThroughAnAuthenticatingProxyFromTheSettings) {
    DemoShard shard;
    Nginx nginx(shard.download());
    TinyProxy proxy("spieler", "pr0xy-geheim");
    saveSettingsWithProxy(shard.launcher(), proxy, "spieler", "pr0xy-geheim");
    const RunResult r = update(shard, nginx.url());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << "\nproxy log:\n"
                             << proxy.log().toStdString();
    EXPECT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"), QStringList{CurrentRecord});
    EXPECT_TRUE(proxy.log().contains("patch-2.3")) << proxy.log().toStdString();
}

TEST_F(ToolUpdate, CtrlCInThePatchStepEndsTheToolAndCleansUp) {
    DemoShard shard({"--tempo", "300"});
    Nginx nginx(shard.download());
    QProcess tool;
    tool.start(QStringLiteral(RUZ_TOOL_PATH), {"update", shard.launcher(), nginx.url()});
    ASSERT_TRUE(tool.waitForStarted());
    QByteArray out;
    QDeadlineTimer deadline(60000);
    while (!out.contains("Schreibe") && !deadline.hasExpired() &&
           tool.state() == QProcess::Running) {
        tool.waitForReadyRead(1000);
        out += tool.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("Schreibe")) << out.toStdString();
    ::kill(static_cast<pid_t>(tool.processId()), SIGINT);
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_TRUE(tool.readAllStandardError().contains("Abgebrochen"));
    EXPECT_TRUE(temporaryFiles(shard.launcher()).isEmpty());
    EXPECT_FALSE(QFile::exists(shard.game() + "RUZivoduvLokal.txt"));
    // The patch tool has ended with the run: nothing writes into the game folder any more.
    const auto before = folderContents(shard.game());
    QDeadlineTimer settle(1500);
    while (!settle.hasExpired())
        QThread::msleep(100);
    EXPECT_EQ(folderContents(shard.game()), before);
}

// The signed demo shard: the tool checks the release as the window does. A patch archive changed
// on the server after signing is refused before anything is unpacked or started.
TEST_F(ToolUpdate, ChecksTheSignedReleaseAndRefusesATamperedArchive) {
    for (const bool tampered : {false, true}) {
        SCOPED_TRACE(tampered ? "archive with one byte changed" : "signed release as made");
        QTemporaryDir work;
        const QString startMark = work.filePath("patcher-started");
        const QString patcher = work.filePath("recording-patcher");
        writeBytes(patcher, "#!/bin/sh\necho started >> '" + startMark.toUtf8() + "'\nexec '" +
                                QByteArray(DEMO_PATCHER_PATH) + "' \"$@\"\n");
        QFile::setPermissions(patcher, QFile::permissions(patcher) | QFile::ExeOwner);
        DemoShard shard({"--patcher", patcher});
        ASSERT_TRUE(QFile::exists(shard.launcher() + PublicKeyFile));
        if (tampered) {
            QByteArray archive = readBytes(shard.download() + "patch-2.3");
            archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 0x01);
            writeBytes(shard.download() + "patch-2.3", archive);
        }
        Nginx nginx(shard.download());
        const auto gameBefore = folderContents(shard.game());

        const RunResult r = update(shard, nginx.url());
        EXPECT_TRUE(nginx.accessLog().contains("GET /" + ReleaseSignatureFile));
        if (!tampered) {
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"), QStringList{CurrentRecord});
            EXPECT_TRUE(QFile::exists(startMark));
            EXPECT_TRUE(logBook(shard).isEmpty());
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith("*** Fehler in der Freigabe ***")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Die geladene Datei patch-2.3 weicht von der Freigabeliste ab."))
            << r.err.toStdString();
        EXPECT_TRUE(logBook(shard).join('\n').contains(
            "Datei patch-2.3 weicht von der Freigabeliste ab (Timer6)"))
            << logBook(shard).join('\n').toStdString();
        EXPECT_FALSE(QFile::exists(startMark)) << "the patch tool was started";
        EXPECT_EQ(folderContents(shard.game()), gameBefore);
        EXPECT_TRUE(temporaryFiles(shard.launcher()).isEmpty());
    }
}

TEST_F(ToolUpdate, CtrlCInADownloadEndsAtOnceAndKeepsThePartialDownload) {
    DemoShard shard({"--unsigned"});
    const QStringList launcherAtStart =
        QDir(shard.launcher()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The first patch archive grows by 2 MiB that do not compress, and comes at 64 KiB/s: half a
    // minute for the whole.
    const QString archive = shard.download() + "patch-2.3";
    QTemporaryDir work;
    writeBytes(work.filePath("fuell.bin"), randomBytes(2 << 20));
    ASSERT_TRUE(QFile::copy(archive, work.filePath("patch.zip")));
    const RunResult zip =
        run("zip", {"-0", "-j", "-q", work.filePath("patch.zip"), work.filePath("fuell.bin")});
    ASSERT_EQ(zip.exitCode, 0) << zip.err.toStdString();
    ASSERT_TRUE(QFile::remove(archive) && QFile::copy(work.filePath("patch.zip"), archive));
    const QByteArray served = readBytes(archive);
    const auto gameAtStart = folderContents(shard.game());

    Nginx nginx = Nginx::throttled(shard.download(), 64);
    QProcess tool;
    tool.start(QStringLiteral(RUZ_TOOL_PATH), {"update", shard.launcher(), nginx.url()});
    ASSERT_TRUE(tool.waitForStarted());
    // Once a piece of the archive is kept, the download is under way.
    const QString kept = shard.launcher() + "Teildownloads/patch-2.3.teil";
    QDeadlineTimer deadline(60000);
    while (QFileInfo(kept).size() < DownloadChunkSize && !deadline.hasExpired() &&
           tool.state() == QProcess::Running)
        tool.waitForFinished(50);
    ASSERT_GE(QFileInfo(kept).size(), DownloadChunkSize) << tool.readAll().toStdString();
    ASSERT_LT(QFileInfo(kept).size(), served.size());

    ::kill(static_cast<pid_t>(tool.processId()), SIGINT);
    ASSERT_TRUE(tool.waitForFinished(10000)) << "the download went on after Ctrl-C";
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_TRUE(tool.readAllStandardError().contains("Abgebrochen"));
    // The launcher folder holds its own files and the partial download, which the next run
    // takes up: the bytes kept are the archive's first ones.
    QStringList expected = launcherAtStart + QStringList{"Teildownloads"};
    expected.sort();
    EXPECT_EQ(QDir(shard.launcher())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              expected);
    EXPECT_EQ(QDir(shard.launcher() + "Teildownloads").entryList(QDir::Files, QDir::Name),
              (QStringList{"patch-2.3.info", "patch-2.3.teil"}));
    const QByteArray part = readBytes(kept);
    EXPECT_GE(part.size(), DownloadChunkSize);
    EXPECT_TRUE(served.startsWith(part));
    EXPECT_EQ(folderContents(shard.game()), gameAtStart);
}
