// The patch cycle over a stand-in window: the downloads come from an in-memory shard, the files
// and the patch archives (made by zip) are real, in temporary launcher and game folders. The
// whole chain against a real server is in test_update_chain.cpp.
#include "patch/patch_cycle.h"
#include "support/fake_roles.h"
#include "test_patch_cycle_support.h"
#include "zip/vrzip.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace ruz;
using namespace ruz::patch;
using ruz::test::applyingTool;
using ruz::test::crcEntry;
using ruz::test::FakeHost;
using ruz::test::filesIn;
using ruz::test::makeZip;
using ruz::test::patchArchive;
using ruz::test::patchFile;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

const QString Ready = "Deine installierte Version ist spielbereit.";

struct PatchCycleTest : ::testing::Test {
    QTemporaryDir root;
    FakeHost host;
    zip::TVRZip zip;
    PatchCycle cycle{host.shared, host, host, host, host, zip};
    std::map<QString, QByteArray> shard; // what the server holds
    QStringList fetched;                 // names downloaded, in order
    QString unreachableAt;               // the download of this name cannot connect

    void SetUp() override {
        QDir(root.path()).mkpath("launcher");
        QDir(root.path()).mkpath("game");
        SharedState& s = host.shared;
        s.StarterDir = root.filePath("launcher") + "/";
        s.UOPath = root.filePath("game") + "/";
        s.VersionField2 = "client.exe";
        s.VersionField3 = "client1024.exe";
        zip.setOverwriteAction(zip::oaOverwriteAll);
        host.sizeQuery = [this](const QString& name) -> qint32 {
            const auto it = shard.find(name);
            return it == shard.end() ? -1 : static_cast<qint32>(it->second.size());
        };
        host.download = [this](const QString& name, const QString& local) {
            if (name == unreachableAt)
                return false;
            fetched << name;
            writeBytes(local, shard.at(name));
            return true;
        };
        writeBytes(launcher("Optionen.dat"), "konto\r\n");
        writeBytes(launcher("UOPfad.dat"), s.UOPath.toUtf8() + "\r\n");
        writeBytes(launcher("RUZivoduvServer.txt"), "1.2|client.exe|client1024.exe|\r\n");
        writeBytes(game("art.mul"), "A");
    }
    QString launcher(const QString& name) const { return host.shared.StarterDir + name; }
    QString game(const QString& name) const { return host.shared.UOPath + name; }

    // A shard whose CRC list is `list`; every version's CRC file names art.mul with the
    // version's name as content.
    void serve(const QByteArray& list) {
        shard["CRC32liste.txt"] = list;
        for (const char* v : {"A", "B", "C"})
            shard[QString(v).toLower() + ".crc"] = crcEntry("art.mul", v);
    }
    // The state a patcher run leaves for the follow-up stage: the lists the first stage fetched
    // beside the launcher.
    void afterPatcherRun(const QString& record) {
        writeBytes(launcher("CRC32liste.txt"), shard.at("CRC32liste.txt"));
        for (const auto& [name, bytes] : shard)
            if (name.endsWith(".crc"))
                writeBytes(launcher(name), bytes);
        host.shared.PatchRecord = record;
        host.shared.ProcessOk = true;
    }
    bool cleanedUp() const {
        return filesIn(host.shared.StarterDir) == QStringList{"Optionen.dat", "UOPfad.dat"};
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
        host = FakeHost();
        SetUp();
        serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|1||B|1.1|\r\n");
        shard["patchA"] = patchArchive("patchA", "");
        unreachableAt = c.name;
        cycle.Timer6Timer();
        EXPECT_TRUE(host.yellow);
        EXPECT_EQ(host.status,
                  "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.");
        EXPECT_EQ(host.logLines, QStringList{c.log});
        EXPECT_EQ(cleanedUp(), c.cleanUp);
        EXPECT_TRUE(host.settingsButtonEnabled);
        EXPECT_TRUE(host.armedTimers.empty());
    }
}

TEST_F(PatchCycleTest, CrcFileMissingAfterItsDownload) {
    serve("A|a.crc|0|patchA|B|1.0|\r\n");
    host.download = [this](const QString& name, const QString& local) {
        if (name != "a.crc") // written nowhere: the disk refused it
            writeBytes(local, shard.at(name));
        return true;
    };
    cycle.Timer6Timer();
    EXPECT_TRUE(host.yellow);
    EXPECT_EQ(host.status,
              "*** Fehler in den CRC32-Dateien ***\r\nDie geladenen CRC32-Codes sind nicht "
              "vorhanden. Aus irgendeinem Grunde konnten diese nicht auf deiner Festplatte "
              "gespeichert werden. Versuche es bitte erneut, indem du RU-Zivoduv als Administrator "
              "ausführst.");
    EXPECT_EQ(host.logLines, QStringList{"Fehler beim Speichern der CRC32liste lokal (Timer6)"});
    EXPECT_TRUE(cleanedUp());
    EXPECT_TRUE(host.settingsButtonEnabled);
    EXPECT_TRUE(host.armedTimers.empty());
}

TEST_F(PatchCycleTest, FailedListSizeQueryKeepsTheSizeOfThePreviousQuery) {
    serve("A|a.crc|1||A|1.0|\r\n");
    host.sizeQuery = [this](const QString& name) -> qint32 {
        if (name == "CRC32liste.txt")
            throw std::runtime_error("socket closed");
        return static_cast<qint32>(shard.at(name).size());
    };
    struct Case {
        qint32 previous;
        QString log; // empty: the stage goes on
    } cases[] = {
        {0, "Download der CRC32liste fehlgeschlagen (Timer6)"},
        {-1, "Verbindungsaufbau zum Server nicht möglich. Eventuell falscher Serverpfad. Proxy? "
             "(Timer6)"},
        {31, ""},
    };
    for (const Case& c : cases) {
        host.logLines.clear();
        host.shared.RemoteSize = c.previous;
        cycle.Timer6Timer();
        EXPECT_EQ(host.logLines.value(0), c.log) << c.previous;
    }
    EXPECT_EQ(host.status, Ready); // the last case reached the finish
}

TEST_F(PatchCycleTest, FlagTwoShowsReadyFetchesThePatchAndFinishesWhenReachedAgain) {
    // Version A is playable but still has a patch; the patch leads to A again.
    serve("A|a.crc|2|patchA|A|1.0|\r\n");
    shard["patchA"] = patchArchive("patchA", "");
    cycle.Timer6Timer();
    EXPECT_TRUE(host.statusTexts.contains(Ready));
    EXPECT_EQ(fetched, (QStringList{"CRC32liste.txt", "a.crc", "patchA"}));
    EXPECT_EQ(host.armedTimers, std::vector<ChainTimer>{ChainTimer::Timer3});
    EXPECT_TRUE(QFile::exists(launcher("DIDidorid.exe")));
    EXPECT_TRUE(QFile::exists(launcher("patchA.pat")));
    EXPECT_FALSE(host.startButtonEnabled);

    cycle.Timer5Timer();
    EXPECT_EQ(host.armedTimers.size(), 1u);
    EXPECT_EQ(host.status, Ready);
    EXPECT_EQ(host.installPathLine, "Installationspfad: " + host.shared.UOPath);
    EXPECT_EQ(readBytes(game("RUZivoduvLokal.txt")), "1.0|client.exe|client1024.exe|\r\n");
    EXPECT_TRUE(cleanedUp());
    EXPECT_FALSE(host.yellow);
}

TEST_F(PatchCycleTest, FollowUpStageFetchesTheNextPatchWithItsOwnText) {
    serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0|patchB|C|1.1|\r\nC|c.crc|1||C|1.2|\r\n");
    shard["patchB"] = patchArchive("patchB", "");
    afterPatcherRun("A|a.crc|0|patchA|B|1.0|");
    cycle.Timer5Timer();
    EXPECT_EQ(host.shared.PatchRecord, "B|b.crc|0|patchB|C|1.1|");
    EXPECT_EQ(host.status, "Diese Version ist immer noch nicht spielbereit und muss weiter "
                           "gepatched werden. Es werden Dateien heruntergeladen...Bitte warten.");
    EXPECT_EQ(fetched, QStringList{"patchB"});
    EXPECT_EQ(host.armedTimers, std::vector<ChainTimer>{ChainTimer::Timer3});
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
    afterPatcherRun("A|a.crc|0|patchA|B|1.0|");
    cycle.Timer5Timer();
    EXPECT_EQ(host.armedTimers, std::vector<ChainTimer>{ChainTimer::Timer3});
    EXPECT_TRUE(QFile::exists(launcher("patchB.pat")));
    EXPECT_TRUE(host.logLines.isEmpty());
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
        host = FakeHost();
        fetched.clear();
        SetUp();
        serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0|patchB|C|1.1|\r\nC|c.crc|1||C|1.2|\r\n");
        shard["patchB"] = c.archive;
        // What an earlier step (or a killed run) left: its tool and a patch file of this name.
        writeBytes(launcher("DIDidorid.exe"), "#!/bin/sh\necho alter Patcher\n");
        writeBytes(launcher("patchB.pat"), "alt");
        afterPatcherRun("A|a.crc|0|patchA|B|1.0|");
        PatchCycle fresh{host.shared, host, host, host, host, zip}; // a new run for every case
        fresh.Timer5Timer();
        if (c.logs.isEmpty()) {
            EXPECT_EQ(host.armedTimers, std::vector<ChainTimer>{ChainTimer::Timer3});
            EXPECT_EQ(readBytes(launcher("DIDidorid.exe")), "#!/bin/sh\n");
            EXPECT_FALSE(QFile::exists(launcher("patchB.pat")));
            continue;
        }
        EXPECT_TRUE(host.armedTimers.empty());
        ASSERT_FALSE(host.logLines.isEmpty());
        EXPECT_TRUE(c.logs.contains(host.logLines.last())) << host.logLines.last().toStdString();
        // A failed unpack first says why; every other failure is its stage's line alone.
        if (host.logLines.last() == unpackFailed) {
            ASSERT_EQ(host.logLines.size(), 2);
            EXPECT_TRUE(
                host.logLines.first().startsWith("Die Datei patchB wurde nicht entpackt: "));
        } else {
            EXPECT_EQ(host.logLines.size(), 1);
        }
        EXPECT_TRUE(host.yellow);
        EXPECT_TRUE(cleanedUp());
    }
}

// Beside the launcher the next start would read a qt.conf (its plugin path) or a library named
// like one it loads: an archive that would leave any file there but the tool and the step's .pat
// file is refused before anything is written, and the log book says which entry it was.
TEST_F(PatchCycleTest, AnArchiveLeavesNothingBesideTheLauncher) {
    const char* const strays[] = {"qt.conf", "libQt6Core.so.6", "notiz.dat"};
    for (const char* stray : strays) {
        SCOPED_TRACE(stray);
        host = FakeHost();
        SetUp();
        serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|1||B|1.1|\r\n");
        shard["patchA"] = makeZip({{"DIDidorid.exe", applyingTool(), true},
                                   {"patchA.pat", ""},
                                   {stray, "[Paths]\nPlugins=/tmp/fremd\n"}});
        cycle.Timer6Timer();
        EXPECT_TRUE(host.armedTimers.empty());
        EXPECT_EQ(host.status, "Fehler beim extrahieren der Datei patchA.zip...Abbruch. Bitte "
                               "Staff benachrichtigen!");
        ASSERT_EQ(host.logLines.size(), 2);
        EXPECT_TRUE(host.logLines[0].startsWith("Die Datei patchA.zip wurde nicht entpackt: "));
        EXPECT_TRUE(host.logLines[0].contains(QString::fromUtf8(stray)));
        EXPECT_EQ(host.logLines[1], "Extrahieren der Datei patchA.zip fehlgeschlagen (Timer6)");
        EXPECT_FALSE(QFileInfo::exists(launcher(stray)));
        EXPECT_TRUE(cleanedUp());
    }
}

TEST_F(PatchCycleTest, FoldersAnArchiveCreatedAreRemovedByTheCleanUpTheLaunchersOwnStay) {
    serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0|patchB|C|1.1|\r\nC|c.crc|1||C|1.2|\r\n");
    shard["patchB"] = ruz::test::makeZip({{"DIDidorid.exe", "#!/bin/sh\n", true},
                                          {"patchB.pat", ""},
                                          {"daten/karte/x.mul", "x"},
                                          {"Eigenes/y.txt", "y"}});
    // A folder of the launcher's own, there before the archive came.
    writeBytes(launcher("Eigenes/behalten.dat"), "bleibt");
    afterPatcherRun("A|a.crc|0|patchA|B|1.0|");
    cycle.Timer5Timer();
    ASSERT_EQ(host.armedTimers, std::vector<ChainTimer>{ChainTimer::Timer3});
    EXPECT_TRUE(QFile::exists(launcher("daten/karte/x.mul")));

    writeBytes(game("art.mul"), "C"); // what the steps' tools made of it
    cycle.Timer5Timer();              // C is playable: the finish cleans up
    EXPECT_EQ(host.status, Ready);
    EXPECT_TRUE(cleanedUp());
    EXPECT_FALSE(QFileInfo::exists(launcher("daten")));
    EXPECT_EQ(readBytes(launcher("Eigenes/behalten.dat")), "bleibt");
}

TEST_F(PatchCycleTest, VersionsLeadingInACircleStopTheCycle) {
    serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0|patchB|A|1.1|\r\n");
    shard["patchA"] = patchArchive("patchA", "");
    shard["patchB"] = patchArchive("patchB", "");
    cycle.Timer6Timer(); // A's patch
    cycle.Timer5Timer(); // B's patch
    ASSERT_EQ(host.armedTimers.size(), 2u);
    cycle.Timer5Timer(); // back at A
    EXPECT_EQ(host.armedTimers.size(), 2u);
    EXPECT_EQ(fetched.count("patchA"), 1);
    EXPECT_TRUE(host.yellow);
    EXPECT_EQ(host.status, "*** Fehler in der Datei CRC32liste.txt ***\r\nDie Version \"A\" wurde "
                           "in diesem Durchlauf bereits gepatched, die Versionsfolge der "
                           "CRC32liste führt im Kreis. Bitte kontaktiere einen Staffler von TheQM "
                           "zwecks Prüfung des Fehlers.");
    EXPECT_EQ(host.logLines,
              QStringList{"Versionsfolge der CRC32liste kehrt zu A zurück (Timer6)"});
    EXPECT_TRUE(cleanedUp());
    EXPECT_TRUE(host.settingsButtonEnabled);
}

TEST_F(PatchCycleTest, EmptyPatchNameInTheFollowUpStageIsNotFetched) {
    serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0||C|1.1|\r\n");
    afterPatcherRun("A|a.crc|0|patchA|B|1.0|");
    cycle.Timer5Timer();
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_EQ(host.logLines, QStringList{"Ungültiger Patchname  in der CRC32liste (Timer6)"});
    EXPECT_TRUE(host.armedTimers.empty());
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
        host = FakeHost();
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
        afterPatcherRun("A|a.crc|0|patchA|B|1.0|");
        writeBytes(game("art.mul"), "B"); // what the step's tool made of it
        cycle.Timer5Timer();

        auto content = [this](const char* f) {
            return QFile::exists(game(f)) ? readBytes(game(f)) : QByteArray();
        };
        EXPECT_EQ(content("uopatch.exe"), QByteArray(c.exeAfter));
        EXPECT_EQ(content("uopatch.xxx"), QByteArray(c.xxxAfter));
        EXPECT_FALSE(QFile::exists(game("patpat.def")));
        EXPECT_EQ(readBytes(game("RUZivoduvLokal.txt")), "1.1|client.exe|client1024.exe|\r\n");
        EXPECT_TRUE(host.marksEnabled && host.startButtonEnabled && host.settingsButtonEnabled);
        EXPECT_EQ(host.marksOn, (std::map<Mark, bool>{{Mark::Main, true},
                                                      {Mark::Build, false},
                                                      {Mark::Test, false},
                                                      {Mark::Client1024, false}}));
        EXPECT_TRUE(host.shared.SelMainServer);
        EXPECT_FALSE(host.shared.Sel1024Client);
        EXPECT_TRUE(cleanedUp());
        EXPECT_TRUE(host.logLines.isEmpty());
    }
}

TEST_F(PatchCycleTest, UnwritableLocalVersionRecordEscapesAfterTheReadyState) {
    serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|1||B|1.1|\r\n");
    afterPatcherRun("A|a.crc|0|patchA|B|1.0|");
    writeBytes(game("art.mul"), "B");
    // A folder where the record would be: it cannot be replaced by a file.
    QDir(root.path()).mkpath("game/RUZivoduvLokal.txt");
    EXPECT_ANY_THROW(cycle.Timer5Timer());
    EXPECT_TRUE(host.startButtonEnabled);
    EXPECT_TRUE(host.logLines.isEmpty());
    EXPECT_FALSE(host.yellow);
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
        host = FakeHost();
        SetUp();
        serve("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|1||B|1.1|\r\n");
        shard["patchA"] = c.archive;
        writeBytes(launcher("DIDidorid.exe"), "left by an earlier run");
        cycle.Timer6Timer();
        EXPECT_TRUE(host.yellow);
        EXPECT_EQ(host.status, "Fehler beim extrahieren der Datei patchA.zip...Abbruch. Bitte "
                               "Staff benachrichtigen!");
        ASSERT_EQ(host.logLines.size(), 2);
        EXPECT_TRUE(host.logLines[0].startsWith("Die Datei patchA.zip wurde nicht entpackt: "));
        EXPECT_TRUE(host.logLines[0].contains(QString::fromUtf8(c.reason)))
            << host.logLines[0].toStdString();
        EXPECT_EQ(host.logLines[1], "Extrahieren der Datei patchA.zip fehlgeschlagen (Timer6)");
        EXPECT_TRUE(host.armedTimers.empty());
        EXPECT_EQ(readBytes(launcher("Optionen.dat")), "konto\r\n");
        EXPECT_EQ(readBytes(launcher("UOPfad.dat")), host.shared.UOPath.toUtf8() + "\r\n");
        EXPECT_TRUE(cleanedUp());
    }
}
