// The repair from the shard's file store, driven through the update engine alone: a real HTTP
// server on loopback serves a one-version shard with its store, the game folder is damaged in
// real temporary folders, and the engine's events, outcome and files are read as a front end and
// the next start would read them. The whole launcher against nginx is in tests/e2e.
#include "patch/update_engine.h"

#include "patch/checked_files.h"
#include "patch/file_store.h"
#include "patch/verification.h"
#include "platform/error.h"
#include "platform/textfile.h"
#include "store_files.h"
#include "support/http_test_server.h"
#include "test_patch_cycle_support.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace ruz;
using patch::UpdateEngine;
using patch::UpdateOutcome;
using ruz::test::filesIn;
using ruz::test::gzipBytes;
using ruz::test::HttpTestServer;
using ruz::test::noise;
using ruz::test::readBytes;
using ruz::test::ServedFile;
using ruz::test::waitUntil;
using ruz::test::writeBytes;

namespace {

// Larger than a download piece: its stored file comes in pieces, kept between runs.
const QByteArray Art = noise(300000, 7);
const QByteArray Map = QByteArray(70000, 'm') + "ende";
const QByteArray Verdata = "verdata of version A";
const QByteArray VersionFile = "1.0|client.exe|client1024.exe|\r\n";
const QByteArray Record = VersionFile; // what a normal update to 1.0 writes

const QString Ready = "Deine installierte Version ist spielbereit.";
const QString NoBaseVersion =
    "*** Fehler in der Version ***\r\nDeine installierte UO-Version entspricht nicht einer für "
    "TheQM benötigten Grundinstallation damit TheQM ordnungsgemäß gestartet werden kann. Bitte "
    "deinstalliere zunächst deine jetzige Ultima Online Installation und installiere diese dann "
    "erneut von CD. Starte anschließend den RU-Zivoduv noch einmal.";
const QString NoBaseVersionLog = "Version nicht in benötigter Grundversion vorhanden (Timer6)";
const QString BadStoredFile = "*** Fehler bei der Reparatur ***\r\nDie Datei art.mul aus dem "
                              "Dateispeicher des Servers ist fehlerhaft und wurde nicht "
                              "eingesetzt...Abbruch. Bitte informiere den Staff darüber.";

QString entryLine(const QString& name, const QByteArray& bytes) {
    return ruz::test::crcLine(name, bytes);
}

// The store's path of a file with these bytes, as the server serves it.
std::string storePath(const QString& name, const QByteArray& bytes) {
    const auto stored = patch::storedFileName(patch::FileEntry::parse(entryLine(name, bytes)));
    return (u'/' + DownloadFolder::storedFilePath(stored.value())).toStdString();
}

struct RepairTest : ::testing::Test {
    HttpTestServer server;
    QTemporaryDir launcherDir, gameDir;
    std::unique_ptr<UpdateEngine> engine;
    QString status;
    QStringList statusTexts, logLines;
    QStringList errors; // the unexpected errors the outcome told
    bool alarm = false;

    void SetUp() override {
        unsetenv("http_proxy");
        server.setFile("/RUZivoduvServer.txt", VersionFile);
        server.setFile("/CRC32liste.txt", "A|a.crc|1||A|1.0|\r\n");
        server.setFile("/a.crc", (entryLine("art.mul", Art) + "\r\n" + entryLine("map.mul", Map) +
                                  "\r\n" + entryLine("data\\verdata.mul", Verdata) + "\r\n")
                                     .toLatin1());
        serveStored("art.mul", Art, gzipBytes(Art));
        serveStored("map.mul", Map, gzipBytes(Map));
        serveStored("data\\verdata.mul", Verdata, gzipBytes(Verdata));

        writeBytes(gameFile("Skills.mul"), "skills");
        writeBytes(gameFile("art.mul"), Art);
        writeBytes(gameFile("map.mul"), Map);
        writeBytes(gameFile("data/verdata.mul"), Verdata);
        writeBytes(launcherFile("UOPfad.dat"), gameFolder().toUtf8() + "\r\n");
        writeBytes(launcherFile("Optionen.dat"), "konto\r\ngeheim\r\n0\r\n0\r\n");
    }
    void TearDown() override { engine.reset(); }

    void serveStored(const QString& name, const QByteArray& bytes, ServedFile stored) {
        server.setFile(storePath(name, bytes), std::move(stored));
    }
    QString starterDir() const { return launcherDir.path() + u'/'; }
    QString gameFolder() const { return gameDir.path() + u'/'; }
    QString launcherFile(const QString& name) const { return starterDir() + name; }
    QString gameFile(const QString& name) const { return gameFolder() + name; }

    UpdateOutcome run(bool checkGameFiles = false) {
        status.clear();
        statusTexts.clear();
        logLines.clear();
        alarm = false;
        engine = std::make_unique<UpdateEngine>(
            UpdateEngine::Setup{LauncherFolder(starterDir()),
                                server.baseUrl(),
                                {},
                                {std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                 std::chrono::milliseconds(0)},
                                checkGameFiles});
        engine->setRetryPauses({std::chrono::milliseconds(5)});
        QObject::connect(engine.get(), &UpdateEngine::statusShown, engine.get(),
                         [this](const QString& text, bool isAlarm) {
                             status = text;
                             statusTexts.append(text);
                             alarm = alarm || isAlarm;
                         });
        QObject::connect(engine.get(), &UpdateEngine::logged, engine.get(),
                         [this](const QString& line) { logLines.append(line); });
        QObject::connect(engine.get(), &UpdateEngine::finished, engine.get(),
                         [this](const UpdateOutcome& outcome) {
                             if (outcome.unexpected)
                                 errors.append(outcome.message);
                         });
        engine->start();
        EXPECT_TRUE(waitUntil([this] { return engine->outcome().has_value(); }, 60000))
            << status.toStdString();
        return engine->outcome().value_or(UpdateOutcome());
    }

    // The record of what was checked, as a finished update to 1.0 leaves it for this game folder.
    void recordAllChecked() {
        ruz::test::recordChecked(starterDir(), gameFolder(), "1.0", "A",
                                 {entryLine("art.mul", Art), entryLine("map.mul", Map),
                                  entryLine("data\\verdata.mul", Verdata)});
    }
    // Other bytes of the same size in place, with the file's time put back as it was.
    void rewriteKeepingTime(const QString& path, const QByteArray& bytes) {
        const auto before = patch::fileStamp(path);
        ASSERT_TRUE(before.has_value());
        writeBytes(path, bytes);
        struct timespec times[2] = {
            {0, UTIME_OMIT},
            {time_t(before->modified / 1000000000), long(before->modified % 1000000000)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        ASSERT_EQ(patch::fileStamp(path), before);
    }
    bool requested(const std::string& path) const {
        for (const auto& r : server.requests())
            if (r.path == path)
                return true;
        return false;
    }
    int storeRequests() const {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path.find("/RUZivoduvSpeicher/") != std::string::npos ? 1 : 0;
        return n;
    }

    // The game folder holds version 1.0 byte for byte, and records it.
    void expectVersionOneInPlace() {
        EXPECT_EQ(readBytes(gameFile("art.mul")), Art);
        EXPECT_EQ(readBytes(gameFile("map.mul")), Map);
        EXPECT_EQ(readBytes(gameFile("data/verdata.mul")), Verdata);
        EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), Record);
    }

    // Nothing of a repair is left beside the launcher, and no torn copy in the game folder.
    void expectNoLeftovers(const QStringList& launcherFiles) {
        EXPECT_EQ(filesIn(starterDir()), launcherFiles);
        EXPECT_FALSE(QDir(launcherFile("RUZivoduvSpeicher")).exists());
        const QStringList game = QDir(gameFolder()).entryList(QDir::Files, QDir::Name);
        for (const QString& name : game)
            EXPECT_FALSE(name.contains(u'.') && name.section(u'.', -1).size() == 6)
                << name.toStdString();
    }
};

} // namespace

// One damaged, one missing and one file of the wrong size (in a folder of its own) are mended in
// one run, which ends ready with the record a normal update writes.
TEST_F(RepairTest, DamagedMissingAndWrongSizeFilesAreMendedInOneRun) {
    QByteArray damaged = Art;
    damaged[1000] = char(damaged[1000] ^ 0x55);
    writeBytes(gameFile("art.mul"), damaged);
    QFile::remove(gameFile("map.mul"));
    writeBytes(gameFile("data/verdata.mul"), Verdata.left(5));

    const UpdateOutcome outcome = run();
    ASSERT_EQ(outcome.kind, UpdateOutcome::Kind::Ready) << outcome.message.toStdString();
    EXPECT_EQ(outcome.version, "1.0");
    EXPECT_EQ(status, Ready);
    EXPECT_FALSE(alarm);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    expectVersionOneInPlace();
    expectNoLeftovers({"Errorlog.dat", "Optionen.dat", "RUZivoduvGeprueft.dat", "UOPfad.dat"});
    EXPECT_FALSE(QDir(launcherFile("Teildownloads")).exists());

    const qint64 mapStored = gzipBytes(Map).size();
    EXPECT_TRUE(statusTexts.contains(
        QStringLiteral("Reparatur: Die Datei map.mul wird geladen (2 von 3, %1 Bytes)...Bitte "
                       "warten.")
            .arg(mapStored)))
        << statusTexts.join("\n|").toStdString();
    EXPECT_TRUE(statusTexts.contains("Die derzeitige UO-Version ist A"));
    const quint64 total = quint64(gzipBytes(Art).size() + mapStored + gzipBytes(Verdata).size());
    EXPECT_EQ(logLines,
              (QStringList{
                  QStringLiteral("Spielordner entspricht keiner Version; Reparatur zu Version A: "
                                 "3 Dateien, %1 Bytes aus dem Dateispeicher (Reparatur)")
                      .arg(total),
                  "Datei art.mul aus dem Dateispeicher repariert (Version A, 300000 Bytes) "
                  "(Reparatur)",
                  "Datei map.mul aus dem Dateispeicher repariert (Version A, 70004 Bytes) "
                  "(Reparatur)",
                  "Datei data\\verdata.mul aus dem Dateispeicher repariert (Version A, 20 Bytes) "
                  "(Reparatur)"}));
}

// Without a store, or with one that lacks a file every version needs, the update ends as it
// always has: the old message and its one log line, nothing else said or written.
TEST_F(RepairTest, AStoreThatCannotMendEndsWithTheOldMessage) {
    for (bool anyStore : {true, false}) {
        SCOPED_TRACE(anyStore ? "store lacks map.mul" : "no store");
        server.setHandler(storePath("map.mul", Map),
                          [](const auto&, auto& res) { res.status = 404; });
        if (!anyStore)
            for (const auto& [name, bytes] :
                 {std::pair<QString, QByteArray>{"art.mul", Art}, {"data\\verdata.mul", Verdata}})
                server.setHandler(storePath(name, bytes),
                                  [](const auto&, auto& res) { res.status = 404; });
        QFile::remove(gameFile("map.mul"));
        writeBytes(gameFile("art.mul"), "kaputt");
        QFile::remove(launcherFile("Errorlog.dat"));

        const UpdateOutcome outcome = run();
        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Failed);
        EXPECT_EQ(outcome.message, NoBaseVersion);
        EXPECT_EQ(logLines, QStringList{NoBaseVersionLog});
        EXPECT_EQ(readBytes(gameFile("art.mul")), "kaputt");
        EXPECT_FALSE(QFile::exists(gameFile("map.mul")));
        expectNoLeftovers({"Errorlog.dat", "Optionen.dat", "UOPfad.dat"});
    }
}

// A hostile or broken store: each fault ends with the repair's message and a log line that says
// what was wrong, the damaged game file exactly as it was, and nothing left to resume.
TEST_F(RepairTest, AFaultyStoredFileIsRefusedAndTheGameFileStaysAsItWas) {
    QByteArray otherBytes = Art;
    otherBytes[5] = 'X';
    const QByteArray whole = gzipBytes(Art);
    const QString notFetched = "*** Fehler bei der Reparatur ***\r\nDie Datei art.mul konnte "
                               "nicht aus dem Dateispeicher des Servers geladen werden...Abbruch. "
                               "Bitte RU-Zivoduv neu starten. Tritt der Fehler erneut auf, "
                               "kontaktiere bitte den Staff.";
    const struct {
        const char* name;
        QByteArray served;
        QString message;
        QString log; // the last log line begins so
    } cases[] = {
        {"an HTML page", "<!DOCTYPE html>\r\n<html><body>Anmeldung</body></html>\r\n",
         BadStoredFile, "Speicherdatei für \"art.mul\" ist keine gzip-Datei."},
        {"other bytes of the listed size", gzipBytes(otherBytes), BadStoredFile,
         "Speicherdatei für \"art.mul\" ergibt 300000 Bytes mit CRC-32"},
        {"more bytes than listed", gzipBytes(Art + QByteArray(1 << 20, 'z')), BadStoredFile,
         "Speicherdatei für \"art.mul\" ergibt mehr als 300000 Bytes."},
        {"cut short", whole.left(whole.size() - 4000), BadStoredFile,
         "Speicherdatei für \"art.mul\" ist beschädigt"},
        {"larger than a stored file can be",
         QByteArray(qsizetype(patch::maxStoredFileSize(quint64(Art.size()))) + 1, 'x'), notFetched,
         "Laden der Speicherdatei RUZivoduvSpeicher/"},
    };
    QByteArray damaged = Art;
    damaged[0] = 'D';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveStored("art.mul", Art, c.served);
        writeBytes(gameFile("art.mul"), damaged);
        QFile::remove(launcherFile("Errorlog.dat"));

        const UpdateOutcome outcome = run();
        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Failed);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_TRUE(alarm);
        ASSERT_FALSE(logLines.isEmpty());
        EXPECT_TRUE(logLines.back().startsWith(c.log)) << logLines.back().toStdString();
        EXPECT_TRUE(logLines.back().endsWith("(Reparatur)")) << logLines.back().toStdString();
        EXPECT_EQ(readBytes(gameFile("art.mul")), damaged);
        EXPECT_FALSE(QFile::exists(gameFile("RUZivoduvLokal.txt")));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        expectNoLeftovers({"Errorlog.dat", "Optionen.dat", "UOPfad.dat"});
        EXPECT_FALSE(QDir(launcherFile("Teildownloads")).exists() &&
                     !QDir(launcherFile("Teildownloads")).isEmpty());
    }
}

// An unsigned shard with a mirror whose stored art.mul has other bytes of the same size: the stored
// file does not check out, the log book says which server sent which pieces, the file comes again
// from the download folder alone, and the repair ends well.
TEST_F(RepairTest, AStoredFileAMirrorSpoiledComesAgainFromTheDownloadFolder) {
    HttpTestServer mirror;
    server.setFile("/RUZivoduvSpiegel.txt", (mirror.baseUrl() + "\r\n").toLatin1());
    QByteArray spoiled = gzipBytes(Art);
    for (qsizetype at = 1000; at < spoiled.size(); at += 262144)
        spoiled[at] = char(spoiled[at] ^ 0x5a);
    mirror.setFile(storePath("art.mul", Art), spoiled);
    QByteArray damaged = Art;
    damaged[5] = char(damaged[5] ^ 1);
    writeBytes(gameFile("art.mul"), damaged);

    const UpdateOutcome outcome = run();
    ASSERT_EQ(outcome.kind, UpdateOutcome::Kind::Ready) << outcome.message.toStdString() << "\n"
                                                        << logLines.join('\n').toStdString();
    EXPECT_EQ(readBytes(gameFile("art.mul")), Art);
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), Record);
    EXPECT_GT(mirror.requests().size(), 0u);
    const QStringList told = ruz::test::linesContaining(logLines, "fehlerhaft");
    ASSERT_EQ(told.size(), 1) << logLines.join('\n').toStdString();
    EXPECT_TRUE(told.first().startsWith("Speicherdatei " +
                                        QString::fromStdString(storePath("art.mul", Art)).mid(1)))
        << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(" vom Spiegel " + mirror.baseUrl()))
        << told.first().toStdString();
    EXPECT_TRUE(
        told.first().endsWith("Sie wird noch einmal vom Downloadserver geladen (Reparatur)"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A game folder that cannot take the file (a file-size limit plays the full disk): the repair's
// message, the file still missing, no torn copy.
TEST_F(RepairTest, AFullDiskEndsTheRepairWithTheGameFolderWhole) {
    QFile::remove(gameFile("map.mul"));
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = before;
    limit.rlim_cur = 20000; // the stored file fits; the inflated map.mul does not
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const UpdateOutcome outcome = run();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Failed);
    EXPECT_EQ(outcome.message,
              "*** Fehler bei der Reparatur ***\r\nDie Datei map.mul konnte nicht in den "
              "UO-Ordner geschrieben werden. Bitte prüfe, ob auf der Festplatte genug Platz frei "
              "ist und RU-Zivoduv dort schreiben darf...Abbruch. Bitte RU-Zivoduv neu starten.");
    ASSERT_FALSE(logLines.isEmpty());
    EXPECT_TRUE(logLines.back().startsWith("\"map.mul\" kann nicht geschrieben werden"))
        << logLines.back().toStdString();
    // The system's reason, not a guess.
    EXPECT_FALSE(logLines.back().contains("Unknown error")) << logLines.back().toStdString();
    EXPECT_FALSE(QFile::exists(gameFile("map.mul")));
    expectNoLeftovers({"Errorlog.dat", "Optionen.dat", "UOPfad.dat"});

    // The next start, with room on the disk, goes on.
    EXPECT_EQ(run().kind, UpdateOutcome::Kind::Ready);
    EXPECT_EQ(readBytes(gameFile("map.mul")), Map);
}

// A game folder whose record says it is current, with files whose size and time are as last
// checked, is trusted by a normal start; the check that the player asks for verifies the files
// whatever the records say and mends them.
TEST_F(RepairTest, TheCheckOnDemandMendsAFolderWhoseRecordSaysCurrent) {
    writeBytes(gameFile("RUZivoduvLokal.txt"), Record);
    recordAllChecked();
    QByteArray damaged = Map;
    damaged[10] = 'X';
    rewriteKeepingTime(gameFile("map.mul"), damaged);

    EXPECT_EQ(run(false).kind, UpdateOutcome::Kind::Ready);
    EXPECT_EQ(readBytes(gameFile("map.mul")), damaged);

    const UpdateOutcome checked = run(true);
    ASSERT_EQ(checked.kind, UpdateOutcome::Kind::Ready) << checked.message.toStdString();
    EXPECT_EQ(checked.version, "1.0");
    EXPECT_EQ(readBytes(gameFile("map.mul")), Map);
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), Record);
    EXPECT_EQ(status, Ready);
    EXPECT_EQ(logLines.size(), 2);

    // Whole files are only read: the next check fetches nothing from the store.
    server.clearRequests();
    EXPECT_EQ(run(true).kind, UpdateOutcome::Kind::Ready);
    for (const auto& r : server.requests())
        EXPECT_EQ(r.path.find("/RUZivoduvSpeicher/"), std::string::npos) << r.path;
    EXPECT_TRUE(logLines.isEmpty());
}

namespace {

const QString AskStaff = "Bitte kontaktiere einen Staffler von TheQM zwecks Prüfung des Fehlers.";

QString malformedCrcFile(int line) {
    return QStringLiteral("*** Fehler in den CRC32-Dateien ***\r\nDie CRC32-Datei \"a.crc\" "
                          "enthält in Zeile %1 keinen gültigen Eintrag. ")
               .arg(line) +
           AskStaff;
}

} // namespace

// A Windows game folder holds one file for names that differ only in case, "." or doubled
// separators, and none for a name outside it: a CRC file listing such a name is malformed, named
// with its file and line, and the repair overwrites nothing.
TEST_F(RepairTest, ACrcFileNamingOneFileTwiceOrAFileOutsideIsMalformed) {
    const struct {
        QString name;
        QString fault;
    } cases[] = {
        {"MAP.mul", "Die Datei \"MAP.mul\" ist schon in Zeile 2 als \"map.mul\" eingetragen"},
        {"data\\.\\verdata.mul", "Die Datei \"data\\.\\verdata.mul\" ist schon in Zeile 3 als "
                                 "\"data\\verdata.mul\" eingetragen"},
        {"data\\\\verdata.mul", "Die Datei \"data\\\\verdata.mul\" ist schon in Zeile 3 als "
                                "\"data\\verdata.mul\" eingetragen"},
        {"Data/VERDATA.mul", "Die Datei \"Data/VERDATA.mul\" ist schon in Zeile 3 als "
                             "\"data\\verdata.mul\" eingetragen"},
        {"..\\x", "Der Dateiname \"..\\x\" führt aus dem Spielordner heraus"},
        {"\\x", "Der Dateiname \"\\x\" beginnt im Wurzelordner"},
        {"/x", "Der Dateiname \"/x\" beginnt im Wurzelordner"},
        {"C:\\x", "Der Dateiname \"C:\\x\" nennt ein Laufwerk"},
    };
    QByteArray damaged = Map;
    damaged[3] = 'X';
    // "x" beside the game folder belongs to whoever made it (the folder of the temporary
    // folders is shared): the repair leaves it as it finds it.
    const QFileInfo outside(gameDir.path() + "/../x");
    const bool outsideExists = outside.exists();
    const QDateTime outsideChanged = outside.lastModified();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        server.setFile("/a.crc", (entryLine("art.mul", Art) + "\r\n" + entryLine("map.mul", Map) +
                                  "\r\n" + entryLine("data\\verdata.mul", Verdata) + "\r\n" +
                                  entryLine(c.name, Art) + "\r\n")
                                     .toLatin1());
        writeBytes(gameFile("map.mul"), damaged);

        const UpdateOutcome outcome = run();
        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Failed);
        EXPECT_EQ(outcome.message, malformedCrcFile(4));
        EXPECT_EQ(logLines, QStringList{"Fehlerhafte Zeile 4 in a.crc: " + c.fault + " (Timer6)"});
        EXPECT_EQ(readBytes(gameFile("map.mul")), damaged);
        EXPECT_EQ(readBytes(gameFile("art.mul")), Art);
        EXPECT_FALSE(QFile::exists(gameFile("RUZivoduvLokal.txt")));
        const QFileInfo outsideNow(outside.filePath());
        EXPECT_EQ(outsideNow.exists(), outsideExists);
        EXPECT_EQ(outsideNow.lastModified(), outsideChanged);
    }
}

// A game file that is a link: the repair replaces the link in the game folder and leaves what it
// pointed to alone; a repaired file keeps its mode.
TEST_F(RepairTest, TheRepairWritesThroughNoLinkAndKeepsTheFilesMode) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + "/map.mul";
    writeBytes(outside, "the player's own file elsewhere");
    QFile::remove(gameFile("map.mul"));
    ASSERT_TRUE(QFile::link(outside, gameFile("map.mul")));
    QByteArray damaged = Art;
    damaged[7] = 'X';
    writeBytes(gameFile("art.mul"), damaged);
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(gameFile("art.mul"), mode));

    const UpdateOutcome outcome = run();
    ASSERT_EQ(outcome.kind, UpdateOutcome::Kind::Ready) << outcome.message.toStdString();
    EXPECT_EQ(readBytes(outside), "the player's own file elsewhere");
    EXPECT_FALSE(QFileInfo(gameFile("map.mul")).isSymLink());
    EXPECT_EQ(readBytes(gameFile("map.mul")), Map);
    EXPECT_EQ(readBytes(gameFile("art.mul")), Art);
    EXPECT_EQ(QFile::permissions(gameFile("art.mul")) & 0xF0FF, mode);
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), Record);
}

// A patch or CRC file that the shard names after one of the launcher's own files is refused on
// any shard before it is fetched: the player's settings, the key and the log book stay as they
// are.
TEST_F(RepairTest, AShardNamesNoneOfTheLaunchersOwnFiles) {
    const struct {
        QByteArray list;
        QString message;
        QString log;
    } cases[] = {
        {"A|Optionen.dat|1||A|1.0|\r\n",
         "*** Fehler in der Datei CRC32liste.txt ***\r\nDie CRC32liste nennt eine CRC32-Datei "
         "mit dem ungültigen Namen \"Optionen.dat\". " +
             AskStaff,
         "Ungültiger Dateiname Optionen.dat in der CRC32liste (Timer6)"},
        {"A|RUZivoduvGeprueft.dat|1||A|1.0|\r\n",
         "*** Fehler in der Datei CRC32liste.txt ***\r\nDie CRC32liste nennt eine CRC32-Datei "
         "mit dem ungültigen Namen \"RUZivoduvGeprueft.dat\". " +
             AskStaff,
         "Ungültiger Dateiname RUZivoduvGeprueft.dat in der CRC32liste (Timer6)"},
        {"A|uopfad.DAT|1||A|1.0|\r\n",
         "*** Fehler in der Datei CRC32liste.txt ***\r\nDie CRC32liste nennt eine CRC32-Datei "
         "mit dem ungültigen Namen \"uopfad.DAT\". " +
             AskStaff,
         "Ungültiger Dateiname uopfad.DAT in der CRC32liste (Timer6)"},
        {"A|a.crc|0|Optionen.dat|B|1.0|\r\nB|a.crc|1||B|1.1|\r\n",
         "*** Fehler in der Datei CRC32liste.txt ***\r\nDie CRC32liste nennt eine Patchdatei mit "
         "dem ungültigen Namen \"Optionen.dat\". " +
             AskStaff,
         "Ungültiger Patchname Optionen.dat in der CRC32liste (Timer6)"},
        {"A|a.crc|0|RUZivoduvSchluessel.pub|B|1.0|\r\nB|a.crc|1||B|1.1|\r\n",
         "*** Fehler in der Datei CRC32liste.txt ***\r\nDie CRC32liste nennt eine Patchdatei mit "
         "dem ungültigen Namen \"RUZivoduvSchluessel.pub\". " +
             AskStaff,
         "Ungültiger Patchname RUZivoduvSchluessel.pub in der CRC32liste (Timer6)"},
        {"A|a.crc|0|Errorlog.dat|B|1.0|\r\nB|a.crc|1||B|1.1|\r\n",
         "*** Fehler in der Datei CRC32liste.txt ***\r\nDie CRC32liste nennt eine Patchdatei mit "
         "dem ungültigen Namen \"Errorlog.dat\". " +
             AskStaff,
         "Ungültiger Patchname Errorlog.dat in der CRC32liste (Timer6)"},
    };
    const QByteArray hostile = "from the shard";
    for (const char* name :
         {"/Optionen.dat", "/uopfad.DAT", "/RUZivoduvSchluessel.pub", "/Errorlog.dat"})
        server.setFile(name, hostile);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        server.setFile("/CRC32liste.txt", c.list);
        writeBytes(launcherFile("Errorlog.dat"), "");
        const QByteArray settings = readBytes(launcherFile("Optionen.dat"));
        const QByteArray installPath = readBytes(launcherFile("UOPfad.dat"));
        server.clearRequests();

        const UpdateOutcome outcome = run();
        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Failed);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(logLines, QStringList{c.log});
        EXPECT_EQ(readBytes(launcherFile("Optionen.dat")), settings);
        EXPECT_EQ(readBytes(launcherFile("UOPfad.dat")), installPath);
        EXPECT_FALSE(QFile::exists(launcherFile("RUZivoduvSchluessel.pub")));
        EXPECT_FALSE(readBytes(launcherFile("Errorlog.dat")).contains(hostile));
        for (const auto& r : server.requests())
            EXPECT_NE(QString::fromStdString(r.path).toLower().endsWith(".dat") ||
                          QString::fromStdString(r.path).endsWith(".pub"),
                      true)
                << r.path;
    }
}

// The look at every start: a lost, a shortened and a file changed in place with a new time are
// each found by the next start and mended from the store, with the repair's log lines, ending
// ready with the game folder as the version lists it. The CRC list is not fetched for it.
TEST_F(RepairTest, TheStartFindsALostShortenedOrChangedFileAndMendsIt) {
    // The first start has no record of what was checked: one full verification writes it.
    writeBytes(gameFile("RUZivoduvLokal.txt"), Record);
    for (const char* name : {"art.mul", "map.mul", "data/verdata.mul"})
        ruz::test::makeOld(gameFile(name));
    ASSERT_EQ(run().kind, UpdateOutcome::Kind::Ready);
    ASSERT_TRUE(patch::readCheckedFiles(LauncherFolder(starterDir())).has_value());

    QByteArray changed = Verdata;
    changed[0] = 'V';
    const struct {
        const char* name;
        QString file;     // as the CRC file writes it
        QString path;     // below the game folder
        QByteArray bytes; // as listed
        std::function<void()> damage;
    } cases[] = {
        {"deleted", "map.mul", "map.mul", Map, [&] { QFile::remove(gameFile("map.mul")); }},
        {"cut short", "art.mul", "art.mul", Art,
         [&] { writeBytes(gameFile("art.mul"), Art.left(4096)); }},
        {"changed in place with a new time", "data\\verdata.mul", "data/verdata.mul", Verdata,
         [&] {
             writeBytes(gameFile("data/verdata.mul"), changed);
             // Later than anything the record saw, whatever the clock's tick.
             QFile f(gameFile("data/verdata.mul"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5),
                                       QFileDevice::FileModificationTime));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        server.clearRequests();
        const UpdateOutcome outcome = run();
        ASSERT_EQ(outcome.kind, UpdateOutcome::Kind::Ready) << outcome.message.toStdString();
        EXPECT_EQ(outcome.version, "1.0");
        EXPECT_TRUE(outcome.client1024);
        EXPECT_EQ(status, Ready);
        EXPECT_FALSE(alarm);
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        expectVersionOneInPlace();
        EXPECT_FALSE(requested("/CRC32liste.txt"));
        EXPECT_TRUE(requested(storePath(c.file, c.bytes)));
        const qint64 stored = gzipBytes(c.bytes).size();
        EXPECT_EQ(logLines,
                  (QStringList{QStringLiteral("Spielordner entspricht keiner Version; Reparatur zu "
                                              "Version A: 1 Dateien, %1 Bytes aus dem "
                                              "Dateispeicher (Reparatur)")
                                   .arg(stored),
                               QStringLiteral("Datei %1 aus dem Dateispeicher repariert (Version "
                                              "A, %2 Bytes) (Reparatur)")
                                   .arg(c.file)
                                   .arg(c.bytes.size())}));
        EXPECT_TRUE(statusTexts.contains(
            QStringLiteral("Reparatur: Die Datei %1 wird geladen (1 von 1, %2 Bytes)...Bitte "
                           "warten.")
                .arg(c.file)
                .arg(stored)));
        expectNoLeftovers({"Errorlog.dat", "Optionen.dat", "RUZivoduvGeprueft.dat", "UOPfad.dat"});

        // The record was written anew: the next start reads nothing and fetches nothing more.
        server.clearRequests();
        EXPECT_EQ(run().kind, UpdateOutcome::Kind::Ready);
        EXPECT_TRUE(logLines.isEmpty());
        EXPECT_EQ(storeRequests(), 0);
    }
}

// An intact current game folder is not read at start: every game file is changed in place with
// its size and time put back, which the start cannot tell from an intact folder, so any file
// whose content the start read would show as damaged and be mended or named. Only the check the
// player asks for finds them.
TEST_F(RepairTest, TheStartReadsNoGameFileAndOnlyTheCheckOnDemandFindsAHiddenChange) {
    writeBytes(gameFile("RUZivoduvLokal.txt"), Record);
    recordAllChecked();
    const std::map<QString, QByteArray> hidden = {
        {"art.mul", QByteArray(Art.size(), 'a')},
        {"map.mul", QByteArray(Map.size(), 'b')},
        {"data/verdata.mul", QByteArray(Verdata.size(), 'c')}};
    for (const auto& [name, bytes] : hidden)
        rewriteKeepingTime(gameFile(name), bytes);

    const UpdateOutcome outcome = run(false);
    ASSERT_EQ(outcome.kind, UpdateOutcome::Kind::Ready) << outcome.message.toStdString();
    EXPECT_EQ(status, Ready);
    EXPECT_TRUE(logLines.isEmpty()) << logLines.join('\n').toStdString();
    EXPECT_FALSE(requested("/CRC32liste.txt"));
    EXPECT_EQ(storeRequests(), 0);
    for (const auto& [name, bytes] : hidden)
        EXPECT_EQ(readBytes(gameFile(name)), bytes) << name.toStdString();

    const UpdateOutcome checked = run(true);
    ASSERT_EQ(checked.kind, UpdateOutcome::Kind::Ready) << checked.message.toStdString();
    EXPECT_EQ(readBytes(gameFile("art.mul")), Art);
    EXPECT_EQ(readBytes(gameFile("map.mul")), Map);
    EXPECT_EQ(readBytes(gameFile("data/verdata.mul")), Verdata);
    EXPECT_EQ(logLines.size(), 4);
}

// Without a store the start ends ready as it always has, and the log book names the file; a file
// touched without a change (its CRC still fits) only renews its entry, silently.
TEST_F(RepairTest, WithoutAStoreTheStartIsReadyAndTheLogBookNamesTheFile) {
    for (const auto& [name, bytes] : {std::pair<QString, QByteArray>{"art.mul", Art},
                                      {"map.mul", Map},
                                      {"data\\verdata.mul", Verdata}})
        server.setHandler(storePath(name, bytes), [](const auto&, auto& res) { res.status = 404; });
    writeBytes(gameFile("RUZivoduvLokal.txt"), Record);
    recordAllChecked();

    // Touched with a new time, the same bytes: read once, then trusted again.
    writeBytes(gameFile("art.mul"), Art);
    EXPECT_EQ(run().kind, UpdateOutcome::Kind::Ready);
    EXPECT_TRUE(logLines.isEmpty());
    EXPECT_EQ(storeRequests(), 0);
    const auto record = patch::readCheckedFiles(LauncherFolder(starterDir()));
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(patch::changedFiles(*record, GameFolder(gameFolder())).empty());

    QFile::remove(gameFile("map.mul"));
    writeBytes(gameFile("data/verdata.mul"), "kaputt");
    const UpdateOutcome outcome = run();
    ASSERT_EQ(outcome.kind, UpdateOutcome::Kind::Ready) << outcome.message.toStdString();
    EXPECT_EQ(status, Ready);
    EXPECT_FALSE(alarm);
    EXPECT_EQ(statusTexts.last(), Ready);
    EXPECT_EQ(logLines, QStringList{"Spieldateien weichen von Version A ab und können nicht aus "
                                    "dem Dateispeicher repariert werden: map.mul, "
                                    "data\\verdata.mul (Timer1)"});
    EXPECT_FALSE(requested("/CRC32liste.txt"));
    EXPECT_EQ(readBytes(gameFile("data/verdata.mul")), "kaputt");
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), Record);
}

// A record of what was checked that is missing, empty, garbage or for another version means one
// full verification (the CRC list is fetched), after which it is written anew and trusted.
TEST_F(RepairTest, AMissingEmptyGarbageOrOutdatedRecordMeansOneFullVerification) {
    writeBytes(gameFile("RUZivoduvLokal.txt"), Record);
    const QString recordFile = launcherFile("RUZivoduvGeprueft.dat");
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"missing", [&] { QFile::remove(recordFile); }},
        {"empty", [&] { writeBytes(recordFile, ""); }},
        {"garbage", [&] { writeBytes(recordFile, noise(5000, 3)); }},
        {"cut short",
         [&] {
             recordAllChecked();
             const QByteArray whole = readBytes(recordFile);
             writeBytes(recordFile, whole.left(whole.size() - 10));
         }},
        {"outdated",
         [&] {
             ruz::test::recordChecked(starterDir(), gameFolder(), "0.9", "Z",
                                      {entryLine("art.mul", Art)});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        server.clearRequests();
        const UpdateOutcome outcome = run();
        ASSERT_EQ(outcome.kind, UpdateOutcome::Kind::Ready) << outcome.message.toStdString();
        EXPECT_TRUE(outcome.client1024);
        EXPECT_EQ(status, Ready);
        EXPECT_TRUE(requested("/CRC32liste.txt"));
        const auto record = patch::readCheckedFiles(LauncherFolder(starterDir()));
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->recordedVersion, "1.0");
        EXPECT_EQ(record->listedVersion, "A");
        EXPECT_EQ(record->gameFolder, gameFolder());
        EXPECT_EQ(record->files.size(), 3u);

        // Once written, the next start trusts it.
        for (const char* name : {"art.mul", "map.mul", "data/verdata.mul"})
            ruz::test::makeOld(gameFile(name));
        patch::writeCheckedFiles(LauncherFolder(starterDir()), GameFolder(gameFolder()),
                                 record->recordedVersion, record->listedVersion, [&] {
                                     QList<patch::FileEntry> entries;
                                     for (const auto& f : record->files)
                                         entries.append(f.listed);
                                     return entries;
                                 }());
        server.clearRequests();
        EXPECT_EQ(run().kind, UpdateOutcome::Kind::Ready);
        EXPECT_FALSE(requested("/CRC32liste.txt"));
    }
}
