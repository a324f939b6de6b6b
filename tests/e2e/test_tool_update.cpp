// `ruz-tool update` against the demo shard served by nginx (directly and through an authenticating
// proxy): the same chain as the window, with no window, its exit status and messages, and Ctrl-C
// in the middle of a patch step and of a download. Served by our own test server instead, the
// tool is killed in the middle of a large patch archive and started again, and the server stops
// listening in the middle of one.
#include "core/folders.h"
#include "e2e_support.h"

#include "core/download/download_service.h"
#include "core/progress_text.h"
#include "core/shard_records.h"
#include "patch/update_engine.h"
#include "support/http_test_server.h"
#include "support/loopback.h"
#include "support/proxy_fixture.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

using namespace ruz;
using namespace ruz::test;
using namespace std::chrono_literals;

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

// The record of what was checked holds the game files' times, which differ from run to run: the
// folder's files with those times left out of it.
std::map<QString, QByteArray> withoutCheckedTimes(std::map<QString, QByteArray> files) {
    const auto record = files.find("RUZivoduvGeprueft.dat");
    if (record == files.end())
        return files;
    QList<QByteArray> lines = record->second.split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        QList<QByteArray> fields = lines[i].split('|');
        if (fields.size() > 1)
            fields[1] = "time";
        lines[i] = fields.join('|');
    }
    record->second = lines.join('\n');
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

// Our own test server with the shard's download folder: every file as it is now, the first patch
// archive served as `archive` says (with its bytes read here).
void serveDownloads(HttpTestServer& server, const DemoShard& shard, ServedFile archive) {
    const QDir download(shard.download());
    for (const QString& name : download.entryList(QDir::Files))
        server.setFile(QString(u'/' + name).toStdString(), readBytes(download.filePath(name)));
    archive.bytes = readBytes(download.filePath(FirstArchive));
    server.setFile(QString(u'/' + FirstArchive).toStdString(), std::move(archive));
}

// Holds a served body before its part that starts at a mark (a file offset) or later, until let
// go (a minute at most, so that a failed test cannot keep its server from ending); then the
// connection is cut there. The test acts while the stream stands at that byte.
class Hold {
public:
    // For ServedFile::beforePart.
    std::function<bool(qint64)> gate() const {
        return [state = state_](qint64 offset) {
            std::unique_lock lock(state->mutex);
            if (offset < state->mark)
                return true;
            state->held = true;
            state->changed.wait_for(lock, 60s, [&] { return state->letGo; });
            return false;
        };
    }
    // Holds the body before its part at `mark` or later.
    void at(qint64 mark) {
        std::lock_guard lock(state_->mutex);
        state_->mark = mark;
        state_->held = false;
        state_->letGo = false;
    }
    bool held() const {
        std::lock_guard lock(state_->mutex);
        return state_->held;
    }
    // Cuts the held connection; nothing is held any more.
    void letGo() {
        std::lock_guard lock(state_->mutex);
        state_->mark = std::numeric_limits<qint64>::max();
        state_->letGo = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        qint64 mark = std::numeric_limits<qint64>::max();
        bool held = false;
        bool letGo = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Waits until the hold has stopped the server's stream (false when the tool ended or the time
// ran out first).
bool waitForHold(const Hold& hold, QProcess& tool, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    while (!hold.held() && tool.state() == QProcess::Running && !deadline.hasExpired())
        tool.waitForFinished(10);
    return hold.held();
}

// The folder's entries, files and folders.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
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

// On a terminal (a pseudo-terminal that script(1) gives it), one line is rewritten in place with
// the bar's reading and the bytes of the file at work: the downloads' and the verification's.
TEST_F(ToolUpdate, OnATerminalTheProgressLineShowsTheBytes) {
    DemoShard shard;
    Nginx nginx(shard.download());
    const QString command = "'" + QStringLiteral(RUZ_TOOL_PATH) + "' update '" + shard.launcher() +
                            "' '" + nginx.url() + "'";
    const RunResult r = run("script", {"-qec", command, "/dev/null"});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"), QStringList{CurrentRecord});
    const QStringList shown = r.out.split("\r\x1b[K");
    const QRegularExpression bytes("^ *[0-9]+ %  [0-9]+(,[0-9])? (Byte|KB|MB) von [0-9]+(,[0-9])? "
                                   "(Byte|KB|MB)(\\r?\\n|$)");
    QStringList withBytes;
    for (const QString& line : shown)
        if (bytes.match(line).hasMatch())
            withBytes.append(line.trimmed());
    // The version file, the CRC list, the CRC files and both archives were fetched.
    EXPECT_GE(withBytes.size(), 7) << withBytes.join(" | ").toStdString();
    // The verification's bytes: the game files of version 2.3 checked (the demo's client
    // programs among them, whose size is the build's).
    qint64 listedBytes = 0;
    for (const QString& line : fileLines(shard.download() + "v2.3.crc"))
        if (line.contains(u'|'))
            listedBytes += CrcFileEntry::parse(line).size;
    const QString whole = " von " + byteAmountText(listedBytes);
    EXPECT_TRUE(std::any_of(withBytes.begin(), withBytes.end(),
                            [&](const QString& l) { return l.endsWith(whole); }))
        << whole.toStdString() << ": " << withBytes.join(" | ").toStdString();
    // A line at 100 % shows the reading alone.
    EXPECT_TRUE(shown.contains("100 %")) << r.out.toStdString();
}

TEST_F(ToolUpdate, LeavesTheSameFoldersAsTheWindow) {
    DemoShard shard;
    Nginx nginx(shard.download());
    const auto gameAtStart = folderContents(shard.game());
    const auto launcherAtStart = folderContents(shard.launcher());
    {
        LauncherWindow launcher(shard.launcher(), nginx.url());
        ASSERT_TRUE(LauncherWindow::waitUntil([&] {
            return launcher.status() == ReadyText && launcher->startButton->isEnabled() &&
                   updateEnded(*launcher);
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
    EXPECT_TRUE(folderContents(shard.launcher()).count("RUZivoduvGeprueft.dat"));
    EXPECT_EQ(withoutCheckedTimes(folderContents(shard.launcher())),
              withoutCheckedTimes(launcherByWindow));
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
        // A line for each of the four broken attempts at the size query, the last answer with
        // the URL, then the stage's.
        const QStringList log = logBook(shard);
        ASSERT_EQ(log.size(), 6);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(
                log[i].contains("Verbindung beim Laden von RUZivoduvServer.txt unterbrochen"))
                << log[i].toStdString();
        EXPECT_TRUE(log[4].contains("Laden von RUZivoduvServer.txt von http://127.0.0.1:"))
            << log[4].toStdString();
        EXPECT_TRUE(log[5].endsWith("Versionsdatei RUZivoduvServer.txt ist auf dem "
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
        SCOPED_TRACE("no matching version, and no file store to mend it from");
        DemoShard shard;
        QDir(shard.download() + "RUZivoduvSpeicher").removeRecursively();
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
    for (const bool pathFile : {false, true}) {
        SCOPED_TRACE(!pathFile ? "no UOPfad.dat" : "UOPfad.dat without Skills.mul");
        DemoShard shard;
        Nginx nginx(shard.download());
        QFile::remove(shard.launcher() + "UOPfad.dat");
        // A folder that holds other files but no Skills.mul (an empty or missing one is installed
        // into from the shard's file store).
        if (pathFile) {
            writeBytes(shard.root() + "kein-spiel/notiz.txt", "meins");
            writeBytes(shard.launcher() + "UOPfad.dat",
                       (shard.root() + "kein-spiel/\r\n").toUtf8());
        }
        const RunResult r = update(shard, nginx.url());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(shard.launcher() + "UOPfad.dat")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Skills.mul"));
        // The tool's own line, not the window's, which tells to start the window again.
        EXPECT_FALSE((r.out + r.err).contains("neu starten")) << r.out.toStdString();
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
    test::signalProgram(tool, SIGINT);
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
        ASSERT_TRUE(QFile::exists(shard.launcher() + LauncherFolder::PublicKeyFile));
        if (tampered) {
            QByteArray archive = readBytes(shard.download() + "patch-2.3");
            archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 0x01);
            writeBytes(shard.download() + "patch-2.3", archive);
        }
        Nginx nginx(shard.download());
        const auto gameBefore = folderContents(shard.game());

        const RunResult r = update(shard, nginx.url());
        EXPECT_TRUE(nginx.accessLog().contains("GET /" + LauncherFolder::ReleaseSignatureFile));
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
    growFirstArchive(shard, 2 << 20);
    const QByteArray served = readBytes(shard.download() + FirstArchive);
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

    test::signalProgram(tool, SIGINT);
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

// The tool killed (SIGKILL) at a random moment while it fetches a 64 MiB patch archive, and
// started again, twenty times over: each time the update reaches the ready state with the folders
// that an update without a break leaves, and the server sent less than the archive and two pieces
// over both runs. The kill comes once the server has sent the chosen number of the archive's bytes;
// the archive's last part waits for it.
TEST_F(ToolUpdate, AKilledUpdateGoesOnWhereItStoppedAfterARestart) {
    // In memory where it can be: each round writes the archive twice over. The patch tool takes
    // no pauses.
    DemoShard shard({"--tempo", "0"}, memoryTempPath());
    growFirstArchive(shard, (64 << 20) - QFileInfo(shard.download() + FirstArchive).size());
    const qint64 size = QFileInfo(shard.download() + FirstArchive).size();
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    Hold hold;
    ServedFile archive;
    archive.etag = "\"patch-2.3\"";
    archive.sent = sent;
    archive.beforePart = hold.gate();
    HttpTestServer server;
    serveDownloads(server, shard, archive);

    // An update without a break, for the folders it leaves.
    const auto gameAtStart = folderContents(shard.game());
    const auto launcherAtStart = folderContents(shard.launcher());
    const RunResult whole = update(shard, server.baseUrl());
    ASSERT_EQ(whole.exitCode, 0) << whole.out.toStdString() << whole.err.toStdString();
    ASSERT_EQ(sent->load(), size);
    ASSERT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"), QStringList{CurrentRecord});
    const auto gameUpdated = folderContents(shard.game());
    const auto launcherUpdated = folderContents(shard.launcher());
    const QStringList launcherEntries = entries(shard.launcher());

    const unsigned long long seed = testSeed();
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<qint64> moment(1, size - 1);
    for (int round = 0; round < 20; ++round) {
        const qint64 killAt = moment(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) +
                     ", killed after " + std::to_string(killAt) + " bytes");
        restoreFolder(shard.game(), gameAtStart);
        restoreFolder(shard.launcher(), launcherAtStart);
        *sent = 0;
        hold.at(size - 16384); // the archive's last part
        QProcess first;
        first.start(QStringLiteral(RUZ_TOOL_PATH), {"update", shard.launcher(), server.baseUrl()});
        ASSERT_TRUE(first.waitForStarted());
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (*sent < killAt && !hold.held() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100us);
        test::signalProgram(first, SIGKILL);
        first.waitForFinished(10000);
        hold.letGo();
        ASSERT_TRUE(*sent >= killAt || hold.held()) << first.readAll().toStdString();
        ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << first.readAll().toStdString();

        const RunResult second = update(shard, server.baseUrl());
        ASSERT_EQ(second.exitCode, 0) << second.out.toStdString() << second.err.toStdString();
        EXPECT_TRUE(second.out.trimmed().endsWith(ReadyText)) << second.out.toStdString();
        EXPECT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"), QStringList{CurrentRecord});
        EXPECT_TRUE(folderContents(shard.game()) == gameUpdated);
        EXPECT_EQ(entries(shard.launcher()), launcherEntries);
        EXPECT_TRUE(withoutCheckedTimes(folderContents(shard.launcher())) ==
                    withoutCheckedTimes(launcherUpdated));
        EXPECT_LT(sent->load(), size + 2 * DownloadChunkSize);
    }
}

// The server stops in the middle of a patch archive: it stops listening (connections are
// refused), a second later the stream under way is cut, and it listens on its port again three
// seconds after it stopped, or not at all. The launcher asks again after 1, 2 and 4 s. Back in
// time, the update waits through the outage and completes, each broken attempt in the log book;
// gone for good, the update ends after the last attempt with the stage's message and log line,
// keeping what arrived for the next start, which fetches only the rest.
TEST_F(ToolUpdate, AServerThatStopsListeningMidDownload) {
    struct Case {
        const char* what;
        bool back;
        int brokenAttempts;
    } cases[] = {{"down for 3 s", true, 2}, {"down for good", false, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemoShard shard;
        growFirstArchive(shard, 2 << 20);
        const QByteArray bytes = readBytes(shard.download() + FirstArchive);
        auto sent = std::make_shared<std::atomic<qint64>>(0);
        Hold hold;
        ServedFile archive;
        archive.etag = "\"patch-2.3\"";
        archive.sent = sent;
        archive.beforePart = hold.gate();
        auto server = std::make_unique<HttpTestServer>();
        const int port = server->port();
        const QString url = server->baseUrl();
        serveDownloads(*server, shard, archive);
        hold.at((1 << 20) + 100000); // within the fifth piece

        QProcess tool;
        tool.start(QStringLiteral(RUZ_TOOL_PATH), {"update", shard.launcher(), url});
        ASSERT_TRUE(tool.waitForStarted());
        ASSERT_TRUE(waitForHold(hold, tool)) << tool.readAll().toStdString();
        std::thread stopping([&] { server.reset(); }); // waits for the held stream
        QDeadlineTimer refusing(10000);
        while (loopbackPortAnswers(port) && !refusing.hasExpired())
            std::this_thread::sleep_for(1ms);
        const auto down = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(down + 1s);
        hold.letGo();
        stopping.join();
        if (c.back) {
            std::this_thread::sleep_until(down + 3s);
            server = std::make_unique<HttpTestServer>(port);
            serveDownloads(*server, shard, archive);
        }
        ASSERT_TRUE(tool.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(tool.readAllStandardError());

        // A line for each broken attempt, and the player told which attempt follows; a download
        // that fails for good adds its last answer and the stage's line.
        const QStringList log = logBook(shard);
        ASSERT_EQ(log.size(), c.brokenAttempts + (c.back ? 0 : 2)) << log.join('\n').toStdString();
        for (int i = 0; i < c.brokenAttempts; ++i) {
            EXPECT_TRUE(log[i].contains(QStringLiteral("Verbindung beim Laden von patch-2.3 "
                                                       "unterbrochen (Versuch %1 von 4)")
                                            .arg(i + 1)))
                << log[i].toStdString();
            if (i + 1 < 4) {
                EXPECT_TRUE(out.contains(QStringLiteral("Die Verbindung zum Server wurde "
                                                        "unterbrochen...neuer Versuch %1 von 4. "
                                                        "Bitte warten.")
                                             .arg(i + 2)))
                    << out.toStdString();
            }
        }
        if (c.back) {
            ASSERT_EQ(tool.exitCode(), 0) << out.toStdString() << err.toStdString();
            EXPECT_TRUE(out.trimmed().endsWith(ReadyText)) << out.toStdString();
            EXPECT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"), QStringList{CurrentRecord});
            EXPECT_FALSE(QFileInfo::exists(shard.launcher() + "Teildownloads"));
            // Only the piece that was cut came again.
            EXPECT_LT(sent->load(), bytes.size() + DownloadChunkSize);
            continue;
        }
        EXPECT_EQ(tool.exitCode(), 1);
        EXPECT_EQ(err.trimmed(),
                  "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.");
        EXPECT_TRUE(log.last().endsWith("Serververbindung fehlgeschlagen (Timer6)"))
            << log.last().toStdString();
        EXPECT_TRUE(log[log.size() - 2].contains("Laden von patch-2.3 von " + url + "patch-2.3"))
            << log[log.size() - 2].toStdString();
        EXPECT_TRUE(temporaryFiles(shard.launcher()).isEmpty());
        EXPECT_FALSE(QFile::exists(shard.game() + "RUZivoduvLokal.txt"));
        const QByteArray kept = readBytes(shard.launcher() + "Teildownloads/patch-2.3.teil");
        EXPECT_EQ(kept.size(), 4 * DownloadChunkSize);
        EXPECT_TRUE(bytes.startsWith(kept));

        // The next start, the server back on its port: the rest of the archive only.
        server = std::make_unique<HttpTestServer>(port);
        serveDownloads(*server, shard, archive);
        *sent = 0;
        const RunResult next = update(shard, url);
        ASSERT_EQ(next.exitCode, 0) << next.out.toStdString() << next.err.toStdString();
        EXPECT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"), QStringList{CurrentRecord});
        EXPECT_EQ(sent->load(), bytes.size() - kept.size());
    }
}
