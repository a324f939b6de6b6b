// Broken and dangerous download folders, run through ruz-tool as an admin runs it: each case
// breaks a copy of the signed demo shard one way and names the command that must catch it, with
// its exit status and its message. The signed demo itself passes every command.
#include "support/http_test_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace ruz;
using namespace ruz::test;

namespace {

// The demo shard (signed, with its file store), written once and copied for each case.
class SignedDemo {
public:
    // Builds the demo shard once in a temporary folder; a failed demo run is reported through
    // EXPECT_EQ, so the test goes on and the copies are still made from whatever was written.
    SignedDemo() {
        // The program file made from RUZ_TOOL_PATH is passed to demo as launcher, patcher and
        // client alike, so one file serves all three options.
        const QString program =
            standInProgram(QStringLiteral(RUZ_TOOL_PATH), dir_.filePath("program"));
        const ProgramRun demo = runRuzTool({"demo", dir_.filePath("demo"), "--launcher", program,
                                            "--patcher", program, "--client", program});
        EXPECT_EQ(demo.exitCode, 0) << demo.err.constData();
    }
    // The trailing slash lets callers append "." so that cp copies the folder's contents rather
    // than the folder itself.
    QString path() const { return dir_.filePath("demo") + "/"; }

private:
    // Owns the demo on disk; the folder and everything in it are removed when this object is
    // destroyed.
    QTemporaryDir dir_;
};

const SignedDemo& signedDemo() {
    // A function-local static: the demo is built on the first call, by whichever test calls first,
    // and every later Shard copies the same folder for the rest of the test program, so demo runs
    // once and not once per case.
    static const SignedDemo demo;
    return demo;
}

// One copy of the demo: its download, game and launcher folders, its key, and room beside them.
struct Shard {
    // Destroyed with the Shard, so each case's breakage is gone before the next case copies the
    // demo again.
    QTemporaryDir dir;
    QString root, download, game, launcher, key, store;
    Shard() {
        root = dir.path() + "/";
        // cp -a keeps file modes and links, and the source ending in "/." fills root with the
        // demo's contents, hidden files included, instead of making a demo subfolder inside it.
        const ProgramRun copy = runProgram("cp", {"-a", signedDemo().path() + ".", root});
        EXPECT_EQ(copy.exitCode, 0) << copy.err.constData();
        // Every folder path ends in a slash so that file names can be appended directly; store
        // lies inside download, so a mirror of download serves it as RUZivoduvSpeicher/.
        download = root + "download/";
        game = root + "game/";
        launcher = root + "launcher/";
        key = root + "signing.key";
        store = download + "RUZivoduvSpeicher/";
    }
    // The stored file that serves a game file of a version, by its line in the CRC file.
    QString storedFileOf(const QString& crcFile, const QString& name) const {
        // CRC files end their lines with CR LF and each line reads name|crc|size|, so the line
        // "Map0.mul|1|2|" gives store + "1-2.gz"; the name is matched together with its bar and
        // case-sensitively, so map0.mul or a longer name with the same start is not taken.
        for (const QString& line : QString::fromLatin1(readBytes(download + crcFile)).split("\r\n"))
            if (line.startsWith(name + "|")) {
                const QStringList f = line.split('|');
                return store + f[1] + "-" + f[2] + ".gz";
            }
        // An empty string when no line of the CRC file names the file.
        return {};
    }
    // A patch archive from the version file's current version on, as an admin zips it.
    QString patchArchive(const QString& name) const {
        // All archives of one Shard share this staging folder; each call adds its own .pat beside
        // the same DIDidorid.exe.
        const QString staging = root + "staging/";
        QDir().mkpath(staging);
        // The archive's program entry is made from RUZ_TOOL_PATH, like the demo's programs.
        standInProgram(QStringLiteral(RUZ_TOOL_PATH), staging + "DIDidorid.exe");
        writeBytes(staging + name + ".pat", "patch data");
        const QString archive = root + name + ".zip";
        // -j stores both files without their staging path, so the archive holds DIDidorid.exe and
        // the .pat at its top; -q keeps zip quiet.
        const ProgramRun zip =
            runProgram("zip", {"-jq", archive, staging + "DIDidorid.exe", staging + name + ".pat"});
        EXPECT_EQ(zip.exitCode, 0) << zip.err.constData();
        // Returns root + name + ".zip"; the case that leaves out .zip builds its wrong argument
        // from the same root and name.
        return archive;
    }
};

// Joins stdout and stderr so that a message is found whichever stream the tool writes it to.
QString output(const ProgramRun& run) {
    return QString::fromLocal8Bit(run.out) + QString::fromLocal8Bit(run.err);
}

} // namespace

// Each case runs on its own fresh copy of the demo; cases with status 0 check that the tool
// finishes but warns, cases with status 1 that it refuses, and each checks the message that names
// the file, and where given the line, at fault.
TEST(PublishingTable, EachBrokenOrDangerousFolderIsCaughtWithItsFileAndLine) {
    struct Case {
        const char* what;
        // says takes the broken Shard because one message contains a stored file name that only
        // the copy's CRC file gives.
        std::function<QStringList(Shard&)> breakAndRun; // returns the command's arguments
        int exitCode;
        std::function<QString(const Shard&)> says;
    };
    // Wraps a fixed message in a says function; t points at a string literal, so the captured
    // pointer stays valid for the whole test.
    const auto text = [](const char* t) {
        return [t](const Shard&) { return QString::fromUtf8(t); };
    };
    const Case cases[] = {
        {"store publishes the player's account",
         [](Shard& s) {
             // Nothing is broken here: store must succeed and report the four player-written files
             // it leaves out.
             return QStringList{"store", s.game, s.download};
         },
         0,
         text("Left out, as the launcher, the patch tool or the game writes them in every "
              "player's game folder: login.cfg, patpat.def, uo.cfg, uopatch.exe")},
        {"store follows a link out of the game folder",
         [](Shard& s) {
             // secret.txt lies beside the game folder, so the link Notes.txt inside it leads out;
             // store must skip it with a warning instead of storing what it points at.
             writeBytes(s.root + "secret.txt", "database password");
             QFile::link(s.root + "secret.txt", s.game + "Notes.txt");
             return QStringList{"store", s.game, s.download};
         },
         0, text("Skipped Notes.txt: a link that leads out of the folder")},
        {"release follows a link out of the game folder",
         [](Shard& s) {
             // Key.txt links to the shard's signing key; releasing the game folder into the empty
             // fresh folder must skip it.
             QFile::link(s.root + "signing.key", s.game + "Key.txt");
             QDir().mkpath(s.root + "fresh");
             return QStringList{"release", s.root + "fresh", s.game, "1.0"};
         },
         0, text("Skipped Key.txt: a link that leads out of the folder")},
        {"sign with the public key file",
         [](Shard& s) {
             // The public key file is passed where sign expects the secret key file.
             return QStringList{"sign", s.launcher + "RUZivoduvSchluessel.pub", s.download};
         },
         1, text("is a public key file; sign with the secret key file")},
        {"the signature is not valid for the players' key",
         [](Shard& s) {
             // keygen prints the new public key on stdout; written to other.pub, it gives check a
             // key that did not sign the folder.
             writeBytes(s.root + "other.pub", runRuzTool({"keygen", s.root + "other.key"}).out);
             return QStringList{"check", s.download, s.root + "other.pub"};
         },
         1, text("RUZivoduvFreigabe.sig: the signature is not valid for the key in")},
        {"the client program is misspelled",
         [](Shard& s) {
             QByteArray v = readBytes(s.download + "RUZivoduvServer.txt");
             v.replace("2.5|client.exe|", "2.5|clinet.exe|");
             writeBytes(s.download + "RUZivoduvServer.txt", v);
             return QStringList{"check", s.download};
         },
         1,
         text("RUZivoduvServer.txt:2: the client program \"clinet.exe\" is not in v2.5.crc, the "
              "CRC file of the playable version; players cannot start the game")},
        {"sign refuses the misspelled client program as well",
         [](Shard& s) {
             // The same misspelling; sign must refuse it as check does.
             QByteArray v = readBytes(s.download + "RUZivoduvServer.txt");
             v.replace("2.5|client.exe|", "2.5|clinet.exe|");
             writeBytes(s.download + "RUZivoduvServer.txt", v);
             return QStringList{"sign", s.key, s.download};
         },
         1, text("RUZivoduvServer.txt:2: the client program \"clinet.exe\"")},
        {"the store lacks a file of the playable version",
         [](Shard& s) {
             // Map0.mul is one of the four files of v2.5.crc, so one stored file gone leaves
             // version 2.5 neither mendable nor installable from the store.
             QFile::remove(s.storedFileOf("v2.5.crc", "Map0.mul"));
             return QStringList{"check", s.download};
         },
         1,
         text("CRC32liste.txt:3: Version 2.5: the file store cannot mend or install it: 1 of 4 "
              "files missing, 0 bad.")},
        {"a stored file is an HTML page",
         [](Shard& s) {
             // An error page saved in place of a stored file: the same name, bytes that are not
             // gzip.
             writeBytes(s.storedFileOf("v2.5.crc", "Map0.mul"), "<html>Not found</html>");
             return QStringList{"check", s.download};
         },
         1,
         [](const Shard& s) {
             // The message names the stored file by its path under the download folder, which only
             // the copy's CRC file can give.
             return QFileInfo(s.storedFileOf("v2.5.crc", "Map0.mul"))
                        .fileName()
                        .prepend("RUZivoduvSpeicher/") +
                    ": is no gzip file";
         }},
        {"a stored file inflates to other bytes",
         [](Shard& s) {
             const QString stored = s.storedFileOf("v2.5.crc", "Map0.mul");
             writeBytes(s.root + "other.mul", "other bytes");
             // -k keeps other.mul and -n leaves name and time out of the header; the result is
             // valid gzip whose content is not what the stored name's CRC and size describe.
             const ProgramRun gz = runProgram("gzip", {"-kn", s.root + "other.mul"});
             EXPECT_EQ(gz.exitCode, 0);
             // QFile::copy does not overwrite an existing file, so the stored file is removed
             // first.
             QFile::remove(stored);
             QFile::copy(s.root + "other.mul.gz", stored);
             return QStringList{"sign", s.key, s.download};
         },
         1, text(": does not inflate to the file its name gives")},
        {"release into a signed folder",
         [](Shard& s) {
             // The demo's download folder is signed; releasing 2.6 into it succeeds but must warn
             // that the signature no longer covers the folder.
             return QStringList{"release", s.download, s.game,    "2.6",
                                "--from",  "2.5",      "--patch", s.patchArchive("patch-2.5")};
         },
         0, text("The folder was signed and has changed: sign it again")},
        {"release into a missing folder",
         [](Shard& s) {
             // The folder nowhere is not made before the run.
             return QStringList{"release", s.root + "nowhere", s.game, "1.0"};
         },
         1, text("does not exist; make it (empty for the first release) and run release again.")},
        {"the archive is named without its .zip",
         [](Shard& s) {
             // Patch-1.0.zip is made, but the argument leaves out its .zip, so release must refuse
             // and give the whole name in its hint.
             s.patchArchive("Patch-1.0");
             return QStringList{"release", s.download, s.game,    "2.6",
                                "--from",  "2.5",      "--patch", s.root + "Patch-1.0"};
         },
         1, text("Patch-1.0 is not there; give its whole name: --patch ")},
        {"a patch named like the launcher's settings",
         [](Shard& s) {
             QByteArray list = readBytes(s.download + "CRC32liste.txt");
             list.replace("|patch-2.4|", "|Optionen.dat|");
             writeBytes(s.download + "CRC32liste.txt", list);
             QFile::rename(s.download + "patch-2.4", s.download + "Optionen.dat");
             return QStringList{"check", s.download};
         },
         1,
         text("CRC32liste.txt:4: the patch name \"Optionen.dat\" is one of the launcher's own "
              "files, which the download would replace")},
        {"release of a patch named like the launcher's key",
         [](Shard& s) {
             // The archive's .pat carries the name of the launcher's public key file.
             return QStringList{
                 "release", s.download, s.game,    "2.6",
                 "--from",  "2.5",      "--patch", s.patchArchive("RUZivoduvSchluessel.pub")};
         },
         1, text("the patch name \"RUZivoduvSchluessel.pub\" is one of the launcher's own files")},
        {"a CRC file lists one Windows file twice",
         [](Shard& s) {
             QFile crc(s.download + "v2.5.crc");
             EXPECT_TRUE(crc.open(QIODevice::Append));
             crc.write("map0.mul|1|2|\r\n");
             return QStringList{"sign", s.key, s.download};
         },
         1, text("v2.5.crc:5: \"map0.mul\" is on Windows the same file as line 3")},
        {"a CRC file lists a name through \".\"",
         [](Shard& s) {
             QFile crc(s.download + "v2.5.crc");
             EXPECT_TRUE(crc.open(QIODevice::Append));
             crc.write("Data\\Sub.mul|1|2|\r\nData\\.\\Sub.mul|1|2|\r\n");
             return QStringList{"check", s.download};
         },
         1, text("v2.5.crc:6: \"Data\\.\\Sub.mul\" is on Windows the same file as line 5")},
        {"a CRC file names a file above the game folder",
         [](Shard& s) {
             QFile crc(s.download + "v2.5.crc");
             EXPECT_TRUE(crc.open(QIODevice::Append));
             crc.write("..\\Optionen.dat|1|2|\r\n");
             return QStringList{"check", s.download};
         },
         1,
         text("v2.5.crc:5: the file name \"..\\Optionen.dat\" names no file inside the game "
              "folder; players' launchers refuse the version (\"Der Dateiname "
              "\"..\\Optionen.dat\" führt aus dem Spielordner heraus\")")},
        {"a CRC file names a drive",
         [](Shard& s) {
             QFile crc(s.download + "v2.5.crc");
             EXPECT_TRUE(crc.open(QIODevice::Append));
             crc.write("C:\\Windows\\win.ini|1|2|\r\n\\boot.ini|1|2|\r\n");
             return QStringList{"check", s.download};
         },
         1,
         text("v2.5.crc:5: the file name \"C:\\Windows\\win.ini\" names no file inside the "
              "game folder; players' launchers refuse the version (\"Der Dateiname "
              "\"C:\\Windows\\win.ini\" nennt ein Laufwerk\")")},
        {"a CRC file names the root",
         [](Shard& s) {
             QFile crc(s.download + "v2.5.crc");
             EXPECT_TRUE(crc.open(QIODevice::Append));
             // A Unix path that starts at the root.
             crc.write("/etc/passwd|1|2|\r\n");
             return QStringList{"check", s.download};
         },
         1,
         text("v2.5.crc:5: the file name \"/etc/passwd\" names no file inside the game folder; "
              "players' launchers refuse the version (\"Der Dateiname \"/etc/passwd\" beginnt "
              "im Wurzelordner\")")},
        {"release of a game folder with case twins",
         [](Shard& s) {
             writeBytes(s.game + "map0.mul", "another map");
             QDir().mkpath(s.root + "fresh");
             return QStringList{"release", s.root + "fresh", s.game, "1.0"};
         },
         1, text("v1.0.crc:4: \"map0.mul\" is on Windows the same file as line 3")},
    };
    // Each case gets its own Shard, built before breakAndRun and destroyed after its checks, so no
    // breakage carries over to the next case.
    for (const Case& c : cases) {
        // Failures are labelled with the case's what.
        SCOPED_TRACE(c.what);
        Shard shard;
        const QStringList args = c.breakAndRun(shard);
        const ProgramRun run = runRuzTool(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << output(run).toStdString();
        // says runs after the tool, reading the Shard as the case left it.
        EXPECT_TRUE(output(run).contains(c.says(shard))) << output(run).toStdString();
    }
}

// A uo.cfg with account lines in the game folder must not reach the store under the name store
// would give it.
TEST(PublishingTable, StoreHoldsNoFileThatPlayersWrite) {
    Shard s;
    writeBytes(s.game + "uo.cfg", "AcctID=Avatar\r\nAcctPassword=Britannia\r\n");
    ASSERT_EQ(runRuzTool({"store", s.game, s.download}).exitCode, 0);
    const ProgramRun crc = runRuzTool({"crc32", s.game + "uo.cfg"});
    // The name store would use: crc32's printed checksum, trimmed, a dash, the file's size and
    // .gz, the crc-size.gz form storedFileOf reads from CRC files.
    const QString stored = s.store + QString::fromLatin1(crc.out.trimmed()) + "-" +
                           QString::number(QFileInfo(s.game + "uo.cfg").size()) + ".gz";
    EXPECT_FALSE(QFileInfo::exists(stored));
}

// A given --sequence below the highest signed one is accepted with a warning, but it does not
// lower where plain signing counts on from.
TEST(PublishingTable, SignGoesOnAboveWhatItsKeySignedUnlessToldEachTime) {
    Shard s;
    // The demo signed release 1; players accept 2 and 3.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(runRuzTool({"sign", s.key, s.download}).exitCode, 0);
    // The smaller sequence is signed, with a warning on stderr and status 0.
    const ProgramRun told = runRuzTool({"sign", s.key, s.download, "--sequence", "1"});
    EXPECT_EQ(told.exitCode, 0);
    EXPECT_TRUE(told.err.contains("Folge 1 is below Folge 3, which this key has signed already"))
        << told.err.constData();
    // The next plain sign counts on from 3, the highest this key has signed, not from the 1 just
    // given: release 4.
    const ProgramRun plain = runRuzTool({"sign", s.key, s.download});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(plain.out.startsWith("Release 4: ")) << plain.out.constData();
}

// release with --key signs the download folder again itself, so check with the launcher's public
// key passes with no separate sign.
TEST(PublishingTable, ReleaseWithTheKeySignsTheFolderAgain) {
    Shard s;
    const ProgramRun run = runRuzTool({"release", s.download, s.game, "2.6", "--from", "2.5",
                                       "--patch", s.patchArchive("patch-2.5"), "--key", s.key});
    EXPECT_EQ(run.exitCode, 0) << output(run).toStdString();
    // The demo's signature was Folge 1, so the new one is release 2.
    EXPECT_TRUE(run.out.contains("Signed again: release 2.")) << run.out.constData();
    const ProgramRun check =
        runRuzTool({"check", s.download, s.launcher + "RUZivoduvSchluessel.pub"});
    // The game folder released as 2.6 holds only contents stored already.
    EXPECT_EQ(check.exitCode, 0) << output(check).toStdString();
    // The demo's three versions plus 2.6.
    EXPECT_TRUE(check.out.startsWith("Fine: 4 versions (playable 2.6), ")) << check.out.constData();
    EXPECT_TRUE(check.out.contains(", signed (Folge 2, ")) << check.out.constData();
    // Staff see whether and at what cost players can install the game from the store.
    EXPECT_TRUE(check.out.contains("(an install of the current version 2.6 fetches "))
        << check.out.constData();
}

// Four mirrors of one download folder: whole serves everything, noStore leaves out the store,
// damaged changes one stored file, noRanges serves every file with honourRange off.
TEST(PublishingTable, MirrorsAreCheckedForTheStoreAndForRanges) {
    Shard s;
    HttpTestServer whole, noStore, damaged, noRanges;
    const QStringList top = QDir(s.download).entryList(QDir::Files);
    const QStringList stored = QDir(s.store).entryList(QDir::Files);
    // Top-level files go to every mirror; only noStore skips the stored files.
    for (HttpTestServer* server : {&whole, &noStore, &damaged, &noRanges}) {
        for (const QString& name : top) {
            ServedFile file(readBytes(s.download + name));
            // honourRange is off only on noRanges.
            file.honourRange = server != &noRanges;
            server->setFile(("/" + name).toStdString(), file);
        }
        if (server == &noStore)
            continue;
        for (const QString& name : stored) {
            QByteArray bytes = readBytes(s.store + name);
            // Flipping the lowest bit of the middle byte keeps the size, so damaged serves a file
            // that is there but holds other content; for a 100-byte file, byte 50 changes.
            if (server == &damaged && name == stored.first())
                bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
            ServedFile file(bytes);
            file.honourRange = server != &noRanges;
            server->setFile(("/RUZivoduvSpeicher/" + name).toStdString(), file);
        }
    }
    const ProgramRun run = runRuzTool({"mirrors", s.download, whole.baseUrl(), noStore.baseUrl(),
                                       damaged.baseUrl(), noRanges.baseUrl()});
    // Any mirror that is not fine makes the status 1.
    EXPECT_EQ(run.exitCode, 1);
    const QString out = QString::fromLocal8Bit(run.out);
    EXPECT_TRUE(out.contains(whole.baseUrl() + ": fine (")) << out.toStdString();
    // noStore lacks every stored file, so its missing count equals the number of files in the
    // store.
    EXPECT_TRUE(out.contains(noStore.baseUrl() +
                             QStringLiteral(": NOT FINE: %1 missing, 0 stale").arg(stored.size())))
        << out.toStdString();
    EXPECT_TRUE(out.contains("  missing  RUZivoduvSpeicher/" + stored.first()));
    EXPECT_TRUE(out.contains(damaged.baseUrl() + ": NOT FINE: 0 missing, 1 stale"))
        << out.toStdString();
    EXPECT_TRUE(
        out.contains("  stale    RUZivoduvSpeicher/" + stored.first() + " (SHA-256 differs)"));
    EXPECT_TRUE(out.contains(noRanges.baseUrl() + ": NOT FINE: ignores ranges"))
        << out.toStdString();
}

// A fresh copy of the demo must pass check, release, store, sign and mirrors, changing nothing and
// storing nothing.
TEST(PublishingTable, TheSignedDemoPassesEveryCommand) {
    Shard s;
    const ProgramRun check =
        runRuzTool({"check", s.download, s.launcher + "RUZivoduvSchluessel.pub"});
    EXPECT_EQ(check.exitCode, 0) << output(check).toStdString();
    EXPECT_TRUE(check.out.startsWith("Fine: 3 versions (playable 2.5), ")) << check.out.constData();
    EXPECT_TRUE(check.out.contains(", signed (Folge 1, valid until ")) << check.out.constData();
    // check's stdout is its single Fine line.
    EXPECT_EQ(QString::fromLocal8Bit(check.out).count('\n'), 1);

    // 2.3 is one of the demo's versions; releasing it again must leave the folder as it is.
    const ProgramRun release = runRuzTool({"release", s.download, s.game, "2.3"});
    EXPECT_EQ(release.exitCode, 0) << output(release).toStdString();
    EXPECT_TRUE(release.out.contains("Version 2.3 is released already; nothing changed."));
    const ProgramRun store = runRuzTool({"store", s.game, s.download});
    EXPECT_EQ(store.exitCode, 0) << output(store).toStdString();
    // The demo's store holds every content of its game folder already.
    EXPECT_TRUE(store.out.startsWith("Stored 0 files")) << store.out.constData();
    const ProgramRun sign = runRuzTool({"sign", s.key, s.download});
    EXPECT_EQ(sign.exitCode, 0) << output(sign).toStdString();
    EXPECT_EQ(runRuzTool({"check", s.download, s.launcher + "RUZivoduvSchluessel.pub"}).exitCode,
              0);

    HttpTestServer mirror;
    // Serves the top level and the store under the same relative paths as in the download folder;
    // QString() stands for the top level.
    for (const QString& sub : {QString(), QStringLiteral("RUZivoduvSpeicher/")})
        for (const QString& name : QDir(s.download + sub).entryList(QDir::Files))
            mirror.setFile(("/" + sub + name).toStdString(), readBytes(s.download + sub + name));
    const ProgramRun mirrors = runRuzTool({"mirrors", s.download, mirror.baseUrl()});
    EXPECT_EQ(mirrors.exitCode, 0) << output(mirrors).toStdString();
}

// Each command's help, run from an empty temporary folder, must print its usage on stdout with
// status 0 and write nothing there.
TEST(PublishingTable, EveryCommandHelpsAndTakesNoOptionForAFile) {
    QTemporaryDir dir;
    for (const char* command :
         {"release", "check", "sign", "keygen", "mkcrc", "verify", "crc32", "list", "unzip",
          "mirrors", "store", "support", "serve", "demo", "update"}) {
        SCOPED_TRACE(command);
        for (const char* help : {"-h", "--help"}) {
            // sh -c with cd makes dir the working folder, so a file a command writes relative to
            // it shows up in the check below; the single quotes keep paths with spaces whole.
            ProgramRun run =
                runProgram("sh", {"-c", QStringLiteral("cd '%1' && '%2' %3 %4")
                                            .arg(dir.path(), RUZ_TOOL_PATH, command, help)});
            EXPECT_EQ(run.exitCode, 0) << run.err.constData();
            EXPECT_TRUE(
                run.out.startsWith(QStringLiteral("usage: ruz-tool %1").arg(command).toUtf8()))
                << run.out.constData();
        }
    }
    // The folder is still empty, so no -h or --help run wrote a file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << "keygen --help wrote no key";
    // Option-like words are refused with usage on stderr and status 2 rather than taken as file
    // names; keygen --force must not write a key named --force.
    for (const QStringList& args :
         {QStringList{"crc32", "-x"}, QStringList{"list", "-v"}, QStringList{"update", "-q"},
          QStringList{"mkcrc", "-o", "-x", "folder"}, QStringList{"keygen", "--force"},
          QStringList{"store", "-r", "x"}}) {
        const ProgramRun run = runRuzTool(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith("usage: ruz-tool ")) << run.err.constData();
    }
    const ProgramRun help = runRuzTool({"--help"});
    // The top-level help shows demo's three program options.
    EXPECT_TRUE(help.out.contains("[--launcher FILE] [--patcher FILE] [--client FILE]"));
}
