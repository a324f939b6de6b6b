// The repair from the shard's file store, driven through the update engine alone: a real HTTP
// server on loopback serves a one-version shard with its store, the game folder is damaged in
// real temporary folders, and the engine's events, outcome and files are read as a front end and
// the next start would read them. The whole launcher against nginx is in tests/e2e.
#include "patch/update_engine.h"

#include "patch/file_store.h"
#include "patch/verification.h"
#include "platform/error.h"
#include "platform/textfile.h"
#include "store_files.h"
#include "support/http_test_server.h"
#include "test_patch_cycle_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/resource.h>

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
    const auto stored = patch::storedFileName(patch::parseFileEntry(entryLine(name, bytes)));
    return (u'/' + patch::storedFilePath(stored.value())).toStdString();
}

struct RepairTest : ::testing::Test {
    HttpTestServer server;
    QTemporaryDir launcherDir, gameDir;
    std::unique_ptr<UpdateEngine> engine;
    QString status;
    QStringList statusTexts, logLines, errors;
    bool alarm = false;
    platform::ErrorReporter previousReporter;

    void SetUp() override {
        unsetenv("http_proxy");
        previousReporter =
            platform::setErrorReporter([this](const QString& message) { errors.append(message); });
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
    void TearDown() override {
        engine.reset();
        platform::setErrorReporter(previousReporter);
    }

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
        engine->start();
        EXPECT_TRUE(waitUntil([this] { return engine->outcome().has_value(); }, 60000))
            << status.toStdString();
        return engine->outcome().value_or(UpdateOutcome());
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
    EXPECT_EQ(readBytes(gameFile("art.mul")), Art);
    EXPECT_EQ(readBytes(gameFile("map.mul")), Map);
    EXPECT_EQ(readBytes(gameFile("data/verdata.mul")), Verdata);
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), Record);
    expectNoLeftovers({"Errorlog.dat", "Optionen.dat", "UOPfad.dat"});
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
    EXPECT_FALSE(QFile::exists(gameFile("map.mul")));
    expectNoLeftovers({"Errorlog.dat", "Optionen.dat", "UOPfad.dat"});

    // The next start, with room on the disk, goes on.
    EXPECT_EQ(run().kind, UpdateOutcome::Kind::Ready);
    EXPECT_EQ(readBytes(gameFile("map.mul")), Map);
}

// A game folder whose record says it is current is trusted by a normal start; the check that the
// player asks for verifies the files whatever the record says and mends them.
TEST_F(RepairTest, TheCheckOnDemandMendsAFolderWhoseRecordSaysCurrent) {
    writeBytes(gameFile("RUZivoduvLokal.txt"), Record);
    QByteArray damaged = Map;
    damaged[10] = 'X';
    writeBytes(gameFile("map.mul"), damaged);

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
