// The demo shard as shard staff and the launcher meet it: the files `ruz-tool demo` writes, the
// archives read by the launcher's ZIP reader and by unzip, the demo patch tool on a game folder,
// and `ruz-tool serve` answering HEAD and ranges on loopback.
#include "e2e_support.h"

#include "core/release_check.h"
#include "core/shard_records.h"
#include "patch/file_store.h"
#include "patch/stored_file.h"
#include "platform/textfile.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz;
using namespace ruz::test;

namespace {

// Copies only the top-level files of the demo game folder, without recursing, into a fresh game/
// folder under into. It returns that path with a trailing slash so callers can append file names
// directly.
QString copyGame(const DemoShard& shard, const QTemporaryDir& into) {
    const QString game = into.path() + "/game/";
    QDir().mkpath(game);
    for (const QString& name : QDir(shard.game()).entryList(QDir::Files))
        QFile::copy(shard.game() + name, game + name);
    return game;
}

QString installedVersion(const DemoShard& shard, const QString& game) {
    return ruzTool({"verify", shard.download() + "CRC32liste.txt", game}).out.trimmed();
}

// Unpacks a patch archive with the launcher's ZIP reader (ruz-tool unzip) into folder.
void unpack(const QString& archive, const QString& folder) {
    // A failing ASSERT here ends only this helper, not the calling test, which then goes on with
    // whatever was unpacked.
    const RunResult r = ruzTool({"unzip", archive, folder});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// The three folders written by `ruz-tool demo` must agree: the game is at 2.3, the server offers
// 2.5, the launcher points at the game, the executables carry their mode bit, and both archives
// pass unzip's test.
TEST(DemoShardFiles, DownloadFolderGameAndLauncherFitTogether) {
    DemoShard shard;
    EXPECT_EQ(installedVersion(shard, shard.game()), "2.3");
    // The last record of RUZivoduvServer.txt is the version the launcher aims for.
    EXPECT_EQ(fileLines(shard.download() + "RUZivoduvServer.txt").last(),
              "2.5|client.exe|client1024.exe|");
    EXPECT_EQ(fileLines(shard.launcher() + "UOPfad.dat"), QStringList{shard.game()});
    EXPECT_TRUE(QFileInfo(shard.launcher() + "RUZivoduv").isExecutable());
    for (const char* client : {"client.exe", "client1024.exe"})
        EXPECT_TRUE(QFileInfo(shard.game() + client).isExecutable()) << client;
    // The archives have no .zip suffix; `unzip -tq` reads each entry and checks it quietly, so
    // exit 0 means the whole archive is readable by a second reader.
    for (const char* archive : {"patch-2.3", "patch-2.4"}) {
        const RunResult test = run("unzip", {"-tq", shard.download() + archive});
        EXPECT_EQ(test.exitCode, 0) << archive << test.out.toStdString();
    }
}

// The demo patch tool unpacked by the launcher's own ZIP reader must be executable and byte for
// byte the built patcher.
TEST(DemoShardFiles, TheLauncherUnpacksThePatchToolAsAnExecutable) {
    DemoShard shard;
    QTemporaryDir out;
    unpack(shard.download() + "patch-2.3", out.path());
    const QString tool = out.path() + "/DIDidorid.exe";
    EXPECT_TRUE(QFileInfo(tool).isExecutable());
    // The .pat data file from the same archive stays non-executable, so the mode bit is set per
    // entry and not for every unpacked file.
    EXPECT_FALSE(QFileInfo(out.path() + "/patch-2.3.pat").isExecutable());
    EXPECT_EQ(readBytes(tool), readBytes(DEMO_PATCHER_PATH));
}

// A player's game file deleted: the demo's store holds it, signed, and mends the game folder.
TEST(DemoShardFiles, TheSignedStoreMendsAGameFolderThatLostAFile) {
    DemoShard shard;
    const QString publicKey = fileLines(shard.launcher() + "RUZivoduvSchluessel.pub").value(0);
    // The public key is the first line of the launcher's .pub file; Refusal::None means the signed
    // release list and its signature were accepted.
    const ReleaseVerdict release =
        checkRelease(publicKey, readBytes(shard.download() + LauncherFolder::ReleaseListFile),
                     readBytes(shard.download() + LauncherFolder::ReleaseSignatureFile), 0,
                     QDateTime::currentDateTimeUtc());
    ASSERT_EQ(release.refusal, Refusal::None);
    const QStringList stored =
        QDir(shard.download() + "RUZivoduvSpeicher").entryList(QDir::Files, QDir::Name);
    // Skills.mul of 2.3, 2.4 and 2.5, Map0.mul of 2.3 (also 2.4's) and 2.5, Verdata.mul of 2.4,
    // and the client of every version (client.exe and client1024.exe are one content).
    EXPECT_EQ(stored.size(), 7) << stored.join(u' ').toStdString();
    // Every stored file must match its entry in the signed list under the path
    // RUZivoduvSpeicher/<name>, using the digest of its bytes on disk.
    for (const QString& name : stored)
        EXPECT_EQ(checkFile(release.list, "RUZivoduvSpeicher/" + name,
                            digestFile(shard.download() + "RUZivoduvSpeicher/" + name)),
                  Refusal::None)
            << name.toStdString();

    QTemporaryDir into;
    const QString game = copyGame(shard, into);
    const QString crcList = shard.download() + "CRC32liste.txt";
    ASSERT_TRUE(QFile::remove(game + "Map0.mul"));
    // With Map0.mul removed, no listed version matches any more, so verify prints nothing.
    EXPECT_EQ(installedVersion(shard, game), "");
    // `--explain` with `--store` reports, for each file that differs, where the store holds it and
    // which version a repair would reach.
    const RunResult explain =
        ruzTool({"verify", "--explain", "--store", shard.download(), crcList, game});
    EXPECT_TRUE(explain.out.contains("Map0.mul: in the store as RUZivoduvSpeicher/"))
        << explain.out.toStdString();
    // The store holds the current version's differing files: it is mended to that version
    // directly rather than to 2.3 and patched after.
    EXPECT_TRUE(explain.out.contains("Repair from the store: version 2.5, 2 files, "))
        << explain.out.toStdString();

    // The line of v2.3.crc names the stored file that mends it.
    const QString line = fileLines(shard.download() + "v2.3.crc").filter("Map0.mul").value(0);
    ASSERT_FALSE(line.isEmpty());
    // The stored name comes from the v2.3.crc line itself. Placing that one file into the copy
    // restores 2.3, because every other copied file is still at 2.3.
    const patch::FileEntry listed = CrcFileEntry::parse(line);
    patch::placeStoredFile(shard.download() +
                               DownloadFolder::storedFilePath(*patch::storedFileName(listed)),
                           listed, game);
    EXPECT_EQ(installedVersion(shard, game), "2.3");
}

// `ruz-tool demo` must fail on a folder that already holds a file, keep that file as it was, and
// add nothing beside it, so the folder still has exactly one entry.
TEST(DemoShardFiles, RefusesAFolderThatIsNotEmpty) {
    QTemporaryDir dir;
    writeBytes(dir.filePath("keep.txt"), "mine");
    const RunResult r = ruzTool({"demo", dir.path()});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(readBytes(dir.filePath("keep.txt")), "mine");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

// Starting from the demo game at 2.3, patch-2.3 and then patch-2.4 are applied. Each archive is
// unpacked into the same work folder and its patcher runs on its own .pat file.
TEST(DemoPatchTool, TwoStepsBringTheBaseGameToTheCurrentVersion) {
    DemoShard shard;
    QTemporaryDir work;
    const QString game = copyGame(shard, work);
    for (const QString& step : {QString("patch-2.3"), QString("patch-2.4")}) {
        unpack(shard.download() + step, work.path());
        const RunResult r =
            run(work.path() + "/DIDidorid.exe", {work.path() + "/" + step + ".pat", game});
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("Fataler Fehler"));
        EXPECT_GE(r.out.count('\n'), 10) << "the launcher shows the progress line by line";
    }
    // After both steps the folder is at 2.5. Verdata.mul, which the store keeps only for 2.4, must
    // then be gone.
    EXPECT_EQ(installedVersion(shard, game), "2.5");
    EXPECT_FALSE(QFileInfo::exists(game + "Verdata.mul"));
}

// Each case: the patch file's lines and what the fatal line must say; the game stays untouched.
TEST(DemoPatchTool, ReportsFatalErrorsAndLeavesTheGameAlone) {
    // what labels the case, pat holds the lines of the patch file, and message is a substring the
    // fatal output must contain.
    struct Case {
        const char* what;
        QStringList pat;
        const char* message;
    };
    const QList<Case> cases{
        {"withdrawn patch", {"Fehler|Patch zurückgezogen|"}, "Fataler Fehler: Patch zurückgezogen"},
        {"wrong version", {"Pruefe|Skills.mul|1|24576|"}, "Fataler Fehler: Skills.mul hat nicht"},
        {"leaves the folder", {"Datei|..\\draussen.txt|aGk=|"}, "liegt nicht im Spielordner"},
        {"absolute name", {"Datei|/tmp/draussen.txt|aGk=|"}, "liegt nicht im Spielordner"},
        {"unknown entry", {"Formatiere|C:|"}, "Fataler Fehler: Zeile 1"},
        {"bad content", {"Datei|Skills.mul|***|"}, "Fataler Fehler: Zeile 1"},
    };
    DemoShard shard;
    // Each case gets its own copy, so damage from one case cannot hide a failure in the next. The
    // game must stay at 2.3, and no draussen.txt may appear in the work folder above it.
    for (const Case& c : cases) {
        QTemporaryDir work;
        const QString game = copyGame(shard, work);
        platform::saveLines(work.filePath("test.pat"), c.pat);
        const RunResult r = run(DEMO_PATCHER_PATH, {work.filePath("test.pat"), game});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_TRUE(r.out.contains(c.message)) << c.what << ": " << r.out.toStdString();
        EXPECT_EQ(installedVersion(shard, game), "2.3") << c.what;
        EXPECT_FALSE(QFileInfo::exists(work.filePath("draussen.txt"))) << c.what;
    }
    // A game folder that does not exist is reported as fatal too; only the message is checked
    // here, not the exit code.
    const RunResult noGame = run(DEMO_PATCHER_PATH, {"x.pat", "/nonexistent/game/"});
    EXPECT_TRUE(noGame.out.contains("Fataler Fehler: Der Spielordner")) << noGame.out.toStdString();
}

// The demo client run with --print reports what it finds in its working folder. The account name
// and the password line appear verbatim, quotes and braces included, and the active LoginServer
// line is used, not the one commented out with ';'. The game folder is printed with a trailing
// slash.
TEST(DemoClient, PrintsWhatTheLauncherWroteInItsWorkingFolder) {
    QTemporaryDir game;
    platform::saveLines(game.filePath("uo.cfg"),
                        {"AcctID=Avatar", "AcctPassword=O v\"n{{vn", "RememberAcctPW=on"});
    platform::saveLines(game.filePath("login.cfg"),
                        {";Loginzeile generiert durch RU-Zivoduv",
                         "LoginServer=login.theqm.example,5004", ";LoginServer=old,7775"});
    QProcess client;
    client.setWorkingDirectory(game.path());
    client.start(DEMO_CLIENT_PATH, {"--print"});
    ASSERT_TRUE(client.waitForFinished(20000));
    const QStringList lines = QString::fromUtf8(client.readAllStandardOutput()).split('\n');
    EXPECT_EQ(client.exitCode(), 0);
    EXPECT_TRUE(lines.contains("Account: Avatar"));
    EXPECT_TRUE(lines.contains("Passwortzeile: AcctPassword=O v\"n{{vn"));
    EXPECT_TRUE(lines.contains("Loginserver: LoginServer=login.theqm.example,5004"));
    EXPECT_TRUE(lines.contains("Spielordner: " + game.path() + "/"));
}

// start launches `ruz-tool serve` and takes the first line it prints as the base URL; TearDown
// stops the server after every test, including failed ones.
class Serve : public ::testing::Test {
protected:
    void start(const QString& folder) {
        server.start(RUZ_TOOL_PATH, {"serve", folder});
        ASSERT_TRUE(server.waitForReadyRead(20000));
        url = QString::fromUtf8(server.readLine()).trimmed();
    }
    void TearDown() override {
        server.terminate();
        server.waitForFinished();
    }
    // curl as the HTTP client: the status line's code and the body.
    RunResult curl(const QStringList& args) { return run("curl", QStringList{"-s"} + args); }

    QProcess server;
    QString url;
};

TEST_F(Serve, AnswersHeadAndByteRangesOnLoopback) {
    DemoShard shard;
    start(shard.download());
    ASSERT_TRUE(url.startsWith("http://127.0.0.1:")) << url.toStdString();
    const QByteArray archive = readBytes(shard.download() + "patch-2.4");

    // -I sends a HEAD request, whose Content-Length must equal the archive's size on disk.
    const RunResult head = curl({"-I", url + "patch-2.4"});
    EXPECT_TRUE(head.out.startsWith("HTTP/1.1 200")) << head.out.toStdString();
    EXPECT_TRUE(head.out.contains(QString("Content-Length: %1").arg(archive.size())));

    QTemporaryDir out;
    // The range 1000-1999 is inclusive, so the answer is 206 Partial Content with the 1000 bytes
    // starting at offset 1000.
    const RunResult range = curl(
        {"-r", "1000-1999", "-o", out.filePath("part"), "-w", "%{http_code}", url + "patch-2.4"});
    EXPECT_EQ(range.out, "206");
    EXPECT_EQ(readBytes(out.filePath("part")), archive.mid(1000, 1000));

    // Only the download folder is served: the game and launcher folders beside it are not.
    for (const char* path :
         {"../launcher/Optionen.dat", "..%2Flauncher%2FOptionen.dat", "nicht-da.txt"}) {
        // --path-as-is stops curl from collapsing "../", so the server itself sees the climb; the
        // %2F-encoded form and a missing name must all get the same 404.
        const RunResult r =
            curl({"--path-as-is", "-o", "/dev/null", "-w", "%{http_code}", url + path});
        EXPECT_EQ(r.out, "404") << path;
    }
}

// A link in the folder is served only when it leads to a file inside it.
TEST_F(Serve, ServesNoLinkThatLeadsOutOfTheFolder) {
    // Three links sit in the served folder: secret.txt leads to a file above it, outside leads to
    // the parent folder, and same.crc leads to a file inside.
    QTemporaryDir root;
    const QString folder = root.filePath("download") + "/";
    writeBytes(folder + "v2.5.crc", "Map0.mul|1|2|\r\n");
    writeBytes(root.filePath("secret.txt"), "the shard's database password");
    ASSERT_TRUE(QFile::link(root.filePath("secret.txt"), folder + "secret.txt"));
    ASSERT_TRUE(QFile::link(root.path(), folder + "outside"));
    ASSERT_TRUE(QFile::link(folder + "v2.5.crc", folder + "same.crc"));
    start(folder);
    for (const auto& [path, status] : {std::pair{"secret.txt", "404"},
                                       {"outside/secret.txt", "404"},
                                       {"same.crc", "200"},
                                       {"v2.5.crc", "200"}}) {
        const RunResult r = curl({"-o", "/dev/null", "-w", "%{http_code}", url + path});
        EXPECT_EQ(r.out, status) << path;
    }
}

// A folder that does not exist makes `serve` exit with code 2 and say so on stderr.
TEST(ServeCommand, RefusesAMissingFolder) {
    const RunResult r = ruzTool({"serve", "/nonexistent/download"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("is no folder"));
}

} // namespace
