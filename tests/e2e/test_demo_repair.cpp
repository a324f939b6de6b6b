// The repair from the shard's file store against real servers: a small shard written by ruz-tool
// (mkcrc, store) and the demo shard, served by nginx on 127.0.0.1; `ruz-tool update` and the real
// window as the player runs them; a kill in the middle of a repair, played on our own test server
// that holds the stored file's body until the kill has come.
#include "e2e_support.h"

#include "app/settings_dialog.h"
#include "patch/file_store.h"
#include "patch/verification.h"
#include "platform/textfile.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

using namespace ruz;
using namespace ruz::test;

namespace {

const QString DemoRecord = QStringLiteral("2.5|client.exe|client1024.exe|");

// Other bytes of the same size in place, with the file's time put back as it was.
void writeKeepingTime(const QString& path, const QByteArray& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    writeBytes(path, bytes);
    const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QStringList logBook(const QString& launcher) {
    const QString path = launcher + "Errorlog.dat";
    return QFile::exists(path) ? fileLines(path) : QStringList();
}

// A shard of one playable version, A (1.0), with its store, written by ruz-tool from a game
// folder of three files (one in a subfolder) beside Skills.mul; a launcher folder pointing at the
// game folder, which has no version record yet.
struct SmallShard {
    QTemporaryDir dir;
    QString download() const { return dir.path() + "/download/"; }
    QString game() const { return dir.path() + "/game/"; }
    QString launcher() const { return dir.path() + "/launcher/"; }
    const QByteArray art = noiseBytes(300000, 11);
    const QByteArray map = QByteArray(70000, 'm') + "ende";
    const QByteArray verdata = "verdata of version A";

    SmallShard() {
        writeBytes(game() + "Skills.mul", "skills");
        writeBytes(game() + "art.mul", art);
        writeBytes(game() + "map.mul", map);
        writeBytes(game() + "data/verdata.mul", verdata);
        writeBytes(download() + "RUZivoduvServer.txt", "1.0|client.exe|client1024.exe|\r\n");
        writeBytes(download() + "CRC32liste.txt", "A|a.crc|1||A|1.0|\r\n");
        RunResult r = ruzTool({"mkcrc", "-o", download() + "a.crc", game()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        r = ruzTool({"store", game(), download()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        writeBytes(launcher() + "UOPfad.dat", game().toUtf8() + "\r\n");
        writeBytes(launcher() + "Optionen.dat", "konto\r\ngeheim\r\n0\r\n0\r\n");
    }
};

// No torn copy beside a game file, nothing of the repair beside the launcher.
void expectNoLeftovers(const QString& launcher, const QString& game) {
    EXPECT_FALSE(QDir(launcher + "RUZivoduvSpeicher").exists());
    for (const auto& [name, bytes] : snapshot(game))
        EXPECT_FALSE(QFileInfo(name).suffix().size() == 6 &&
                     QFileInfo(name).completeBaseName().contains('.'))
            << name.toStdString();
}

} // namespace

// One damaged, one missing and one file of the wrong size: `ruz-tool update` mends them in one
// run and ends ready, with the very record a normal update of an intact folder writes.
TEST(DemoRepair, DamagedMissingAndWrongSizeFilesAreMendedInOneRun) {
    SmallShard shard;
    Nginx nginx(shard.download());
    RunResult r = ruzTool({"update", shard.launcher(), nginx.url()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray normalRecord = readBytes(shard.game() + "RUZivoduvLokal.txt");
    const std::map<QString, QByteArray> whole = snapshot(shard.game());
    QFile::remove(shard.game() + "RUZivoduvLokal.txt");
    QFile::remove(shard.launcher() + "Errorlog.dat");

    QByteArray damaged = shard.art;
    damaged[123456] = char(damaged[123456] ^ 0x01);
    writeBytes(shard.game() + "art.mul", damaged);
    QFile::remove(shard.game() + "map.mul");
    writeBytes(shard.game() + "data/verdata.mul", "kurz");

    r = ruzTool({"update", shard.launcher(), nginx.url()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Reparatur: Die Datei map.mul wird geladen (3 von 3, "))
        << r.out.toStdString();
    EXPECT_EQ(snapshot(shard.game()), whole);
    EXPECT_EQ(readBytes(shard.game() + "RUZivoduvLokal.txt"), normalRecord);
    const QString log = logBook(shard.launcher()).join('\n');
    for (const char* name : {"art.mul", "map.mul", "data\\verdata.mul"})
        EXPECT_TRUE(log.contains(QStringLiteral("Datei %1 aus dem Dateispeicher repariert")
                                     .arg(QString::fromLatin1(name))))
            << log.toStdString();
    expectNoLeftovers(shard.launcher(), shard.game());
    EXPECT_FALSE(QDir(shard.launcher() + "Teildownloads").exists());
}

// A store that lacks one file the only version needs cannot mend the folder: the old message and
// its one log line, the game folder as it was.
TEST(DemoRepair, AStoreLackingANeededFileEndsWithTheOldMessage) {
    SmallShard shard;
    Nginx nginx(shard.download());
    ASSERT_TRUE(QFile::remove(shard.download() + storedPathOf(shard.map)));
    QFile::remove(shard.game() + "map.mul");
    writeBytes(shard.game() + "art.mul", "kaputt");
    const std::map<QString, QByteArray> before = snapshot(shard.game());

    const RunResult r = ruzTool({"update", shard.launcher(), nginx.url()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("*** Fehler in der Version ***\nDeine installierte UO-Version "
                                 "entspricht nicht"))
        << r.err.toStdString();
    const QStringList log = logBook(shard.launcher());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith("Version nicht in benötigter Grundversion vorhanden (Timer6)"));
    EXPECT_EQ(snapshot(shard.game()), before);
    expectNoLeftovers(shard.launcher(), shard.game());
}

// On the signed demo shard, a stored file swapped for another one (a whole, valid stored file)
// is refused by the release list: nothing of it reaches the game folder. The repair mends the
// current version 2.5 directly, so its Map0.mul's stored file is the one swapped.
TEST(DemoRepair, ASwappedStoredFileOfASignedShardIsRefused) {
    DemoShard shard;
    Nginx nginx(shard.download());
    const auto storedPathIn = [&](const QString& crcFile, const QString& file) {
        const QString line = fileLines(shard.download() + crcFile).filter(file).value(0);
        return DownloadFolder::storedFilePath(
            *patch::storedFileName(patch::FileEntry::parse(line)));
    };
    const QString name = storedPathIn("v2.5.crc", "Map0.mul");
    const QString stored = shard.download() + name;
    ASSERT_TRUE(QFile::exists(stored));
    writeBytes(stored, readBytes(shard.download() + storedPathIn("v2.5.crc", "Skills.mul")));
    QFile::remove(shard.game() + "Map0.mul");
    const std::map<QString, QByteArray> before = snapshot(shard.game());

    const RunResult r = ruzTool({"update", shard.launcher(), nginx.url()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("*** Fehler in der Freigabe ***\nDie geladene Datei " + name +
                                 " weicht von der Freigabeliste ab."))
        << r.err.toStdString();
    EXPECT_EQ(snapshot(shard.game()), before);
    const QStringList log = logBook(shard.launcher());
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(
        log.back().endsWith("Datei " + name + " weicht von der Freigabeliste ab (Reparatur)"))
        << log.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(shard.game() + "RUZivoduvLokal.txt"));
    expectNoLeftovers(shard.launcher(), shard.game());
}

// The demo: a player deletes a game file and starts the launcher; it ends ready with no other
// step, its game files those of the current version.
TEST(DemoRepair, APlayerWhoDeletesAGameFileStartsTheLauncherAndEndsReady) {
    DemoShard shard;
    Nginx nginx(shard.download());
    QFile::remove(shard.game() + "Map0.mul");
    LauncherWindow window(shard.launcher(), nginx.url());
    ASSERT_TRUE(LauncherWindow::waitUntil([&] { return updateEnded(*window); }));
    EXPECT_EQ(window.status(), ReadyText);
    EXPECT_FALSE(window->statusIsYellow());
    EXPECT_TRUE(window.errors.isEmpty()) << window.errors.join('\n').toStdString();
    EXPECT_EQ(readBytes(shard.game() + "RUZivoduvLokal.txt"), DemoRecord.toUtf8() + "\r\n");
    // The shard's own CRC files say which version the game folder holds.
    const RunResult verify = ruzTool({"verify", shard.download() + "CRC32liste.txt", shard.game()});
    EXPECT_EQ(verify.exitCode, 0) << verify.out.toStdString();
    EXPECT_EQ(verify.out.trimmed(), "2.5");
    expectNoLeftovers(shard.launcher(), shard.game());
}

// A game folder whose record says current, but whose Map0.mul was damaged later in place with its
// size and time kept (as a disk error leaves it): a normal start trusts the records; `update
// --repair` and the settings dialog's button check the files and mend it.
TEST(DemoRepair, TheCheckOnDemandMendsAMapDamagedAfterTheUpdate) {
    DemoShard shard;
    Nginx nginx(shard.download());
    ASSERT_EQ(ruzTool({"update", shard.launcher(), nginx.url()}).exitCode, 0);
    const QByteArray map = readBytes(shard.game() + "Map0.mul");
    QByteArray damaged = map;
    damaged[40000] = char(damaged[40000] ^ 0x20);
    const QByteArray record = readBytes(shard.game() + "RUZivoduvLokal.txt");
    EXPECT_EQ(record, DemoRecord.toUtf8() + "\r\n");

    {
        SCOPED_TRACE("ruz-tool update --repair");
        writeKeepingTime(shard.game() + "Map0.mul", damaged);
        EXPECT_EQ(ruzTool({"update", shard.launcher(), nginx.url()}).exitCode, 0);
        EXPECT_EQ(readBytes(shard.game() + "Map0.mul"), damaged);
        const RunResult r = ruzTool({"update", "--repair", shard.launcher(), nginx.url()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(readBytes(shard.game() + "Map0.mul"), map);
        EXPECT_EQ(readBytes(shard.game() + "RUZivoduvLokal.txt"), record);
        EXPECT_TRUE(logBook(shard.launcher())
                        .join('\n')
                        .contains("Datei Map0.mul aus dem Dateispeicher repariert (Version 2.5"));
        expectNoLeftovers(shard.launcher(), shard.game());
    }
    {
        SCOPED_TRACE("the settings dialog's button");
        writeKeepingTime(shard.game() + "Map0.mul", damaged);
        LauncherWindow window(shard.launcher(), nginx.url());
        ASSERT_TRUE(LauncherWindow::waitUntil([&] { return updateEnded(*window); }));
        EXPECT_EQ(window.status(), ReadyText);
        EXPECT_EQ(readBytes(shard.game() + "Map0.mul"), damaged);

        auto* dialog = window->findChild<app::SettingsDialog*>();
        ASSERT_NE(dialog, nullptr);
        auto* button = dialog->findChild<QToolButton*>("ToolButton4");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), "Spieldateien prüfen");
        // The dialog runs modally: the button is clicked from inside its loop.
        QTimer::singleShot(0, dialog, [&] {
            LauncherWindow::waitUntil([&] { return dialog->isVisible(); }, 10000);
            click(button);
        });
        ASSERT_TRUE(window->settingsButton->isEnabled());
        click(window->settingsButton);
        EXPECT_FALSE(dialog->isVisible());
        ASSERT_TRUE(LauncherWindow::waitUntil(
            [&] { return updateEnded(*window) && readBytes(shard.game() + "Map0.mul") == map; }));
        EXPECT_EQ(window.status(), ReadyText);
        EXPECT_FALSE(window->statusIsYellow());
        EXPECT_TRUE(window->startButton->isEnabled()); // the start button: ready to play
        EXPECT_EQ(readBytes(shard.game() + "RUZivoduvLokal.txt"), record);
        EXPECT_TRUE(window.errors.isEmpty()) << window.errors.join('\n').toStdString();
        expectNoLeftovers(shard.launcher(), shard.game());
    }
}

// `ruz-tool update` killed while a stored file arrives (the server holds its body until the kill
// has come); a stray copy as a kill while a file is written would leave one; the next start
// cleans up and ends ready.
TEST(DemoRepair, AKillDuringTheRepairIsFollowedByAStartThatEndsReady) {
    SmallShard shard;
    HttpTestServer server;
    serveFolder(server, shard.download());
    HeldAnswer held;
    serveStoredFileHeld(server, shard.download(), shard.art, held);

    QFile::remove(shard.game() + "art.mul");
    QProcess first;
    first.start(RUZ_TOOL_PATH, {"update", shard.launcher(), server.baseUrl()});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return held.holding(); }, 60000));
    first.kill();
    first.waitForFinished();
    held.letGo();
    EXPECT_FALSE(QFile::exists(shard.game() + "art.mul"));
    EXPECT_FALSE(QFile::exists(shard.game() + "RUZivoduvLokal.txt"));
    writeBytes(shard.game() + "art.mul.Ab12Cd", shard.art.left(1000));
    writeBytes(shard.game() + "art.mul.backup", "the player's own copy");

    const RunResult r = ruzTool({"update", shard.launcher(), server.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readBytes(shard.game() + "art.mul"), shard.art);
    EXPECT_EQ(readBytes(shard.game() + "RUZivoduvLokal.txt"), "1.0|client.exe|client1024.exe|\r\n");
    EXPECT_EQ(readBytes(shard.game() + "art.mul.backup"), "the player's own copy");
    QFile::remove(shard.game() + "art.mul.backup");
    expectNoLeftovers(shard.launcher(), shard.game());
    EXPECT_FALSE(QDir(shard.launcher() + "Teildownloads").exists());
}

// After an update the record of what was checked lies beside the launcher: a game file deleted,
// cut short or changed in place with a new time is found by the next normal start and mended from
// the store, which ends ready with the game folder byte for byte as before.
TEST(DemoRepair, TheNextStartFindsALostShortenedOrChangedFileAndMendsIt) {
    DemoShard shard;
    Nginx nginx(shard.download());
    ASSERT_EQ(ruzTool({"update", shard.launcher(), nginx.url()}).exitCode, 0);
    ASSERT_TRUE(QFile::exists(shard.launcher() + "RUZivoduvGeprueft.dat"));
    const std::map<QString, QByteArray> whole = snapshot(shard.game());
    const QString map = shard.game() + "Map0.mul";
    const QString skills = shard.game() + "Skills.mul";
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"deleted", [&] { ASSERT_TRUE(QFile::remove(map)); }},
        {"cut short", [&] { writeBytes(skills, whole.at("Skills.mul").left(100)); }},
        {"changed with a new time",
         [&] {
             QByteArray bytes = whole.at("Map0.mul");
             bytes[100] = char(bytes[100] ^ 1);
             writeBytes(map, bytes);
             QFile file(map);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5),
                                          QFileDevice::FileModificationTime));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        QFile::remove(shard.launcher() + "Errorlog.dat");
        const RunResult r = ruzTool({"update", shard.launcher(), nginx.url()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(snapshot(shard.game()), whole);
        EXPECT_TRUE(logBook(shard.launcher())
                        .join('\n')
                        .contains("aus dem Dateispeicher repariert (Version 2.5"))
            << logBook(shard.launcher()).join('\n').toStdString();
        expectNoLeftovers(shard.launcher(), shard.game());
    }
}
