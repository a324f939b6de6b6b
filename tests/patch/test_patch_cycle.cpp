// The patch cycle over the shared fakes: the downloads come from an in-memory shard, the files
// and the patch archives (made by zip) are real, in temporary launcher and game folders. The
// whole update against a real server is in test_update_engine.cpp.
#include "patch/patch_cycle.h"
#include "support/fake_roles.h"
#include "test_patch_cycle_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

using namespace ruz;
using namespace ruz::patch;
using ruz::test::applyingTool;
using ruz::test::crcEntry;
using ruz::test::FakeDownloads;
using ruz::test::FakeReport;
using ruz::test::filesIn;
using ruz::test::makeZip;
using ruz::test::patchArchive;
using ruz::test::patchFile;
using ruz::test::readBytes;
using ruz::test::writeBytes;
using ruz::test::status_texts::Ready;

namespace {

struct PatchCycleTest : ::testing::Test {
    QTemporaryDir root;
    FakeReport report;
    FakeDownloads downloads;
    std::unique_ptr<Fetch> fetch;
    std::unique_ptr<StageContext> context;
    std::unique_ptr<PatchCycle> cycle;
    std::map<QString, QByteArray> shard; // what the server holds
    QStringList fetched;                 // names downloaded, in order
    QString unreachableAt;               // the download of this name cannot connect

    void SetUp() override {
        QDir(root.path()).mkpath("launcher");
        QDir(root.path()).mkpath("game");
        report = FakeReport();
        downloads.sizeQueryAnswer = [this](const QString& name) -> qint32 {
            const auto it = shard.find(name);
            return it == shard.end() ? -1 : static_cast<qint32>(it->second.size());
        };
        downloads.downloadAnswer = [this](const QString& name, const QString& local) {
            if (name == unreachableAt)
                return false;
            fetched << name;
            writeBytes(local, shard.at(name));
            return true;
        };
        fetch = std::make_unique<Fetch>(downloads, nullptr, LauncherFolder(starterDir()));
        context = std::make_unique<StageContext>(
            StageContext{LauncherFolder(starterDir()), *fetch, report, [] {}});
        newRun();
        writeBytes(launcher("Optionen.dat"), "konto\r\n");
        writeBytes(launcher("UOPfad.dat"), gameFolder().toUtf8() + "\r\n");
        writeBytes(launcher("RUZivoduvServer.txt"), "1.2|client.exe|client1024.exe|\r\n");
        writeBytes(game("art.mul"), "A");
    }
    // A new run of the cycle on the same folders.
    void newRun() {
        cycle = std::make_unique<PatchCycle>(
            *context, GameFolder(gameFolder()),
            ServerVersion{true, "1.2", "client.exe", "client1024.exe"});
    }
    QString starterDir() const { return root.filePath("launcher") + "/"; }
    QString gameFolder() const { return root.filePath("game") + "/"; }
    QString launcher(const QString& name) const { return starterDir() + name; }
    QString game(const QString& name) const { return gameFolder() + name; }

    // A shard whose CRC list is `list`; every version's CRC file names art.mul with the
    // version's name as content.
    void serve(const QByteArray& list) {
        shard["CRC32liste.txt"] = list;
        for (const char* v : {"A", "B", "C"})
            shard[QString(v).toLower() + ".crc"] = crcEntry("art.mul", v);
    }
    // What a patch tool run leaves for the follow-up step: the lists the first step fetched
    // beside the launcher.
    void afterPatcherRun() {
        writeBytes(launcher("CRC32liste.txt"), shard.at("CRC32liste.txt"));
        for (const auto& [name, bytes] : shard)
            if (name.endsWith(".crc"))
                writeBytes(launcher(name), bytes);
    }
    // Only the launcher's own files are left; a finish adds its record of what was checked.
    bool cleanedUp() const {
        const QStringList files = filesIn(starterDir());
        return files == QStringList{"Optionen.dat", "UOPfad.dat"} ||
               files == QStringList{"Optionen.dat", "RUZivoduvGeprueft.dat", "UOPfad.dat"};
    }
};

} // namespace

TEST(LocalVersionRecord, RecordedVersionAndTheTwoClientPrograms) {
    EXPECT_EQ(localVersionLine("C|c.crc|1||C| 1.2 |", "client.exe", "client1024.exe"),
              "1.2|client.exe|client1024.exe|");
    EXPECT_EQ(localVersionLine("C|c.crc|1||C|1.2|", "", ""), "1.2|||");
    EXPECT_EQ(localVersionLine("C|c.crc|1||C|", "a", "b"), "|a|b|"); // no field 6
}

TEST(VersionLine, FirstLineWithThatExactNameCommentsIncluded) {
    const QStringList list{"# B|kommentar|", " B |b.crc|0|", "b|x|", "B|zweite|"};
    EXPECT_EQ(findVersionLine(list, "B"), QString(" B |b.crc|0|"));
    EXPECT_EQ(findVersionLine(list, "# B"), QString("# B|kommentar|"));
    EXPECT_EQ(findVersionLine(list, "Z"), std::nullopt);
}

TEST_F(PatchCycleTest, ServerUnreachableForADownloadStopsWithRowsMessage) {
    struct Case {
        const char* name; // the download that cannot connect
        QString log;
        bool cleanUp;
    } cases[] = {
        {"CRC32liste.txt", "Serverbindung fehlgeschlagen (Timer5)", false},
        {"b.crc", "Serververbindung fehlgeschlagen (Timer6)", true},
        {"patchA", "Serververbindung fehlgeschlagen (Timer6)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|1||B|1.1|\r\n");
        shard["patchA"] = patchArchive("patchA", "");
        unreachableAt = c.name;
        const CycleStep step = cycle->firstStep();
        EXPECT_EQ(step.kind, CycleStep::Kind::Failed);
        EXPECT_TRUE(report.alarm);
        EXPECT_EQ(report.status,
                  "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.");
        EXPECT_EQ(step.failure.message, report.status);
        EXPECT_EQ(report.logLines, QStringList{c.log});
        EXPECT_EQ(cleanedUp(), c.cleanUp);
    }
}

TEST_F(PatchCycleTest, CrcFileMissingAfterItsDownload) {
    serve("A|a.crc|0|patchA|B|1.0|\r\n");
    downloads.downloadAnswer = [this](const QString& name, const QString& local) {
        if (name != "a.crc") // written nowhere: the disk refused it
            writeBytes(local, shard.at(name));
        return true;
    };
    EXPECT_EQ(cycle->firstStep().kind, CycleStep::Kind::Failed);
    EXPECT_TRUE(report.alarm);
    EXPECT_EQ(report.status,
              "*** Fehler in den CRC32-Dateien ***\r\nDie geladenen CRC32-Codes sind nicht "
              "vorhanden. Aus irgendeinem Grunde konnten diese nicht auf deiner Festplatte "
              "gespeichert werden. Versuche es bitte erneut, indem du RU-Zivoduv als Administrator "
              "ausführst.");
    EXPECT_EQ(report.logLines, QStringList{"Fehler beim Speichern der CRC32liste lokal (Timer6)"});
    EXPECT_TRUE(cleanedUp());
}

// A size query that fails in a way the download service does not answer for escapes the step:
// the update's guard reports it.
TEST_F(PatchCycleTest, ASizeQueryThatThrowsEscapesTheStep) {
    serve("A|a.crc|1||A|1.0|\r\n");
    downloads.sizeQueryAnswer = [this](const QString& name) -> qint32 {
        if (name == "CRC32liste.txt")
            throw std::runtime_error("socket closed");
        return static_cast<qint32>(shard.at(name).size());
    };
    EXPECT_THROW(cycle->firstStep(), std::runtime_error);
    EXPECT_TRUE(report.logLines.isEmpty());
    EXPECT_FALSE(report.alarm);
}

TEST_F(PatchCycleTest, FlagTwoShowsReadyFetchesThePatchAndFinishesWhenReachedAgain) {
    // Version A is playable but still has a patch; the patch leads to A again.
    serve("A|a.crc|2|patchA|A|1.0|\r\n");
    shard["patchA"] = patchArchive("patchA", "");
    const CycleStep first = cycle->firstStep();
    EXPECT_TRUE(report.statusTexts.contains(Ready));
    EXPECT_EQ(fetched, (QStringList{"CRC32liste.txt", "a.crc", "patchA"}));
    EXPECT_EQ(first.kind, CycleStep::Kind::RunTool);
    EXPECT_EQ(first.record, "A|a.crc|2|patchA|A|1.0|");
    EXPECT_TRUE(QFile::exists(launcher("DIDidorid.exe")));
    EXPECT_TRUE(QFile::exists(launcher("patchA.pat")));

    const CycleStep next = cycle->nextStep(first.record);
    EXPECT_EQ(next.kind, CycleStep::Kind::Finished);
    EXPECT_EQ(report.status, Ready);
    EXPECT_EQ(report.heading, "Installationspfad: " + gameFolder());
    EXPECT_EQ(readBytes(game("RUZivoduvLokal.txt")), "1.0|client.exe|client1024.exe|\r\n");
    EXPECT_TRUE(cleanedUp());
    EXPECT_FALSE(report.alarm);
}

TEST_F(PatchCycleTest, FollowUpStageFetchesTheNextPatchWithItsOwnText) {
    serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0|patchB|C|1.1|\r\nC|c.crc|1||C|1.2|\r\n");
    shard["patchB"] = patchArchive("patchB", "");
    afterPatcherRun();
    const CycleStep step = cycle->nextStep("A|a.crc|0|patchA|B|1.0|");
    EXPECT_EQ(step.record, "B|b.crc|0|patchB|C|1.1|");
    EXPECT_EQ(report.status, "Diese Version ist immer noch nicht spielbereit und muss weiter "
                             "gepatched werden. Es werden Dateien heruntergeladen...Bitte warten.");
    EXPECT_EQ(fetched, QStringList{"patchB"});
    EXPECT_EQ(step.kind, CycleStep::Kind::RunTool);
    // The archive was renamed with its ending, unpacked and kept until the finish.
    EXPECT_TRUE(QFile::exists(launcher("patchB.zip")));
    EXPECT_FALSE(QFile::exists(launcher("patchB")));
    EXPECT_TRUE(QFile::exists(launcher("patchB.pat")));
    EXPECT_TRUE(QFileInfo(launcher("DIDidorid.exe")).isExecutable());
}

TEST_F(PatchCycleTest, ArchiveLeftByAnInterruptedRunIsReplacedByTheFreshOne) {
    serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0|patchB|C|1.1|\r\nC|c.crc|1||C|1.2|\r\n");
    shard["patchB"] = patchArchive("patchB", "");
    writeBytes(launcher("patchB.zip"), "the remains of an interrupted download");
    afterPatcherRun();
    EXPECT_EQ(cycle->nextStep("A|a.crc|0|patchA|B|1.0|").kind, CycleStep::Kind::RunTool);
    EXPECT_TRUE(QFile::exists(launcher("patchB.pat")));
    EXPECT_TRUE(report.logLines.isEmpty());
}

TEST_F(PatchCycleTest, OnlyTheToolAndPatchFileOfTheStepsOwnArchiveRemain) {
    const QString noTool = "DIDidorid.exe nicht in Zip Datei enthalten (Timer6)";
    const QString unpackFailed = "Extrahieren der Datei patchB fehlgeschlagen (Timer6)";
    struct Case {
        const char* name;
        QByteArray archive;
        QStringList logs; // the stage failures that fit; empty: the step goes on to the tool
    } cases[] = {
        {"a captive portal's page",
         "<html><body>Bitte melden Sie sich am Hotspot an.</body></html>\n",
         {noTool, unpackFailed}},
        // The size query already stops it.
        {"an empty answer", "", {"Download der Patchdatei patchB fehlgeschlagen (Timer6)"}},
        {"an archive without the tool", ruz::test::makeZip({{"patchB.pat", "neu"}}), {noTool}},
        {"an archive without the patch file",
         ruz::test::makeZip({{"DIDidorid.exe", "#!/bin/sh\n", true}}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fetched.clear();
        SetUp(); // a new run for every case
        serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0|patchB|C|1.1|\r\nC|c.crc|1||C|1.2|\r\n");
        shard["patchB"] = c.archive;
        // What an earlier step (or a killed run) left: its tool and a patch file of this name.
        writeBytes(launcher("DIDidorid.exe"), "#!/bin/sh\necho alter Patcher\n");
        writeBytes(launcher("patchB.pat"), "alt");
        afterPatcherRun();
        const CycleStep step = cycle->nextStep("A|a.crc|0|patchA|B|1.0|");
        if (c.logs.isEmpty()) {
            EXPECT_EQ(step.kind, CycleStep::Kind::RunTool);
            EXPECT_EQ(readBytes(launcher("DIDidorid.exe")), "#!/bin/sh\n");
            EXPECT_FALSE(QFile::exists(launcher("patchB.pat")));
            continue;
        }
        EXPECT_EQ(step.kind, CycleStep::Kind::Failed);
        ASSERT_FALSE(report.logLines.isEmpty());
        EXPECT_TRUE(c.logs.contains(report.logLines.last()))
            << report.logLines.last().toStdString();
        // A failed unpack first says why; every other failure is its stage's line alone.
        if (report.logLines.last() == unpackFailed) {
            ASSERT_EQ(report.logLines.size(), 2);
            EXPECT_TRUE(
                report.logLines.first().startsWith("Die Datei patchB wurde nicht entpackt: "));
        } else {
            EXPECT_EQ(report.logLines.size(), 1);
        }
        EXPECT_TRUE(report.alarm);
        EXPECT_TRUE(cleanedUp());
    }
}

// Beside the launcher the next start would read a qt.conf (its plugin path), a library named
// like one it loads, or a plugin folder (platforms/, imageformats/): an archive that would leave
// anything there but the tool and the step's .pat file, at any depth, is refused before anything
// is written, and the log book says which entry it was.
TEST_F(PatchCycleTest, AnArchiveLeavesNothingBesideTheLauncher) {
    const struct {
        const char* entry;
        const char* topLevel; // what the log line names and the launcher folder must not hold
    } strays[] = {
        {"qt.conf", "qt.conf"},
        {"libQt6Core.so.6", "libQt6Core.so.6"},
        {"notiz.dat", "notiz.dat"},
        {"platforms/libqxcb.so", "platforms"},
        {"imageformats/libqjpeg.so", "imageformats"},
        {"daten/karte/x.mul", "daten"},
    };
    for (const auto& stray : strays) {
        SCOPED_TRACE(stray.entry);
        SetUp();
        serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|1||B|1.1|\r\n");
        shard["patchA"] = makeZip({{"DIDidorid.exe", applyingTool(), true},
                                   {"patchA.pat", ""},
                                   {stray.entry, "[Paths]\nPlugins=/tmp/fremd\n"}});
        EXPECT_EQ(cycle->firstStep().kind, CycleStep::Kind::Failed);
        EXPECT_EQ(report.status, "Fehler beim extrahieren der Datei patchA.zip...Abbruch. Bitte "
                                 "Staff benachrichtigen!");
        ASSERT_EQ(report.logLines.size(), 2);
        EXPECT_TRUE(report.logLines[0].startsWith("Die Datei patchA.zip wurde nicht entpackt: "));
        EXPECT_TRUE(report.logLines[0].contains(QString::fromUtf8(stray.topLevel)))
            << report.logLines[0].toStdString();
        EXPECT_EQ(report.logLines[1], "Extrahieren der Datei patchA.zip fehlgeschlagen (Timer6)");
        EXPECT_FALSE(QFileInfo::exists(launcher(stray.topLevel)));
        EXPECT_FALSE(QFileInfo::exists(launcher("DIDidorid.exe")));
        EXPECT_TRUE(cleanedUp());
    }
}

TEST_F(PatchCycleTest, AnArchiveWithFoldersIsRefusedWholeTheLaunchersOwnFoldersStay) {
    serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0|patchB|C|1.1|\r\nC|c.crc|1||C|1.2|\r\n");
    shard["patchB"] = ruz::test::makeZip({{"DIDidorid.exe", "#!/bin/sh\n", true},
                                          {"patchB.pat", ""},
                                          {"daten/karte/x.mul", "x"},
                                          {"Eigenes/y.txt", "y"}});
    // A folder of the launcher's own, there before the archive came.
    writeBytes(launcher("Eigenes/behalten.dat"), "bleibt");
    afterPatcherRun();
    EXPECT_EQ(cycle->nextStep("A|a.crc|0|patchA|B|1.0|").kind, CycleStep::Kind::Failed);
    EXPECT_EQ(report.status,
              "Fehler beim extrahieren der Datei patchB...Abbruch. Bitte Staff benachrichtigen!");
    EXPECT_FALSE(QFileInfo::exists(launcher("daten")));
    EXPECT_FALSE(QFileInfo::exists(launcher("Eigenes/y.txt")));
    EXPECT_FALSE(QFileInfo::exists(launcher("DIDidorid.exe")));
    EXPECT_EQ(readBytes(launcher("Eigenes/behalten.dat")), "bleibt");
    EXPECT_TRUE(cleanedUp());
}

TEST_F(PatchCycleTest, VersionsLeadingInACircleStopTheCycle) {
    serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0|patchB|A|1.1|\r\n");
    shard["patchA"] = patchArchive("patchA", "");
    shard["patchB"] = patchArchive("patchB", "");
    const CycleStep a = cycle->firstStep(); // A's patch
    ASSERT_EQ(a.kind, CycleStep::Kind::RunTool);
    const CycleStep b = cycle->nextStep(a.record); // B's patch
    ASSERT_EQ(b.kind, CycleStep::Kind::RunTool);
    EXPECT_EQ(cycle->nextStep(b.record).kind, CycleStep::Kind::Failed); // back at A
    EXPECT_EQ(fetched.count("patchA"), 1);
    EXPECT_TRUE(report.alarm);
    EXPECT_EQ(report.status,
              "*** Fehler in der Datei CRC32liste.txt ***\r\nDie Version \"A\" wurde "
              "in diesem Durchlauf bereits gepatched, die Versionsfolge der "
              "CRC32liste führt im Kreis. Bitte kontaktiere einen Staffler von TheQM "
              "zwecks Prüfung des Fehlers.");
    EXPECT_EQ(report.logLines,
              QStringList{"Versionsfolge der CRC32liste kehrt zu A zurück (Timer6)"});
    EXPECT_TRUE(cleanedUp());
}

TEST_F(PatchCycleTest, EmptyPatchNameInTheFollowUpStageIsNotFetched) {
    serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0||C|1.1|\r\n");
    afterPatcherRun();
    EXPECT_EQ(cycle->nextStep("A|a.crc|0|patchA|B|1.0|").kind, CycleStep::Kind::Failed);
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_EQ(report.logLines, QStringList{"Ungültiger Patchname  in der CRC32liste (Timer6)"});
    EXPECT_TRUE(cleanedUp());
}

TEST_F(PatchCycleTest, FinishRenamesTheGamesUpdaterButNeverReplacesAnOldCopy) {
    struct Case {
        const char* name;
        const char* exe; // null: none there
        const char* xxx;
        const char* exeAfter;
        const char* xxxAfter;
    } cases[] = {
        {"no updater", nullptr, nullptr, nullptr, nullptr},
        {"updater", "neu", nullptr, nullptr, "neu"},
        {"updater and an older copy", "neu", "alt", "neu", "alt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const char* f : {"uopatch.exe", "uopatch.xxx"})
            QFile::remove(game(f));
        if (c.exe)
            writeBytes(game("uopatch.exe"), c.exe);
        if (c.xxx)
            writeBytes(game("uopatch.xxx"), c.xxx);
        writeBytes(game("patpat.def"), "def");
        writeBytes(game("RUZivoduvLokal.txt"), "1.0|alt.exe|alt1024.exe|\r\nzweite Zeile\r\n");
        serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|1||B|1.1|\r\n");
        afterPatcherRun();
        writeBytes(game("art.mul"), "B"); // what the step's tool made of it
        EXPECT_EQ(cycle->nextStep("A|a.crc|0|patchA|B|1.0|").kind, CycleStep::Kind::Finished);

        auto content = [this](const char* f) {
            return QFile::exists(game(f)) ? readBytes(game(f)) : QByteArray();
        };
        EXPECT_EQ(content("uopatch.exe"), QByteArray(c.exeAfter));
        EXPECT_EQ(content("uopatch.xxx"), QByteArray(c.xxxAfter));
        EXPECT_FALSE(QFile::exists(game("patpat.def")));
        EXPECT_EQ(readBytes(game("RUZivoduvLokal.txt")), "1.1|client.exe|client1024.exe|\r\n");
        EXPECT_TRUE(cleanedUp());
        EXPECT_TRUE(report.logLines.isEmpty());
    }
}

TEST_F(PatchCycleTest, UnwritableLocalVersionRecordEscapesTheFinish) {
    serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|1||B|1.1|\r\n");
    afterPatcherRun();
    writeBytes(game("art.mul"), "B");
    // A folder where the record would be: it cannot be replaced by a file.
    QDir(root.path()).mkpath("game/RUZivoduvLokal.txt");
    EXPECT_ANY_THROW(cycle->nextStep("A|a.crc|0|patchA|B|1.0|"));
    EXPECT_TRUE(report.logLines.isEmpty());
    EXPECT_FALSE(report.alarm);
}

// A download that is no patch archive, one that would write the launcher's own files, or one
// whose data is damaged fails the unpack, and the log book first says why: a patch tool left from
// an earlier run is never handed the step, and the player's settings and game folder path stay as
// they were.
TEST_F(PatchCycleTest, ArchiveThatIsNoneOrHoldsTheLaunchersFilesFailsTheUnpack) {
    struct Case {
        const char* what;
        QByteArray archive;
        const char* reason; // what the log book's first line says
    };
    // Stored, so that a byte of the patch file's data can be changed in place.
    QByteArray damaged = makeZip({{"DIDidorid.exe", applyingTool(), true},
                                  {"patchA.pat", "patchdaten patchdaten patchdaten"}},
                                 true);
    damaged.replace("patchdaten patchdaten", "patchdaten patchdatEn");
    const Case cases[] = {
        {"portal page", "<html><head><title>Anmeldung</title></head></html>\r\n",
         "is no ZIP archive"},
        {"settings",
         makeZip({{"DIDidorid.exe", applyingTool(), true},
                  {"patchA.pat", ""},
                  {"Optionen.dat", "konto=fremd\r\n"}}),
         "\"Optionen.dat\""},
        {"game path", makeZip({{"patchA.pat", ""}, {"uopfad.DAT", "/tmp/\r\n"}}), "uopfad.DAT"},
        {"launcher", makeZip({{"DIDidorid.exe", applyingTool(), true}, {"RUZivoduv.exe", "MZ"}}),
         "RUZivoduv.exe"},
        {"log book", makeZip({{"Errorlog.dat", "nichts passiert"}}), "Errorlog.dat"},
        {"damaged data", damaged, "CRC error in \"patchA.pat\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|1||B|1.1|\r\n");
        shard["patchA"] = c.archive;
        writeBytes(launcher("DIDidorid.exe"), "left by an earlier run");
        EXPECT_EQ(cycle->firstStep().kind, CycleStep::Kind::Failed);
        EXPECT_TRUE(report.alarm);
        EXPECT_EQ(report.status, "Fehler beim extrahieren der Datei patchA.zip...Abbruch. Bitte "
                                 "Staff benachrichtigen!");
        ASSERT_EQ(report.logLines.size(), 2);
        EXPECT_TRUE(report.logLines[0].startsWith("Die Datei patchA.zip wurde nicht entpackt: "));
        EXPECT_TRUE(report.logLines[0].contains(QString::fromUtf8(c.reason)))
            << report.logLines[0].toStdString();
        EXPECT_EQ(report.logLines[1], "Extrahieren der Datei patchA.zip fehlgeschlagen (Timer6)");
        EXPECT_EQ(readBytes(launcher("Optionen.dat")), "konto\r\n");
        EXPECT_EQ(readBytes(launcher("UOPfad.dat")), gameFolder().toUtf8() + "\r\n");
        EXPECT_TRUE(cleanedUp());
    }
}
