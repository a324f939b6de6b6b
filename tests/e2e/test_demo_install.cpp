// The install of the game into an empty or missing folder from the shard's file store, against
// real servers: a small shard written by ruz-tool (mkcrc, store) and the demo shard, served by
// nginx on 127.0.0.1; `ruz-tool update` and `ruz-tool install` as a player without a window runs
// them; a kill in the middle, played on our own test server that holds a stored file's body
// until the kill has come; a disk too small, played by a small tmpfs of a mount namespace.
#include "e2e_support.h"

#include "patch/file_store.h"
#include "patch/verification.h"
#include "platform/textfile.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

using namespace ruz;
using namespace ruz::test;

namespace {

const QByteArray Record = "1.0|client.exe|client1024.exe|\r\n";

QString logBook(const QString& launcher) {
    const QString path = launcher + "Errorlog.dat";
    return QFile::exists(path) ? fileLines(path).join('\n') : QString();
}

// Whether nginx was asked for the body of any stored file.
bool storedFileFetched(const Nginx& nginx) {
    return nginx.accessLog().contains("\"GET /RUZivoduvSpeicher/");
}

// A shard of one playable version, A (1.0), whose store holds its game folder of four files
// (one in a subfolder); the game folder the store was written from is kept aside as the
// original, and the launcher folder's UOPfad.dat names a folder that does not exist yet.
struct InstallShard {
    QTemporaryDir dir;
    QString download() const { return dir.path() + "/download/"; }
    QString original() const { return dir.path() + "/original/"; }
    QString game() const { return dir.path() + "/Spiele/UO/"; }
    QString launcher() const { return dir.path() + "/launcher/"; }
    const QByteArray art = noiseBytes(300000, 7);
    const QByteArray map = noiseBytes(90000, 9); // large enough to arrive in parts
    const QByteArray skills = "skills of version A";

    // `smallFiles` more files s1.mul, s2.mul, ... of 40000 bytes that do not compress.
    explicit InstallShard(int smallFiles = 0) {
        for (int k = 1; k <= smallFiles; ++k)
            writeBytes(original() + QStringLiteral("s%1.mul").arg(k), small(k));
        writeBytes(original() + "Skills.mul", skills);
        writeBytes(original() + "art.mul", art);
        writeBytes(original() + "map.mul", map);
        writeBytes(original() + "data/verdata.mul", "verdata of version A");
        writeBytes(download() + "RUZivoduvServer.txt", Record);
        writeBytes(download() + "CRC32liste.txt", "A|a.crc|1||A|1.0|\r\n");
        RunResult r = ruzTool({"mkcrc", "-o", download() + "a.crc", original()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        r = ruzTool({"store", original(), download()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        writeBytes(launcher() + "UOPfad.dat", game().toUtf8() + "\r\n");
        writeBytes(launcher() + "Optionen.dat", "konto\r\ngeheim\r\n0\r\n0\r\n");
    }

    static QByteArray small(int k) { return noiseBytes(40000, quint32(100 + k)); }

    // What the game folder holds once installed: the original, the version record and the empty
    // configuration files.
    std::map<QString, QByteArray> installed() const {
        std::map<QString, QByteArray> files = snapshot(original());
        files["RUZivoduvLokal.txt"] = Record;
        // The game's configuration files, which the store never holds, for the game start.
        files["uo.cfg"] = "";
        files["login.cfg"] = "";
        return files;
    }
};

// The launcher folder after an install that ended ready: the record of what was checked, and
// nothing of the install.
void expectInstallDone(const QString& launcher) {
    EXPECT_TRUE(QFile::exists(launcher + "RUZivoduvGeprueft.dat"));
    EXPECT_FALSE(QFile::exists(launcher + "RUZivoduvInstallation.dat"));
    EXPECT_FALSE(QDir(launcher + "RUZivoduvSpeicher").exists());
    EXPECT_FALSE(QDir(launcher + "Teildownloads").exists());
}

// Runs ruz-tool with the game folder's disk a tmpfs of `kib` KiB, in a mount namespace of its
// own (the folder `mountPoint` is mounted over there only).
RunResult ruzToolOnSmallDisk(const QString& mountPoint, int kib, const QStringList& args) {
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty())
        return {};
    QString command = QStringLiteral("mount -t tmpfs -o size=%1k none '%2' && exec '%3'")
                          .arg(kib)
                          .arg(mountPoint, QStringLiteral(RUZ_TOOL_PATH));
    for (const QString& a : args)
        command += QStringLiteral(" '%1'").arg(a);
    return run(unshare, {"-rm", "sh", "-c", command});
}

// A shell in a mount namespace of its own (unshare -rm) where `mountPoint` is a tmpfs of `kib`
// KiB. The test gives it one command at a time and waits for its end; the tmpfs is reached from
// here through /proc/<pid>/root, so that the test can fill the disk while a command runs.
class SmallDiskShell {
public:
    SmallDiskShell(const QString& mountPoint, int kib) {
        const QString unshare = QStandardPaths::findExecutable("unshare");
        if (unshare.isEmpty())
            return;
        shell_.start(unshare, {"-rm", "sh", "-s"});
        if (!shell_.waitForStarted())
            return;
        start(QStringLiteral("mount -t tmpfs -o size=%1k none '%2'").arg(kib).arg(mountPoint));
        mounted_ = end() == 0;
    }
    ~SmallDiskShell() {
        shell_.closeWriteChannel();
        if (!shell_.waitForFinished())
            shell_.kill();
    }
    SmallDiskShell(const SmallDiskShell&) = delete;
    SmallDiskShell& operator=(const SmallDiskShell&) = delete;

    bool mounted() const { return mounted_; }
    // Starts a command line; end() waits for it and gives its exit code.
    void start(const QString& command) {
        shell_.write((command + QStringLiteral("; echo \"ended $?\"\n")).toUtf8());
    }
    int end() {
        for (;;) {
            while (shell_.canReadLine()) {
                const QString line = QString::fromUtf8(shell_.readLine()).trimmed();
                if (line.startsWith("ended "))
                    return line.mid(6).toInt();
            }
            if (!shell_.waitForReadyRead(120000))
                return -1;
        }
    }
    // A path of the namespace, as this process reaches it.
    QString inside(const QString& path) const {
        return QStringLiteral("/proc/%1/root%2").arg(shell_.processId()).arg(path);
    }

private:
    QProcess shell_;
    bool mounted_ = false;
};

// Writes into `path` until the disk refuses more.
void fillDisk(const QString& path) {
    QFile filler(path);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray chunk(4096, 'x');
    while (filler.write(chunk) == chunk.size()) {
    }
}

} // namespace

// A missing folder, an empty one, and a folder given to `ruz-tool install`: each is installed to
// the ready state, every file byte for byte as the version lists it, and says so on its lines.
// A second run finds it current and fetches nothing from the store.
TEST(DemoInstall, AnEmptyOrMissingFolderIsInstalledToTheReadyState) {
    enum class Way { MissingFolder, EmptyFolder, InstallCommand };
    for (const Way way : {Way::MissingFolder, Way::EmptyFolder, Way::InstallCommand}) {
        SCOPED_TRACE(int(way));
        InstallShard shard;
        Nginx nginx(shard.download());
        RunResult r;
        if (way == Way::InstallCommand) {
            QFile::remove(shard.launcher() + "UOPfad.dat");
            r = ruzTool({"install", shard.launcher(), shard.game(), nginx.url()});
        } else {
            if (way == Way::EmptyFolder) {
                ASSERT_TRUE(QDir().mkpath(shard.game()));
            }
            r = ruzTool({"update", shard.launcher(), nginx.url()});
        }
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("Ultima-Online wird aus dem Dateispeicher des Servers in " +
                                   shard.game() + " installiert: 4 Dateien, "))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("Installation: Die Datei map.mul wird geladen (Datei "))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.trimmed().endsWith(ReadyText)) << r.out.toStdString();
        EXPECT_EQ(snapshot(shard.game()), shard.installed());
        EXPECT_EQ(readBytes(shard.launcher() + "UOPfad.dat"), shard.game().toUtf8() + "\r\n");
        const QString log = logBook(shard.launcher());
        EXPECT_TRUE(log.contains("Datei data\\verdata.mul aus dem Dateispeicher installiert "
                                 "(Version A, 20 Bytes) (Installation)"))
            << log.toStdString();
        EXPECT_TRUE(log.contains("Ultima-Online Version 1.0 in " + shard.game() +
                                 " aus dem Dateispeicher installiert (Installation)"))
            << log.toStdString();
        expectInstallDone(shard.launcher());

        const qsizetype logBefore = nginx.accessLog().size();
        r = ruzTool({"update", shard.launcher(), nginx.url()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(nginx.accessLog().mid(logBefore).contains("RUZivoduvSpeicher"));
    }
}

// The demo shard (signed): its empty game folder is installed as version 2.5, which the shard's
// own CRC files confirm.
TEST(DemoInstall, TheDemoShardInstallsTheCurrentVersionIntoAnEmptyFolder) {
    DemoShard shard;
    Nginx nginx(shard.download());
    ASSERT_TRUE(QDir(shard.game()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(shard.game()));
    const RunResult r = ruzTool({"update", shard.launcher(), nginx.url()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const RunResult verify = ruzTool({"verify", shard.download() + "CRC32liste.txt", shard.game()});
    EXPECT_EQ(verify.exitCode, 0) << verify.out.toStdString();
    EXPECT_EQ(verify.out.trimmed(), "2.5");
    EXPECT_EQ(readBytes(shard.game() + "RUZivoduvLokal.txt"), "2.5|client.exe|client1024.exe|\r\n");
    // The demo's client is a program of this system: runnable once installed, as it was.
    EXPECT_TRUE(QFileInfo(shard.game() + "client.exe").isExecutable());
    EXPECT_FALSE(QFileInfo(shard.game() + "Map0.mul").isExecutable());
    expectInstallDone(shard.launcher());
}

// `ruz-tool install` killed while the second stored file arrives: the next `ruz-tool update`
// goes on, and neither the stored file placed before the kill nor one that had arrived whole
// but was not placed yet is sent again.
TEST(DemoInstall, AKilledInstallGoesOnWithoutFetchingPlacedFilesAgain) {
    InstallShard shard;
    HttpTestServer server;
    serveFolder(server, shard.download());
    // The CRC file's order: art.mul, data\verdata.mul, map.mul, Skills.mul.
    ServedFile art{readBytes(shard.download() + storedPathOf(shard.art))};
    art.sent = std::make_shared<std::atomic<qint64>>(0);
    server.setFile((u'/' + storedPathOf(shard.art)).toStdString(), art);
    ServedFile skills{readBytes(shard.download() + storedPathOf(shard.skills))};
    skills.sent = std::make_shared<std::atomic<qint64>>(0);
    server.setFile((u'/' + storedPathOf(shard.skills)).toStdString(), skills);
    HeldAnswer map;
    serveStoredFileHeld(server, shard.download(), shard.map, map);

    QFile::remove(shard.launcher() + "UOPfad.dat");
    QProcess first;
    first.start(RUZ_TOOL_PATH, {"install", shard.launcher(), shard.game(), server.baseUrl()});
    ASSERT_TRUE(first.waitForStarted());
    // The file before map.mul is placed while map.mul arrives: the kill comes once it is.
    ASSERT_TRUE(waitUntil(
        [&] { return map.holding() && QFile::exists(shard.game() + "data/verdata.mul"); }, 60000));
    first.kill();
    first.waitForFinished();
    map.letGo();
    EXPECT_EQ(readBytes(shard.game() + "art.mul"), shard.art);
    EXPECT_EQ(readBytes(shard.game() + "data/verdata.mul"), "verdata of version A");
    EXPECT_FALSE(QFile::exists(shard.game() + "map.mul"));
    EXPECT_FALSE(QFile::exists(shard.game() + "Skills.mul"));
    EXPECT_TRUE(QFile::exists(shard.launcher() + "RUZivoduvInstallation.dat"));
    const qint64 artSent = art.sent->load();
    EXPECT_EQ(artSent, readBytes(shard.download() + storedPathOf(shard.art)).size());
    // Skills.mul's stored file as it lies once it has arrived whole, before it is placed.
    ASSERT_TRUE(QDir(shard.launcher() + "RUZivoduvSpeicher").exists());
    writeBytes(shard.launcher() + storedPathOf(shard.skills), skills.bytes);

    // The folder is no longer empty and holds no Skills.mul: the record of the install under way
    // lets the next start go on.
    const RunResult r = ruzTool({"update", shard.launcher(), server.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("installiert: 2 Dateien, ")) << r.out.toStdString();
    EXPECT_EQ(snapshot(shard.game()), shard.installed());
    EXPECT_EQ(art.sent->load(), artSent);
    EXPECT_EQ(skills.sent->load(), 0);
    expectInstallDone(shard.launcher());
}

// An install from the download folder and two mirrors, one that cuts every stored file short and
// one that spoils every stored file it sends, killed while a small stored file arrives and while
// later ones are fetched ahead: each run names the failing mirror at most once, every file the
// spoiling mirror sent comes again from the download folder, the next start goes on without
// fetching a placed file again, and the game folder ends as the version lists it.
TEST(DemoInstall, WithMirrorsAKilledInstallGoesOnAndABadMirrorSpoilsNothing) {
    InstallShard shard(6);
    HttpTestServer server;
    HttpTestServer cutting;
    HttpTestServer spoiling;
    writeBytes(shard.download() + "RUZivoduvSpiegel.txt",
               (cutting.baseUrl() + "\r\n" + spoiling.baseUrl() + "\r\n").toUtf8());
    serveFolder(server, shard.download());
    // The CRC file's order: art.mul, data\verdata.mul, map.mul, s1.mul ... s6.mul, Skills.mul.
    std::map<QString, std::shared_ptr<std::atomic<qint64>>> sent; // by game file, all servers
    HeldAnswer held;
    for (const auto& [name, bytes] : snapshot(shard.original())) {
        const QString stored = storedPathOf(bytes);
        const QByteArray whole = readBytes(shard.download() + stored);
        sent[name] = std::make_shared<std::atomic<qint64>>(0);
        for (HttpTestServer* s : {&server, &cutting, &spoiling}) {
            ServedFile f = name == "s4.mul" ? held.file(whole) : ServedFile(whole);
            f.sent = sent[name];
            if (s == &cutting)
                f.dropAtOffset = 1000;
            if (s == &spoiling)
                f.bytes[f.bytes.size() / 2] = char(f.bytes[f.bytes.size() / 2] ^ 0x5a);
            s->setFile((u'/' + stored).toStdString(), f);
        }
    }
    const auto storedGets = [](const HttpTestServer& s) {
        int count = 0;
        for (const auto& r : s.requests())
            count += r.method == "GET" && r.path.rfind("/RUZivoduvSpeicher/", 0) == 0 ? 1 : 0;
        return count;
    };
    const auto linesNaming = [&](const QString& start) {
        return logBook(shard.launcher())
            .split('\n')
            .filter(QRegularExpression("^" + QRegularExpression::escape(start)));
    };
    const QString cutOff = "Spiegel " + cutting.baseUrl() + " nicht mehr benutzt: ";

    QFile::remove(shard.launcher() + "UOPfad.dat");
    QProcess first;
    first.start(RUZ_TOOL_PATH, {"install", shard.launcher(), shard.game(), server.baseUrl()});
    ASSERT_TRUE(first.waitForStarted());
    // s2.mul is placed (or fetched again from the download folder) before s4.mul's stored file is
    // waited for; s3.mul's placement may still wait for a second fetch.
    ASSERT_TRUE(
        waitUntil([&] { return held.holding() && QFile::exists(shard.game() + "s2.mul"); }, 60000));
    first.kill();
    first.waitForFinished();
    held.letGo();
    EXPECT_GT(storedGets(cutting), 0);
    EXPECT_GT(storedGets(spoiling), 0);
    EXPECT_LE(linesNaming(cutOff).size(), 1) << logBook(shard.launcher()).toStdString();
    EXPECT_FALSE(QFile::exists(shard.game() + "s4.mul"));
    std::map<QString, qint64> sentBefore;
    for (const QString placed : {"art.mul", "data/verdata.mul", "map.mul", "s1.mul", "s2.mul"}) {
        EXPECT_EQ(readBytes(shard.game() + placed), readBytes(shard.original() + placed))
            << placed.toStdString();
        sentBefore[placed] = sent[placed]->load();
    }
    const qsizetype cutOffBefore = linesNaming(cutOff).size();

    const RunResult r = ruzTool({"update", shard.launcher(), server.baseUrl()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << logBook(shard.launcher()).toStdString();
    EXPECT_EQ(snapshot(shard.game()), shard.installed());
    for (const auto& [placed, bytes] : sentBefore)
        EXPECT_EQ(sent[placed]->load(), bytes) << placed.toStdString();
    EXPECT_LE(linesNaming(cutOff).size() - cutOffBefore, 1)
        << logBook(shard.launcher()).toStdString();
    for (const QString& line : linesNaming("Speicherdatei "))
        if (line.contains("fehlerhaft")) {
            EXPECT_TRUE(line.contains("die ganze Datei vom Spiegel " + spoiling.baseUrl()) ||
                        line.contains(" vom Spiegel " + spoiling.baseUrl()))
                << line.toStdString();
            EXPECT_FALSE(line.contains(cutting.baseUrl())) << line.toStdString();
            EXPECT_TRUE(line.endsWith("Sie wird noch einmal vom Downloadserver geladen "
                                      "(Installation)"))
                << line.toStdString();
        }
    expectInstallDone(shard.launcher());
}

// A stored file that lies in the launcher folder after a kill but is not what the store holds (cut
// short, damaged at its full size, a link to the whole file elsewhere): the next start fetches it
// again and places nothing of it.
TEST(DemoInstall, AStoredFileKeptFromAKilledRunIsTakenOnlyWhenWhole) {
    enum class Left { Short, Damaged, Link };
    for (const Left left : {Left::Short, Left::Damaged, Left::Link}) {
        SCOPED_TRACE(int(left));
        InstallShard shard;
        HttpTestServer server;
        serveFolder(server, shard.download());
        const QByteArray whole = readBytes(shard.download() + storedPathOf(shard.skills));
        ServedFile skills{whole};
        skills.sent = std::make_shared<std::atomic<qint64>>(0);
        server.setFile((u'/' + storedPathOf(shard.skills)).toStdString(), skills);

        // What a run killed in the middle of the install leaves: its record, the stored file.
        writeBytes(shard.launcher() + "RUZivoduvInstallation.dat", shard.game().toUtf8() + "\r\n");
        const QString kept = shard.launcher() + storedPathOf(shard.skills);
        switch (left) {
        case Left::Short:
            writeBytes(kept, whole.left(whole.size() - 5));
            break;
        case Left::Damaged: {
            QByteArray damaged = whole;
            damaged[damaged.size() - 12] = char(damaged[damaged.size() - 12] ^ 0x55);
            writeBytes(kept, damaged);
            break;
        }
        case Left::Link:
            writeBytes(shard.dir.path() + "/elsewhere.gz", whole);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(kept).path()));
            ASSERT_TRUE(QFile::link(shard.dir.path() + "/elsewhere.gz", kept));
            break;
        }

        const RunResult r = ruzTool({"update", shard.launcher(), server.baseUrl()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(snapshot(shard.game()), shard.installed());
        EXPECT_EQ(skills.sent->load(), whole.size());
        if (left == Left::Link) { // what the link pointed to is left alone
            EXPECT_EQ(readBytes(shard.dir.path() + "/elsewhere.gz"), whole);
        }
        expectInstallDone(shard.launcher());
    }
}

// A disk too small for the game: the message says how much is missing, and no stored file is
// fetched; nothing is recorded as under way.
TEST(DemoInstall, TooLittleSpaceIsToldBeforeAnythingIsFetched) {
    InstallShard shard;
    Nginx nginx(shard.download());
    const QString disk = shard.dir.path() + "/disk";
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString game = disk + "/UO/";
    const RunResult r =
        ruzToolOnSmallDisk(disk, 256, {"install", shard.launcher(), game, nginx.url()});
    if (r.exitCode == -1 && r.err.isEmpty())
        GTEST_SKIP() << "no unshare on this machine";
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QRegularExpression("Für die Installation von Ultima-Online in " +
                                                  QRegularExpression::escape(game) +
                                                  " werden .* gebraucht, frei sind nur .*: Es "
                                                  "fehlen .*\\.")))
        << r.err.toStdString();
    EXPECT_FALSE(storedFileFetched(nginx));
    EXPECT_FALSE(QFile::exists(shard.launcher() + "RUZivoduvInstallation.dat"));
    EXPECT_TRUE(logBook(shard.launcher()).contains("Zu wenig Platz für die Installation in "));
}

// A disk that fills while the game is installed (the space check passed, then something else took
// the space): the file being placed is not written, the message says so, nothing torn is left,
// and the next start, with room again, goes on and ends ready.
TEST(DemoInstall, ADiskThatFillsDuringTheInstallEndsWithTheMessageAndTheNextStartGoesOn) {
    InstallShard shard;
    HttpTestServer server;
    serveFolder(server, shard.download());
    // The CRC file's order: art.mul, data\verdata.mul, map.mul, Skills.mul.
    HeldAnswer map;
    serveStoredFileHeld(server, shard.download(), shard.map, map);
    const QString disk = shard.dir.path() + "/disk";
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString game = disk + "/UO/";
    writeBytes(shard.launcher() + "UOPfad.dat", game.toUtf8() + "\r\n");
    SmallDiskShell shell(disk, 2048);
    if (!shell.mounted())
        GTEST_SKIP() << "no unshare or tmpfs on this machine";

    const QString out = shard.dir.path() + "/out";
    const QString err = shard.dir.path() + "/err";
    shell.start(
        QStringLiteral("'%1' update '%2' '%3' >'%4' 2>'%5'")
            .arg(QStringLiteral(RUZ_TOOL_PATH), shard.launcher(), server.baseUrl(), out, err));
    ASSERT_TRUE(waitUntil(
        [&] { return map.holding() && QFile::exists(shell.inside(game + "data/verdata.mul")); },
        60000));
    fillDisk(shell.inside(disk + "/filler"));
    map.letGo();
    EXPECT_EQ(shell.end(), 1);
    EXPECT_TRUE(readBytes(err).contains(
        "Die Datei map.mul konnte nicht in den UO-Ordner geschrieben werden. Bitte prüfe, ob auf "
        "der Festplatte genug Platz frei ist und RU-Zivoduv dort schreiben darf...Abbruch. Bitte "
        "RU-Zivoduv neu starten."))
        << readBytes(err).toStdString() << readBytes(out).toStdString();
    // Nothing torn: the files placed are whole, map.mul and its fresh copy are not there.
    EXPECT_EQ(readBytes(shell.inside(game + "art.mul")), shard.art);
    EXPECT_EQ(readBytes(shell.inside(game + "data/verdata.mul")), "verdata of version A");
    EXPECT_EQ(QDir(shell.inside(game)).entryList({"map.mul*"}, QDir::AllEntries | QDir::Hidden),
              QStringList());

    QFile::remove(shell.inside(disk + "/filler"));
    shell.start(
        QStringLiteral("'%1' update '%2' '%3' >'%4' 2>'%5'")
            .arg(QStringLiteral(RUZ_TOOL_PATH), shard.launcher(), server.baseUrl(), out, err));
    EXPECT_EQ(shell.end(), 0) << readBytes(err).toStdString() << readBytes(out).toStdString();
    EXPECT_EQ(snapshot(shell.inside(game)), shard.installed());
    expectInstallDone(shard.launcher());
}

// Where nothing may be installed, everything is as it was: a folder that holds other files, and
// a store that lacks one file of the current version. `ruz-tool update` asks for a game folder as
// it always has; no stored file is fetched; the folder is left as it is.
TEST(DemoInstall, NoInstallIntoAFolderWithOtherFilesOrFromAStoreLackingAFile) {
    const QString noPath = "Kein gültiger UO-Installationspfad";
    {
        SCOPED_TRACE("a folder with other files");
        InstallShard shard;
        Nginx nginx(shard.download());
        writeBytes(shard.game() + "Briefe/an Oma.txt", "Liebe Oma");
        const auto before = snapshot(shard.game());
        RunResult r = ruzTool({"update", shard.launcher(), nginx.url()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(noPath)) << r.err.toStdString();
        r = ruzTool({"install", shard.launcher(), shard.game(), nginx.url()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("liegen schon andere Dateien")) << r.err.toStdString();
        EXPECT_EQ(snapshot(shard.game()), before);
        EXPECT_FALSE(storedFileFetched(nginx));
    }
    {
        SCOPED_TRACE("a store lacking a file");
        InstallShard shard;
        Nginx nginx(shard.download());
        ASSERT_TRUE(QFile::remove(shard.download() + storedPathOf(shard.skills)));
        const RunResult r = ruzTool({"update", shard.launcher(), nginx.url()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(noPath)) << r.err.toStdString();
        EXPECT_FALSE(QDir(shard.game()).exists());
        EXPECT_FALSE(storedFileFetched(nginx));
        EXPECT_FALSE(QFile::exists(shard.launcher() + "RUZivoduvInstallation.dat"));
    }
}

// On the signed demo shard, one stored file swapped for another whole stored file: the release
// list refuses it by name, and nothing of it reaches the game folder.
// On a signed shard, a stored file kept from a killed run is taken only when the release list
// gives its bytes: one whose gzip header was changed (it still inflates to the listed file) is
// fetched again; one that matches is not.
TEST(DemoInstall, AKeptStoredFileOfASignedShardIsTakenOnlyAsTheReleaseListGivesIt) {
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        DemoShard shard;
        Nginx nginx(shard.download());
        const QString line = fileLines(shard.download() + "v2.5.crc").filter("Map0.mul").value(0);
        const QString name =
            DownloadFolder::storedFilePath(*patch::storedFileName(patch::FileEntry::parse(line)));
        ASSERT_TRUE(QDir(shard.game()).removeRecursively());
        // What a run killed in the middle of the install leaves: its record, the stored file.
        writeBytes(shard.launcher() + "RUZivoduvInstallation.dat", shard.game().toUtf8() + "\r\n");
        QByteArray kept = readBytes(shard.download() + name);
        if (changed)
            kept[9] = char(kept[9] ^ 0x01); // the gzip header's system byte
        writeBytes(shard.launcher() + name, kept);

        const RunResult r = ruzTool({"update", shard.launcher(), nginx.url()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(readBytes(shard.game() + "RUZivoduvLokal.txt").left(4), "2.5|");
        EXPECT_EQ(nginx.accessLog().contains("\"GET /" + name), changed);
        expectInstallDone(shard.launcher());
    }
}

TEST(DemoInstall, ASwappedStoredFileOfASignedShardIsRefused) {
    DemoShard shard;
    Nginx nginx(shard.download());
    const auto storedPathIn = [&](const QString& crcFile, const QString& file) {
        const QString line = fileLines(shard.download() + crcFile).filter(file).value(0);
        return DownloadFolder::storedFilePath(
            *patch::storedFileName(patch::FileEntry::parse(line)));
    };
    const QString name = storedPathIn("v2.5.crc", "Map0.mul");
    writeBytes(shard.download() + name,
               readBytes(shard.download() + storedPathIn("v2.5.crc", "Skills.mul")));
    ASSERT_TRUE(QDir(shard.game()).removeRecursively());

    const RunResult r = ruzTool({"update", shard.launcher(), nginx.url()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("*** Fehler in der Freigabe ***\nDie geladene Datei " + name +
                                 " weicht von der Freigabeliste ab."))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(shard.game() + "Map0.mul"));
    EXPECT_FALSE(QFile::exists(shard.game() + "RUZivoduvLokal.txt"));
    EXPECT_TRUE(logBook(shard.launcher())
                    .contains("Datei " + name + " weicht von der Freigabeliste ab (Installation)"))
        << logBook(shard.launcher()).toStdString();
}
