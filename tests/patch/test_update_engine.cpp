// The update engine alone, by its events and its outcome: patch::UpdateEngine with its real HTTP
// client, archive component and console runner, a real HTTP server on loopback serving the shard's
// version file, CRC list, version CRC files and patch archives (real ZIP files holding a fake
// patch tool, a shell script named DIDidorid.exe), and the tool running as a real child process on
// temporary launcher and game folders. The update runs at a test's pace.
#include "patch/update_engine.h"

#include "core/download/download_service.h"
#include "core/release_check.h"
#include "core/release_list.h"
#include "core/signing.h"
#include "platform/http_client.h"

#include "platform/error.h"
#include "platform/textfile.h"
#include "support/http_test_server.h"
#include "support/loopback.h"
#include "test_patch_cycle_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ruz;
using patch::ToolOnCancel;
using patch::UpdateEngine;
using patch::UpdateOutcome;
using namespace ruz::test::chain_shard;
using namespace ruz::test::status_texts;
using ruz::test::crcEntry;
using ruz::test::filesIn;
using ruz::test::HttpTestServer;
using ruz::test::makeZip;
using ruz::test::patchArchive;
using ruz::test::patchFile;
using ruz::test::readBytes;
using ruz::test::requested;
using ruz::test::serveChainShard;
using ruz::test::serveSignedRelease;
using ruz::test::ShardOverrides;
using ruz::test::waitUntil;
using ruz::test::writeBytes;

namespace {

const QString NotReady = "Diese Version ist noch nicht spielbereit und muss noch gepatched werden. "
                         "Es werden Dateien heruntergeladen...Bitte warten.";
const QString StillNotReady = "Diese Version ist immer noch nicht spielbereit und muss weiter "
                              "gepatched werden. Es werden Dateien heruntergeladen...Bitte warten.";
const QString Fatal =
    "Schwerwiegender Fehler...Bitte kontrolliere deinen Virenscanner oder deine Software Firewall "
    "und prüfe, ob RUZivoduv.exe und DIDidorid.exe die Berechtigung zum schreiben haben. Wenn dies "
    "der Fall ist und es dennoch nicht funktioniert, kontaktiere den Staff.";
const QString ConnectionFailed =
    "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.";
const QString NoConnection =
    "Serververbindung nicht möglich. Eventuell falscher Serverpfad. Proxy?";
const QString NoConnectionLog =
    "Verbindungsaufbau zum Server nicht möglich. Eventuell falscher Serverpfad. Proxy? (Timer6)";

// A stored archive whose member data is damaged: its CRC-32 no longer matches.
QByteArray damagedArchive(const QString& name) {
    const QByteArray pat = "art.mul=damaged\n";
    QByteArray zip =
        makeZip({{"DIDidorid.exe", ruz::test::applyingTool(), true}, {name + ".pat", pat}}, true);
    const qsizetype at = zip.indexOf(pat);
    EXPECT_GE(at, 0);
    zip[at] = 'X';
    return zip;
}

// The launcher's own files, which every clean-up leaves; after a failure, the log book beside
// them.
const QStringList OwnFiles{"Optionen.dat", "UOPfad.dat"};
const QStringList OwnFilesAndLog{"Errorlog.dat", "Optionen.dat", "UOPfad.dat"};
// After a finished update: with the record of what was checked.
const QStringList OwnFilesAndRecord{"Optionen.dat", "RUZivoduvGeprueft.dat", "UOPfad.dat"};
const QStringList OwnFilesLogAndRecord{"Errorlog.dat", "Optionen.dat", "RUZivoduvGeprueft.dat",
                                       "UOPfad.dat"};

// What the engine told, as its events came.
struct Events {
    QString status;          // the status area's text, as a window shows it
    QStringList statusTexts; // every status text and tool output, in order
    bool alarm = false;
    QString heading;
    QStringList toolLines;
    std::vector<int> progress;
    QStringList logLines;
    std::vector<UpdateOutcome> outcomes;

    void listen(UpdateEngine& engine) {
        QObject::connect(&engine, &UpdateEngine::statusShown, &engine,
                         [this](const QString& text, bool isAlarm) {
                             alarm = alarm || isAlarm;
                             status = text;
                             statusTexts.append(text);
                         });
        QObject::connect(&engine, &UpdateEngine::headingShown, &engine,
                         [this](const QString& text) { heading = text; });
        QObject::connect(&engine, &UpdateEngine::toolOutput, &engine,
                         [this](const QStringList& lines) {
                             toolLines = lines;
                             status.clear();
                             for (const QString& line : lines)
                                 status += line + "\r\n";
                             statusTexts.append(status);
                         });
        QObject::connect(&engine, &UpdateEngine::progressed, &engine, [this](const Progress& p) {
            if (p.percent != Progress::BarUnchanged)
                progress.push_back(p.percent);
        });
        QObject::connect(&engine, &UpdateEngine::logged, &engine,
                         [this](const QString& entry) { logLines.append(entry); });
        QObject::connect(&engine, &UpdateEngine::finished, &engine,
                         [this](const UpdateOutcome& outcome) { outcomes.push_back(outcome); });
    }
};

struct UpdateEngineTest : ::testing::Test {
    std::unique_ptr<HttpTestServer> server = std::make_unique<HttpTestServer>();
    // One run of the launcher: its folders, its engine and what the engine told.
    std::unique_ptr<QTemporaryDir> launcherDir, gameDir;
    std::unique_ptr<UpdateEngine> engine;
    Events events;
    QStringList errors; // the unexpected errors the outcome told
    QString downloadBase;
    patch::VersionCheck::AskInstallPath askInstallPath;
    QByteArray publicKeyLine; // the shard's key beside the launcher when set: a signed shard

    void SetUp() override { unsetenv("http_proxy"); }
    void TearDown() override { engine.reset(); }

    QString starterDir() const { return launcherDir->path() + u'/'; }
    QString gameFolder() const { return gameDir->path() + u'/'; }
    QString launcherFile(const QString& name) const { return starterDir() + name; }
    QString gameFile(const QString& name) const { return gameFolder() + name; }

    // A launcher folder with its settings and a game folder at version A, remembered in
    // UOPfad.dat, with the game's own updater files.
    void prepare() {
        engine.reset();
        errors.clear();
        events = Events();
        downloadBase = server->baseUrl();
        launcherDir = std::make_unique<QTemporaryDir>();
        gameDir = std::make_unique<QTemporaryDir>();
        installVersionA(starterDir(), gameFolder());
        writeBytes(gameFile("uopatch.exe"), "updater");
        writeBytes(gameFile("patpat.def"), "def");
        if (!publicKeyLine.isEmpty())
            writeBytes(launcherFile(LauncherFolder::PublicKeyFile), publicKeyLine + "\r\n");
    }
    // The engine on the prepared folders, at a test's pace: no waiting between the steps, no
    // pause after a fatal error, pauses of a few milliseconds between broken attempts.
    UpdateEngine& makeEngine() {
        engine = std::make_unique<UpdateEngine>(
            UpdateEngine::Setup{LauncherFolder(starterDir()),
                                downloadBase,
                                askInstallPath,
                                {std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                 std::chrono::milliseconds(0)}});
        engine->setRetryPauses({std::chrono::milliseconds(5), std::chrono::milliseconds(10),
                                std::chrono::milliseconds(20)});
        events.listen(*engine);
        QObject::connect(engine.get(), &UpdateEngine::finished, engine.get(),
                         [this](const UpdateOutcome& outcome) {
                             if (outcome.unexpected)
                                 errors.append(outcome.message);
                         });
        return *engine;
    }
    // Runs a whole update on the prepared folders; its outcome.
    UpdateOutcome run() {
        if (!engine)
            makeEngine();
        engine->start();
        EXPECT_TRUE(waitUntil([this] { return engine->outcome().has_value(); }, 60000))
            << events.status.toStdString();
        EXPECT_EQ(events.outcomes.size(), 1u);
        return engine->outcome().value_or(UpdateOutcome());
    }
    void expectReadyState(const UpdateOutcome& outcome,
                          const QStringList& files = OwnFilesAndRecord) {
        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Ready);
        EXPECT_EQ(outcome.game.path(), gameFolder());
        EXPECT_FALSE(outcome.client1024);
        EXPECT_EQ(events.status, Ready);
        EXPECT_FALSE(events.alarm);
        EXPECT_FALSE(engine->running());
        EXPECT_EQ(filesIn(starterDir()), files);
        EXPECT_FALSE(QFile::exists(gameFile("uopatch.exe")));
        EXPECT_EQ(readBytes(gameFile("uopatch.xxx")), "updater");
        EXPECT_FALSE(QFile::exists(gameFile("patpat.def")));
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    }
    void expectFailed(const UpdateOutcome& outcome, const QString& message, bool settings) {
        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Failed);
        EXPECT_EQ(outcome.message, message);
        EXPECT_EQ(outcome.settingsOffered, settings);
        EXPECT_TRUE(events.alarm);
        EXPECT_EQ(events.status, message);
    }
    // The log book as written, without the time stamps.
    QStringList logBook() const {
        if (!QFile::exists(launcherFile("Errorlog.dat")))
            return {};
        QStringList lines = platform::loadLines(launcherFile("Errorlog.dat"));
        for (QString& line : lines)
            line = line.mid(21);
        return lines;
    }
};

} // namespace

TEST_F(UpdateEngineTest, OutdatedGameIsPatchedStepByStepToTheCurrentVersion) {
    serveChainShard(*server);
    prepare();
    const UpdateOutcome outcome = run();

    expectReadyState(outcome);
    EXPECT_EQ(outcome.version, "1.2");
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), "1.2|client.exe|client1024.exe|\r\n");
    EXPECT_EQ(readBytes(gameFile("art.mul")), ArtC);
    EXPECT_EQ(readBytes(gameFile("patchlog.txt")), "patchA.pat\npatchB.pat\n");
    EXPECT_EQ(events.heading, "Installationspfad: " + gameFolder());
    EXPECT_TRUE(events.logLines.isEmpty());
    EXPECT_EQ(events.progress.back(), 100);
    EXPECT_TRUE(requested(*server, "/patchA"));
    EXPECT_TRUE(requested(*server, "/patchB"));

    // The status tells each stage: the installed version, the first patch, the tool's report,
    // the next patch, its report, the end.
    const QStringList& texts = events.statusTexts;
    const qsizetype installed = texts.indexOf("Die derzeitige UO-Version ist A");
    const qsizetype first = texts.indexOf(NotReady, installed);
    const qsizetype reportA = texts.indexOf("Patch patchA.pat angewendet\r\n", first);
    const qsizetype between = texts.indexOf(StillNotReady, reportA);
    const qsizetype reportB = texts.indexOf("Patch patchB.pat angewendet\r\n", between);
    const qsizetype ready = texts.indexOf(Ready, reportB);
    for (qsizetype at : {installed, first, reportA, between, reportB, ready})
        EXPECT_GE(at, 0) << texts.join("\n|").toStdString();
}

TEST_F(UpdateEngineTest, PlayableVersionFinishesWithoutAPatch) {
    serveChainShard(*server, {{"/CRC32liste.txt", QByteArray("A|a.crc|1|patchA|B|1.0|\r\n"
                                                             "B|b.crc|0|patchB|C|1.1|\r\n")},
                              {"/RUZivoduvServer.txt", QByteArray("1.0|client.exe||\r\n")}});
    prepare();
    writeBytes(gameFile("RUZivoduvLokal.txt"), "0.9|alt.exe|alt1024.exe|\r\nnoch eine Zeile\r\n");
    const UpdateOutcome outcome = run();

    expectReadyState(outcome);
    EXPECT_EQ(outcome.version, "1.0");
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), "1.0|client.exe||\r\n");
    EXPECT_FALSE(requested(*server, "/patchA"));
    EXPECT_TRUE(events.statusTexts.contains("Die derzeitige UO-Version ist A"));
}

TEST_F(UpdateEngineTest, EmptyPatchNameNeedsTheToolAlreadyBesideTheLauncher) {
    const QByteArray list = "A|a.crc|0||B|1.0|\r\nB|b.crc|1||B|1.1|\r\n";
    for (bool toolPresent : {false, true}) {
        SCOPED_TRACE(toolPresent ? "tool present" : "no tool");
        serveChainShard(*server, {{"/CRC32liste.txt", list}});
        prepare();
        // The earlier run's leftovers go before the version check: the tool must come after it.
        makeEngine();
        QObject::connect(
            engine.get(), &UpdateEngine::statusShown, engine.get(), [&](const QString& text) {
                if (toolPresent && text == "Versionsdatei geladen. Prüfe auf "
                                           "Änderungen...") {
                    // A tool that makes version B of the game file, as B's CRC file lists it.
                    writeBytes(launcherFile("DIDidorid.exe"),
                               "#!/bin/sh\nprintf '%s' '" + ArtB +
                                   "' > \"$2art.mul\"\necho 'Patch .pat angewendet'\n");
                    QFile::setPermissions(launcherFile("DIDidorid.exe"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                }
            });
        server->clearRequests();
        const UpdateOutcome outcome = run();
        // Only the version file, the list and its CRC files were asked for, and whether the
        // shard has mirrors.
        for (const auto& r : server->requests())
            EXPECT_TRUE(r.path == "/RUZivoduvServer.txt" || r.path == "/CRC32liste.txt" ||
                        r.path == "/a.crc" || r.path == "/b.crc" ||
                        (r.path == "/RUZivoduvSpiegel.txt" && r.method == "HEAD"))
                << r.path;
        if (toolPresent) {
            // The tool ran on the step, which reached B.
            EXPECT_EQ(events.toolLines, QStringList{"Patch .pat angewendet"});
            expectReadyState(outcome);
        } else {
            expectFailed(outcome,
                         "Der DIDidorid ist in der Patchdatei nicht enthalten...Abbruch. Bitte "
                         "informiere den Staff darüber. Eine weitere Installation ist derzeit "
                         "nicht möglich.",
                         true);
            EXPECT_EQ(events.logLines,
                      QStringList{"DIDidorid.exe nicht in Zip Datei enthalten (Timer6)"});
            EXPECT_EQ(filesIn(starterDir()), OwnFilesAndLog);
        }
    }
}

TEST_F(UpdateEngineTest, StageFailuresEndTheUpdateWithMessageLogLineAndCleanUp) {
    const QString crcListNote = "*** Fehler in der Datei CRC32liste.txt ***\r\n";
    struct Case {
        const char* name;
        ShardOverrides server;
        bool followUp; // the failure comes in the follow-up step, after a patch
        QString message;
        QString log;
        bool cleanUp;
        std::function<void(UpdateEngineTest&)> prepare = nullptr;
    };
    const Case cases[] = {
        {"empty CRC list",
         {{"/CRC32liste.txt", QByteArray()}},
         false,
         "Fehler beim Laden der CRC32liste...Abbruch. Bitte RU-Zivoduv neu starten. Kontrolliere "
         "bitte, ob deine Firewall den Port 80 freigegeben hat, da sonst wichtige Prüfdateien "
         "nicht heruntergeladen werden können. Solltest du an einem Proxyserver angebunden sein, "
         "so prüfe bitte unter Optionen die Proxyeinstellungen.",
         "Download der CRC32liste fehlgeschlagen (Timer6)",
         false},
        {"no CRC list",
         {{"/CRC32liste.txt", std::nullopt}},
         false,
         NoConnection,
         NoConnectionLog,
         false},
        {"empty CRC file",
         {{"/b.crc", QByteArray()}},
         false,
         "Fehler beim Laden der CRC32liste...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Download der CRC32liste fehlgeschlagen (Timer6)",
         true},
        {"no CRC file", {{"/c.crc", std::nullopt}}, false, NoConnection, NoConnectionLog, true},
        {"no version matches",
         {},
         false,
         "*** Fehler in der Version ***\r\nDeine installierte UO-Version entspricht nicht einer "
         "für TheQM benötigten Grundinstallation damit TheQM ordnungsgemäß gestartet werden kann. "
         "Bitte deinstalliere zunächst deine jetzige Ultima Online Installation und installiere "
         "diese dann erneut von CD. Starte anschließend den RU-Zivoduv noch einmal.",
         "Version nicht in benötigter Grundversion vorhanden (Timer6)",
         true,
         [](UpdateEngineTest& t) { writeBytes(t.gameFile("art.mul"), "unbekannt"); }},
        {"empty patch archive",
         {{"/patchA", QByteArray()}},
         false,
         "Fehler beim Laden der Patchdatei patchA...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Download der Patchdatei patchA fehlgeschlagen (Timer6)",
         true},
        {"no patch archive",
         {{"/patchA", std::nullopt}},
         false,
         NoConnection,
         NoConnectionLog,
         true},
        {"patch name with .zip",
         {{"/CRC32liste.txt", QByteArray("A|a.crc|0|patchA.zip|B|1.0|\r\n")},
          {"/patchA.zip", patchArchive("patchA.zip", "")}},
         false,
         "Fehler: Die Datei patchA.zip.zip wurde nicht geladen...Abbruch. Bitte RU-Zivoduv neu "
         "starten.",
         "Datei patchA.zip.zip lokal nicht vorhanden (Timer6)",
         true},
        {"patch name with .zip, follow-up stage",
         {{"/CRC32liste.txt",
           QByteArray("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0|patchB.zip|C|1.1|\r\n")},
          {"/patchB.zip", patchArchive("patchB.zip", "")}},
         true,
         "Fehler: Die Datei patchB.zip wurde nicht geladen...Abbruch. Bitte RU-Zivoduv neu "
         "starten.",
         "Datei patchB.zip lokal nicht vorhanden (Timer6)",
         true},
        {"damaged archive",
         {{"/patchA", damagedArchive("patchA")}},
         false,
         "Fehler beim extrahieren der Datei patchA.zip...Abbruch. Bitte Staff benachrichtigen!",
         "Extrahieren der Datei patchA.zip fehlgeschlagen (Timer6)",
         true},
        {"damaged archive, follow-up stage",
         {{"/patchB", damagedArchive("patchB")}},
         true,
         "Fehler beim extrahieren der Datei patchB...Abbruch. Bitte Staff benachrichtigen!",
         "Extrahieren der Datei patchB fehlgeschlagen (Timer6)",
         true},
        {"archive without the tool",
         {{"/patchA", makeZip({{"patchA.pat", patchFile({{"art.mul", ArtB}})}})}},
         false,
         "Der DIDidorid ist in der Patchdatei nicht enthalten...Abbruch. Bitte informiere den "
         "Staff darüber. Eine weitere Installation ist derzeit nicht möglich.",
         "DIDidorid.exe nicht in Zip Datei enthalten (Timer6)",
         true},
        {"CRC file name leaving the launcher folder",
         {{"/CRC32liste.txt", QByteArray("A|../a.crc|0|patchA|B|1.0|\r\n")}},
         false,
         crcListNote + "Die CRC32liste nennt eine CRC32-Datei mit dem ungültigen Namen "
                       "\"../a.crc\". Bitte kontaktiere einen Staffler von TheQM zwecks Prüfung "
                       "des Fehlers.",
         "Ungültiger Dateiname ../a.crc in der CRC32liste (Timer6)",
         true},
        {"patch name leaving the launcher folder",
         {{"/CRC32liste.txt", QByteArray("A|a.crc|0|..\\patchA|B|1.0|\r\n")}},
         false,
         crcListNote + "Die CRC32liste nennt eine Patchdatei mit dem ungültigen Namen "
                       "\"..\\patchA\". Bitte kontaktiere einen Staffler von TheQM zwecks Prüfung "
                       "des Fehlers.",
         "Ungültiger Patchname ..\\patchA in der CRC32liste (Timer6)",
         true},
        {"next version not in the list",
         {{"/CRC32liste.txt", QByteArray("A|a.crc|0|patchA|Z|1.0|\r\nB|b.crc|1||B|1.1|\r\n")}},
         true,
         crcListNote + "Die Version \"Z\", die der letzte Patch hergestellt hat, ist in der "
                       "CRC32liste nicht eingetragen. Bitte kontaktiere einen Staffler von TheQM "
                       "zwecks Prüfung des Fehlers.",
         "Nachfolgeversion Z nicht in der CRC32liste (Timer6)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset(); // its client's kept-alive connection would hold the old server
        server = std::make_unique<HttpTestServer>();
        serveChainShard(*server, c.server);
        prepare();
        if (c.prepare)
            c.prepare(*this);
        const UpdateOutcome outcome = run();
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        expectFailed(outcome, c.message, true);
        // A file the server does not have is named, with its URL and the answer, before the
        // stage's own line.
        QStringList log = events.logLines;
        for (const auto& [path, bytes] : c.server) {
            if (bytes)
                continue;
            const QString file = QString::fromStdString(path).mid(1);
            const QString answer = log.isEmpty() ? QString() : log.takeFirst();
            EXPECT_TRUE(answer.startsWith("Laden von " + file + " von " + server->baseUrl() + file +
                                          " fehlgeschlagen: "))
                << answer.toStdString();
            EXPECT_TRUE(answer.contains("404")) << answer.toStdString();
        }
        // A failed unpack's line comes after one that says why.
        if (c.log.startsWith("Extrahieren der Datei ")) {
            ASSERT_EQ(log.size(), 2);
            EXPECT_TRUE(log[0].contains(" wurde nicht entpackt: CRC error in "))
                << log[0].toStdString();
            log.removeFirst();
        }
        EXPECT_EQ(log, QStringList{c.log});
        // After a patch or before any.
        EXPECT_EQ(readBytes(gameFile("art.mul")), c.followUp  ? ArtB
                                                  : c.prepare ? "unbekannt"
                                                              : ArtA);
        EXPECT_FALSE(engine->running());
        if (c.cleanUp) {
            EXPECT_EQ(filesIn(starterDir()), OwnFilesAndLog);
        } else {
            EXPECT_TRUE(QFile::exists(launcherFile("RUZivoduvServer.txt")));
        }
        // Nothing was fetched under a name that could leave the launcher folder.
        for (const auto& r : server->requests())
            EXPECT_EQ(r.path.find(".."), std::string::npos) << r.path;
        EXPECT_FALSE(QFile::exists(launcherDir->path() + "/../a.crc"));
        EXPECT_FALSE(QFile::exists(launcherDir->path() + "/../patchA"));
        EXPECT_FALSE(QFile::exists(gameFile("RUZivoduvLokal.txt")));
    }
}

TEST_F(UpdateEngineTest, FatalErrorOfThePatchToolEndsTheUpdate) {
    const QByteArray tool = "#!/bin/sh\n"
                            "echo \"Patche $(basename \"$1\")\"\n"
                            "echo \"art.mul: Fataler Fehler beim Schreiben\"\n"
                            "exec sleep 30\n";
    serveChainShard(*server, {{"/patchA", patchArchive("patchA", "", tool)}});
    prepare();
    const UpdateOutcome outcome = run();

    expectFailed(outcome, Fatal, false);
    ASSERT_EQ(events.logLines.size(), 1);
    EXPECT_TRUE(events.logLines.first().startsWith(
        "Der DIDidorid hat einen fatalen Fehler gemeldet (DosCommand1nNewline)\r\n"
        "Patche patchA.pat\r\n"
        "art.mul: Fataler Fehler beim Schreiben"))
        << events.logLines.first().toStdString();
    EXPECT_EQ(events.heading, Patching);
    EXPECT_FALSE(engine->running());
    EXPECT_EQ(filesIn(starterDir()), OwnFilesAndLog);
    EXPECT_FALSE(QFile::exists(gameFile("RUZivoduvLokal.txt")));
    EXPECT_EQ(readBytes(gameFile("art.mul")), ArtA);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// A server down in the middle of the update: the launcher asks again (here the second and the
// third attempt fail too, counted, not timed) and the update completes.
TEST_F(UpdateEngineTest, AServerDownForAWhileMidUpdateIsWaitedFor) {
    serveChainShard(*server);
    const auto patch = std::make_shared<const ruz::test::ServedFile>(
        ruz::test::ServedFile{patchArchive("patchA", patchFile({{"art.mul", ArtB}}))});
    // The first three GETs of patchA's first piece fail with 503; the fourth attempt gets it.
    auto failuresLeft = std::make_shared<std::atomic<int>>(3);
    server->setHandler("/patchA",
                       [patch, failuresLeft](const httplib::Request& req, httplib::Response& res) {
                           if (req.method == "GET" && failuresLeft->fetch_sub(1) > 0) {
                               res.status = 503;
                               return;
                           }
                           HttpTestServer::serve(req, res, patch);
                       });
    prepare();
    const UpdateOutcome outcome = run();

    // The log book keeps the broken attempts.
    expectReadyState(outcome, OwnFilesLogAndRecord);
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), "1.2|client.exe|client1024.exe|\r\n");
    EXPECT_EQ(readBytes(gameFile("art.mul")), ArtC);
    // the broken attempts are in the log book, and the player was told which attempt followed
    const QStringList& log = events.logLines;
    EXPECT_EQ(log.size(), 3);
    for (const QString& line : log)
        EXPECT_TRUE(line.startsWith("Verbindung beim Laden von patchA unterbrochen"))
            << line.toStdString();
    for (const char* next : {"2", "3", "4"})
        EXPECT_TRUE(events.statusTexts.contains(
            QString("Die Verbindung zum Server wurde unterbrochen...neuer Versuch %1 von 4. Bitte "
                    "warten.")
                .arg(next)));
}

// Downloads that fail for good end in their stage's failure: its message, its log line after one
// line per broken attempt, and its clean-up; never in the error reporter.
TEST_F(UpdateEngineTest, ADownloadThatFailsForGoodEndsInItsStagesFailure) {
    // HEAD answers with the size; GET breaks (503) or sends without end.
    auto hostile = [](QByteArray bytes, bool endless) {
        return [bytes, endless](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "HEAD") {
                res.set_content(bytes.toStdString(), "application/octet-stream");
                return;
            }
            if (!endless) {
                res.status = 503;
                return;
            }
            res.set_chunked_content_provider("application/octet-stream",
                                             [](size_t, httplib::DataSink& sink) {
                                                 static const std::string junk(65536, 'j');
                                                 return sink.write(junk.data(), junk.size());
                                             });
        };
    };
    struct Case {
        const char* what;
        std::string path;
        bool endless;
        QString log;
        int brokenLines; // the service's: one per broken attempt, then the last answer
        bool cleanUp;
    } cases[] = {
        {"version file, server down", "/RUZivoduvServer.txt", false,
         "Verbindungsaufbau zum Server fehlgeschlagen (Timer1)", 5, false},
        {"endless version file", "/RUZivoduvServer.txt", true,
         "Verbindungsaufbau zum Server fehlgeschlagen (Timer1)", 1, false},
        {"endless CRC list", "/CRC32liste.txt", true, "Serverbindung fehlgeschlagen (Timer5)", 1,
         false},
        {"endless CRC file", "/b.crc", true, "Serververbindung fehlgeschlagen (Timer6)", 1, true},
        {"patch archive, server down", "/patchA", false, "Serververbindung fehlgeschlagen (Timer6)",
         5, true},
        {"endless patch archive", "/patchA", true, "Serververbindung fehlgeschlagen (Timer6)", 1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serveChainShard(*server);
        const QByteArray small = c.path == "/RUZivoduvServer.txt" ? VersionFile
                                 : c.path == "/CRC32liste.txt"    ? ChainList
                                 : c.path == "/b.crc"             ? crcEntry("art.mul", ArtB)
                                                                  : QByteArray(300000, 'p');
        server->setHandler(c.path, hostile(small, c.endless));
        prepare();
        const UpdateOutcome outcome = run();
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        expectFailed(outcome, ConnectionFailed, true);
        const QStringList& log = events.logLines;
        ASSERT_EQ(log.size(), c.brokenLines + 1) << log.join("\n").toStdString();
        EXPECT_EQ(log.last(), c.log);
        EXPECT_EQ(logBook(), log);
        EXPECT_FALSE(engine->running());
        if (c.cleanUp) {
            EXPECT_EQ(filesIn(starterDir()), OwnFilesAndLog);
        }
        // never more than the size query announced
        const QString local = launcherFile(QString::fromStdString(c.path.substr(1)));
        EXPECT_LE(QFileInfo(local).size(), small.size());
    }
}

// The version check's failures on the server's side: each shows its message and log line, leaves
// the settings button usable, and keeps no version file.
TEST_F(UpdateEngineTest, VersionCheckFailuresOnTheServerShowTheirMessageAndLogLine) {
    const QString versionFileFailed =
        "Fehler beim Laden der Versionsdatei...Abbruch. Bitte RU-Zivoduv neu starten.";
    const QString versionFileFailedLog = "Versionsdatei RUZivoduvServer.txt ist auf dem "
                                         "Downloadserver nicht vorhanden oder leer (Timer1)";
    std::thread serverThread;
    struct Case {
        const char* what;
        // Sets the server up; returns the download base.
        std::function<QString(UpdateEngineTest&, std::thread&)> serve;
        QString message;
        QString log;
    };
    const Case cases[] = {
        {"empty version file",
         [](UpdateEngineTest& t, std::thread&) {
             t.server->setFile("/leer/RUZivoduvServer.txt", QByteArray());
             return t.server->baseUrl() + "leer/";
         },
         versionFileFailed, versionFileFailedLog},
        {"no version file",
         [](UpdateEngineTest& t, std::thread&) { return t.server->baseUrl() + "falsch/"; },
         NoConnection,
         "Verbindungsaufbau zum Server nicht möglich. Eventuell falscher Serverpfad. Proxy? "
         "(Timer1)"},
        // An unreachable server counts as an empty version file.
        {"nothing listens",
         [](UpdateEngineTest&, std::thread&) {
             return QString("http://127.0.0.1:%1/").arg(ruz::test::freeLoopbackPort());
         },
         versionFileFailed, versionFileFailedLog},
        {"server gone between size query and download",
         [](UpdateEngineTest&, std::thread& once) {
             // A server that answers one HEAD request and then stops listening.
             const auto [listener, port] = ruz::test::listenOnLoopback(1);
             once = std::thread([listener] {
                 const int c = ::accept(listener, nullptr, nullptr);
                 ::close(listener);
                 char buf[4096];
                 (void)::recv(c, buf, sizeof buf, 0);
                 const char answer[] =
                     "HTTP/1.1 200 OK\r\nContent-Length: 17\r\nConnection: close\r\n\r\n";
                 (void)::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
                 ::close(c);
             });
             return QString("http://127.0.0.1:%1/").arg(port);
         },
         ConnectionFailed, "Verbindungsaufbau zum Server fehlgeschlagen (Timer1)"},
        {"version file missing on disk after the download",
         [](UpdateEngineTest& t, std::thread&) {
             const QString local = t.launcherFile("RUZivoduvServer.txt");
             t.server->setHandler("/weg/RUZivoduvServer.txt", [local](const httplib::Request& req,
                                                                      httplib::Response& res) {
                 if (req.method == "GET")
                     QFile::remove(local); // a virus scanner took it away
                 HttpTestServer::serve(req, res,
                                       std::make_shared<const ruz::test::ServedFile>(
                                           ruz::test::ServedFile{VersionFile}));
             });
             return t.server->baseUrl() + "weg/";
         },
         "Die geladene Versionsdatei ist nicht vorhanden...Abbruch. Aus irgendeinem Grunde "
         "konnten diese nicht auf deiner Festplatte gespeichert werden. Versuche es bitte erneut, "
         "indem du RU-Zivoduv als Administrator ausführst.",
         "Versionsdatei RUZivoduvServer.txt ist auf der lokalen Platte nicht vorhanden oder "
         "konnte nicht gespeichert werden (Timer1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepare(); // the folders first: a case may name a file in them
        downloadBase = c.serve(*this, serverThread);
        const UpdateOutcome outcome = run();
        if (serverThread.joinable())
            serverThread.join();
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        expectFailed(outcome, c.message, true);
        EXPECT_EQ(events.logLines.value(events.logLines.size() - 1), c.log);
        EXPECT_FALSE(engine->running());
        EXPECT_FALSE(QFile::exists(launcherFile("RUZivoduvServer.txt")));
    }
}

// The other outcomes: a current game folder, no game folder, and what no stage words for the
// player.
TEST_F(UpdateEngineTest, ACurrentGameFolderIsReadyAtOnceWithThe1024ClientChosen) {
    serveChainShard(*server);
    prepare();
    writeBytes(gameFile("RUZivoduvLokal.txt"), "1.2|client.exe|client1024.exe|\r\n");
    writeBytes(gameFile("art.mul"), ruz::test::chain_shard::ArtC);
    ruz::test::recordChecked(starterDir(), gameFolder(), "1.2", "C",
                             {ruz::test::crcLine("art.mul", ruz::test::chain_shard::ArtC)});
    for (const char* leftover : {"CRC32liste.txt", "v1.crc", "patch1.zip", "patch1.pat"})
        writeBytes(launcherFile(leftover), "x");
    const UpdateOutcome outcome = run();
    EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Ready);
    EXPECT_EQ(outcome.version, "1.2");
    EXPECT_TRUE(outcome.client1024);
    EXPECT_EQ(events.status, Ready);
    EXPECT_EQ(filesIn(starterDir()), OwnFilesAndRecord);
    EXPECT_FALSE(requested(*server, "/CRC32liste.txt"));
    EXPECT_EQ(readBytes(gameFile("uopatch.exe")), "updater"); // only a patch sets it aside
}

TEST_F(UpdateEngineTest, WithoutAGameFolderTheUpdateNeedsAnInstallPath) {
    serveChainShard(*server);
    prepare();
    QFile::remove(launcherFile("UOPfad.dat"));
    int asked = 0;
    askInstallPath = [&](const QString&) -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    };
    const UpdateOutcome outcome = run();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::NeedsInstallPath);
    EXPECT_EQ(outcome.message, "Kein Ultima-Online Installationspfad angegeben...Abbruch. Bitte "
                               "RU-Zivoduv neu starten.");
    EXPECT_EQ(logBook(), QStringList{"UO-Installationspfad wurde nicht eingegeben (Timer1)"});
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(UpdateEngineTest, WhatNoStageWordsFailsTheUpdateAsAnUnexpectedError) {
    serveChainShard(*server);
    prepare();
    // A folder where the version record would be written: it cannot be replaced by a file.
    QDir().mkpath(gameFile("RUZivoduvLokal.txt"));
    // The engine tells it in its outcome alone, never through the process-wide reporter.
    QStringList reported;
    const platform::ErrorReporter previous =
        platform::setErrorReporter([&](const QString& message) { reported.append(message); });
    const UpdateOutcome outcome = run();
    platform::setErrorReporter(previous);
    EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Failed);
    EXPECT_TRUE(outcome.unexpected);
    EXPECT_FALSE(outcome.settingsOffered);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(outcome.message, errors.first());
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_TRUE(reported.isEmpty()) << reported.join("\n").toStdString();
    EXPECT_FALSE(events.alarm);
}

// Cancelled at each stage: the update ends there with nothing half-written and nothing more
// fetched, and a patch tool at work finishes its step or is ended, as asked.
TEST_F(UpdateEngineTest, CancelledAtEachStageEndsThereWithNothingHalfWritten) {
    // A patch archive of several pieces, so that its download is under way for a while.
    QByteArray big(900000, 'b');
    for (int i = 0; i < big.size(); i += 7)
        big[i] = char(i * 31);
    const QByteArray bigPatch = makeZip({{"DIDidorid.exe", ruz::test::applyingTool(), true},
                                         {"patchA.pat", patchFile({{"art.mul", ArtB}})},
                                         {"ballast.bin", big}},
                                        true);
    const QByteArray slowTool = "#!/bin/sh\n"
                                "echo $$ > \"$2pid\"\n"
                                "echo \"Patche $(basename \"$1\")\"\n"
                                "exec sleep 30\n";
    const QByteArray finishingTool = "#!/bin/sh\n"
                                     "echo \"Patche $(basename \"$1\")\"\n"
                                     "while [ ! -e \"$2go\" ]; do sleep 0.05; done\n"
                                     "echo fertig > \"$2done\"\n";
    enum class At { Start, Status, Progress, Tool };
    struct Case {
        const char* what;
        At at;
        QString when; // the status text, or the file whose progress, at which to cancel
        ToolOnCancel tool;
        QByteArray patchA;
    } cases[] = {
        {"before the version check", At::Start, {}, ToolOnCancel::LetFinish, {}},
        {"while the game folder is verified",
         At::Status,
         "*** Prüfung der installierten Version ***\r\nPrüfe auf Version A....\r\nDiese Prüfung "
         "dauert etwas - Bitte warten!",
         ToolOnCancel::LetFinish,
         {}},
        {"while the patch archive arrives", At::Progress, "patchA", ToolOnCancel::LetFinish,
         bigPatch},
        {"while the patch tool runs, which finishes",
         At::Tool,
         {},
         ToolOnCancel::LetFinish,
         patchArchive("patchA", "", finishingTool)},
        {"while the patch tool runs, which is ended",
         At::Tool,
         {},
         ToolOnCancel::Stop,
         patchArchive("patchA", "", slowTool)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.reset();
        server = std::make_unique<HttpTestServer>();
        serveChainShard(*server, c.patchA.isNull() ? ShardOverrides{}
                                                   : ShardOverrides{{"/patchA", c.patchA}});
        if (c.at == At::Progress) {
            // With a validator, so that what arrived is kept for the next start.
            auto file = std::make_shared<ruz::test::ServedFile>(ruz::test::ServedFile{c.patchA});
            file->etag = "\"patchA-1\"";
            server->setHandler("/patchA",
                               [file](const httplib::Request& req, httplib::Response& res) {
                                   HttpTestServer::serve(req, res, file);
                               });
        }
        prepare();
        UpdateEngine& e = makeEngine();
        int requestsAtCancel = -1;
        auto cancelNow = [&] {
            if (requestsAtCancel >= 0)
                return;
            requestsAtCancel = int(server->requests().size());
            e.cancel(c.tool);
        };
        bool patchArrives = false;
        QObject::connect(&e, &UpdateEngine::statusShown, &e, [&](const QString& text) {
            patchArrives = text == NotReady;
            if (c.at == At::Status && text == c.when)
                cancelNow();
        });
        QObject::connect(&e, &UpdateEngine::progressed, &e, [&](const Progress& p) {
            if (c.at == At::Progress && patchArrives && p.percent > 0 && p.percent < 100)
                cancelNow();
        });
        QObject::connect(&e, &UpdateEngine::toolOutput, &e, [&] {
            if (c.at == At::Tool)
                cancelNow();
        });
        if (c.at == At::Start) {
            e.start();
            cancelNow();
        }
        const UpdateOutcome outcome = run();

        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Cancelled);
        EXPECT_FALSE(e.running());
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_EQ(int(server->requests().size()), requestsAtCancel) << "fetched after the cancel";
        EXPECT_FALSE(QFile::exists(gameFile("RUZivoduvLokal.txt")));
        EXPECT_TRUE(events.logLines.isEmpty());
        EXPECT_FALSE(events.alarm);
        if (c.at == At::Progress) {
            // What arrived is kept for the next start, never under the archive's own name.
            EXPECT_FALSE(QFile::exists(launcherFile("patchA")));
            EXPECT_FALSE(QDir(launcherFile("Teildownloads")).isEmpty());
        }
        if (c.at == At::Tool && c.tool == ToolOnCancel::Stop) {
            // Ended, and the launcher folder cleaned up.
            const pid_t pid = readBytes(gameFile("pid")).trimmed().toInt();
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(waitUntil([pid] { return ::kill(pid, 0) == -1 && errno == ESRCH; }));
            EXPECT_EQ(filesIn(starterDir()), OwnFiles);
        }
        if (c.at == At::Tool && c.tool == ToolOnCancel::LetFinish) {
            // The tool finishes its step; the update does not go on after it.
            writeBytes(gameFile("go"), "weiter\n");
            EXPECT_TRUE(waitUntil([&] { return QFile::exists(gameFile("done")); }));
            QCoreApplication::processEvents();
            EXPECT_FALSE(requested(*server, "/patchB"));
            EXPECT_EQ(events.outcomes.size(), 1u);
        }
    }
}

// The staff upload a new second patch and its release list while a launcher updates: the list
// the launcher fetched at its start does not name the archive it fetches next. It takes that for
// the upload it is, logs it, fetches the list again and updates.
TEST_F(UpdateEngineTest, ASignedShardUploadedMidUpdateIsWaitedForAndUpdates) {
    const KeyPair staff = generateKeyPair();
    std::map<std::string, QByteArray> files = {
        {"/RUZivoduvServer.txt", VersionFile},
        {"/CRC32liste.txt", ChainList},
        {"/a.crc", crcEntry("art.mul", ArtA)},
        {"/b.crc", crcEntry("art.mul", ArtB)},
        {"/c.crc", crcEntry("art.mul", ArtC)},
        {"/patchA", patchArchive("patchA", patchFile({{"art.mul", ArtB}}))},
        {"/patchB", patchArchive("patchB", patchFile({{"art.mul", ArtC}}))},
    };
    serveSignedRelease(*server, staff, 1, files);
    publicKeyLine = encodeLine(staff.publicKey).toLatin1();
    prepare();
    makeEngine().setShardUpdateWait({3, std::chrono::milliseconds(0)});
    int uploads = 0;
    QObject::connect(
        engine.get(), &UpdateEngine::statusShown, engine.get(), [&](const QString& text) {
            // Between the two patch steps: the new patchB and, a moment later, its list.
            if (text != StillNotReady || uploads++ > 0)
                return;
            files["/patchB"] =
                patchArchive("patchB", patchFile({{"art.mul", ArtC}, {"notes.txt", "new build"}}));
            serveSignedRelease(*server, staff, 2, files);
        });
    const UpdateOutcome outcome = run();
    EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Ready);

    EXPECT_EQ(events.status, Ready);
    EXPECT_FALSE(events.alarm);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), "1.2|client.exe|client1024.exe|\r\n");
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(readBytes(gameFile("art.mul")), ArtC);
    EXPECT_EQ(events.logLines,
              QStringList{"Freigabeliste passt nicht zu Datei patchB, der Shard wird wohl gerade "
                          "aktualisiert: neuer Abruf der Liste in 0 s (Versuch 1 von 3) (Timer6)"});
    EXPECT_EQ(readNewestAccepted(starterDir()), 2u);
}

// Lists whose number fields are no numbers, or pages served in a list's place, end in the stage's
// message and log line with the launcher folder cleared, never in the error box; the recorded
// version stays as it was.
TEST_F(UpdateEngineTest, MalformedListsEndInTheStagesFailureWithTheFileNamed) {
    const QByteArray page =
        "<!DOCTYPE html>\r\n<html><body>Bitte am Netz anmelden</body></html>\r\n";
    const QString crcFilesNote = "*** Fehler in den CRC32-Dateien ***\r\n";
    const QString askStaff =
        "Bitte kontaktiere einen Staffler von TheQM zwecks Prüfung des Fehlers.";
    auto malformed = [&](const QString& file, int line) {
        return crcFilesNote + "Die CRC32-Datei \"" + file + "\" enthält in Zeile " +
               QString::number(line) + " keinen gültigen Eintrag. " + askStaff;
    };
    const QString noRecord =
        "Fehler beim Laden der Versionsdatei...Abbruch. Bitte RU-Zivoduv neu starten.";
    const QString noRecordLog =
        "Versionsdatei RUZivoduvServer.txt enthält keinen gültigen Versionseintrag (Timer1)";
    const struct {
        const char* name;
        ShardOverrides server;
        QString message;
        QString log;
    } cases[] = {
        {"CRC not a number",
         {{"/b.crc", QByteArray("art.mul|abc|24|\r\n")}},
         malformed("b.crc", 1),
         "Fehlerhafte Zeile 1 in b.crc: 'abc' ist kein gültiger Integerwert (Timer6)"},
        {"CRC of 23 digits",
         {{"/a.crc", QByteArray("art.mul|12345678901234567890123|16|\r\n")}},
         malformed("a.crc", 1),
         "Fehlerhafte Zeile 1 in a.crc: '12345678901234567890123' ist kein gültiger "
         "Integerwert (Timer6)"},
        {"size without its last '|', behind a matching line",
         {{"/c.crc", crcEntry("art.mul", ArtC) + "skills.mul|77|6\r\n"}},
         malformed("c.crc", 2),
         "Fehlerhafte Zeile 2 in c.crc: '' ist kein gültiger Integerwert (Timer6)"},
        {"size not a number",
         {{"/a.crc", QByteArray("art.mul|1|abc|\r\n")}},
         malformed("a.crc", 1),
         "Fehlerhafte Zeile 1 in a.crc: 'abc' ist kein gültiger Integerwert (Timer6)"},
        {"HTML page for a CRC file",
         {{"/b.crc", page}},
         malformed("b.crc", 1),
         "Fehlerhafte Zeile 1 in b.crc: '' ist kein gültiger Integerwert (Timer6)"},
        {"HTML page for the CRC list",
         {{"/CRC32liste.txt", page}},
         "*** Fehler in der Datei CRC32liste.txt ***\r\nDie CRC32liste nennt eine CRC32-Datei "
         "mit dem ungültigen Namen \"\". " +
             askStaff,
         "Ungültiger Dateiname  in der CRC32liste (Timer6)"},
        {"HTML page for the version file", {{"/RUZivoduvServer.txt", page}}, noRecord, noRecordLog},
        {"version file of empty fields",
         {{"/RUZivoduvServer.txt", QByteArray("|||\r\n")}},
         noRecord,
         noRecordLog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        server = std::make_unique<HttpTestServer>();
        serveChainShard(*server, c.server);
        prepare();
        const QByteArray recorded = "1.0|client.exe|client1024.exe|\r\n";
        // The version check has not named the game folder yet.
        writeBytes(gameDir->path() + "/RUZivoduvLokal.txt", recorded);
        const UpdateOutcome outcome = run();

        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_TRUE(events.alarm);
        EXPECT_EQ(events.status, c.message);
        EXPECT_EQ(events.logLines, QStringList{c.log});
        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Failed);
        EXPECT_TRUE(outcome.settingsOffered);
        EXPECT_EQ(filesIn(starterDir()), OwnFilesAndLog);
        EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), recorded);
        EXPECT_EQ(readBytes(gameFile("art.mul")), ArtA);
    }
}

// The tool's exit status is not read and "Fataler Fehler" is its only report: a tool that fails
// silently, or succeeds at nothing, must not leave a game folder recorded as the current version.
TEST_F(UpdateEngineTest, PatchStepsThatChangedNothingNeverEndInTheReadyState) {
    const struct {
        const char* name;
        QByteArray tool;
    } cases[] = {
        {"tool exits 1", "#!/bin/sh\necho \"Patche $(basename \"$1\")\"\nexit 1\n"},
        {"tool exits 0", "#!/bin/sh\nexit 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        server = std::make_unique<HttpTestServer>();
        serveChainShard(*server, {{"/patchA", patchArchive("patchA", "", c.tool)},
                                  {"/patchB", patchArchive("patchB", "", c.tool)}});
        prepare();
        const QByteArray recorded = "1.0|client.exe|client1024.exe|\r\n";
        // The version check has not named the game folder yet.
        writeBytes(gameDir->path() + "/RUZivoduvLokal.txt", recorded);
        const UpdateOutcome outcome = run();

        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_TRUE(events.alarm);
        EXPECT_FALSE(events.statusTexts.contains(Ready));
        EXPECT_EQ(events.status,
                  "*** Fehler nach dem Patchen ***\r\nDeine UO-Installation entspricht nach dem "
                  "Patchen nicht der Version C. Der Patch wurde nicht vollständig "
                  "eingespielt...Abbruch. Bitte RU-Zivoduv neu starten. Tritt der Fehler erneut "
                  "auf, kontaktiere bitte den Staff.");
        EXPECT_EQ(
            events.logLines,
            QStringList{"Nach dem Patchen weichen Dateien von Version C ab: art.mul (Timer6)"});
        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Failed);
        EXPECT_TRUE(outcome.settingsOffered);
        EXPECT_EQ(filesIn(starterDir()), OwnFilesAndLog);
        EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), recorded);
        EXPECT_TRUE(QFile::exists(gameFile("uopatch.exe")));
    }
}

// Bytes of a partial download replaced on disk between runs: the archive that goes on from them
// does not check out, and is fetched once more from the start instead of failing the run.
TEST_F(UpdateEngineTest, AResumedArchiveThatDoesNotCheckOutIsFetchedAgainFromTheStart) {
    // Stored, and larger than a piece, so that its download is kept between runs.
    const QByteArray archive = makeZip(
        {{"DIDidorid.exe", ruz::test::applyingTool(), true},
         {"patchA.pat", patchFile({{"art.mul", ArtB}, {"pad.txt", QByteArray(400000, 'p')}})}},
        true);
    ASSERT_GT(archive.size(), 300000);
    serveChainShard(*server);
    ruz::test::ServedFile served{archive};
    served.etag = "\"patchA-1\"";
    server->setFile("/patchA", served);
    prepare();
    // What an earlier run kept of it, identified as the server describes the file, with its
    // first bytes replaced.
    platform::HttpClient http;
    const platform::HttpResponse head = http.head(server->baseUrl() + "patchA");
    const QString validator =
        !head.etag.isEmpty() && !head.etag.startsWith("W/") ? head.etag : head.lastModified;
    ASSERT_FALSE(validator.isEmpty());
    QByteArray kept = archive.left(300000);
    kept.replace(0, 64, QByteArray(64, 'X'));
    const QString partial = partialDownloadFolder(starterDir());
    QDir().mkpath(partial);
    writeBytes(partial + "patchA.teil", kept);
    writeBytes(partial + "patchA.info", (downloadBase + "\npatchA\n" +
                                         QString::number(archive.size()) + "\n" + validator + "\n")
                                            .toUtf8());

    const UpdateOutcome outcome = run();

    expectReadyState(outcome, OwnFilesLogAndRecord);
    EXPECT_EQ(readBytes(gameFile("art.mul")), ArtC);
    EXPECT_EQ(events.logLines, QStringList{"Die fortgesetzte Patchdatei patchA ist fehlerhaft und "
                                           "wird von Anfang an neu geladen (Timer6)"});
    // It went on from the kept bytes first, then started again at byte 0.
    std::vector<std::string> ranges;
    for (const auto& r : server->requests())
        if (r.path == "/patchA" && r.method == "GET")
            ranges.push_back(r.has("Range") ? r.header("Range") : "(none)");
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(ranges.front().rfind("bytes=262144-", 0), 0u) << ranges.front();
    EXPECT_NE(std::find_if(ranges.begin() + 1, ranges.end(),
                           [](const std::string& r) { return r.rfind("bytes=0-", 0) == 0; }),
              ranges.end());
}

// The pause after a fatal error of the patch tool lets the tool's process let go of the files
// before they are removed. It is a pause of the event loop, not of the window: what the player
// does meanwhile is answered while the patch file still waits for the clean-up, and the update
// ends only after it.
TEST_F(UpdateEngineTest, TheWindowAnswersDuringThePauseAfterAFatalError) {
    const QByteArray tool = "#!/bin/sh\n"
                            "echo \"Patche $(basename \"$1\")\"\n"
                            "echo \"art.mul: Fataler Fehler beim Schreiben\"\n"
                            "exec sleep 30\n";
    serveChainShard(*server, {{"/patchA", patchArchive("patchA", "", tool)}});
    prepare();
    UpdateEngine& e = makeEngine();
    e.setPace({std::chrono::milliseconds(0), std::chrono::milliseconds(0),
               patch::UpdatePace().fatalPause});
    bool answered = false;
    bool patchFileThere = false;
    QObject::connect(&e, &UpdateEngine::logged, &e, [&](const QString& entry) {
        if (!entry.contains("Fataler Fehler"))
            return;
        // A click of the player, queued while the fatal error is handled.
        QTimer::singleShot(0, &e, [&] {
            answered = true;
            patchFileThere = QFile::exists(launcherFile("patchA.pat"));
        });
    });
    const UpdateOutcome outcome = run();

    expectFailed(outcome, Fatal, false);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(patchFileThere) << "the launcher folder was cleaned up before the window answered";
    EXPECT_EQ(filesIn(starterDir()), OwnFilesAndLog);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// A signed shard whose archive differs from its release list is waited for as an upload in
// progress; the player's cancel during that wait ends the update at once, without the wait's
// remaining minutes and without another request.
TEST_F(UpdateEngineTest, ACancelDuringTheUploadWaitEndsTheUpdateAtOnce) {
    const KeyPair staff = generateKeyPair();
    std::map<std::string, QByteArray> files = {
        {"/RUZivoduvServer.txt", VersionFile},
        {"/CRC32liste.txt", ChainList},
        {"/a.crc", crcEntry("art.mul", ArtA)},
        {"/b.crc", crcEntry("art.mul", ArtB)},
        {"/c.crc", crcEntry("art.mul", ArtC)},
        {"/patchA", patchArchive("patchA", patchFile({{"art.mul", ArtB}}))},
        {"/patchB", patchArchive("patchB", patchFile({{"art.mul", ArtC}}))},
    };
    serveSignedRelease(*server, staff, 1, files);
    // The new archive is there, its list is not yet.
    server->setFile("/patchA", patchArchive("patchA", patchFile({{"art.mul", ArtC}})));
    publicKeyLine = encodeLine(staff.publicKey).toLatin1();
    prepare();
    UpdateEngine& e = makeEngine();
    e.setShardUpdateWait({3, std::chrono::minutes(10)});
    int requestsAtCancel = -1;
    QObject::connect(&e, &UpdateEngine::logged, &e, [&](const QString& entry) {
        if (!entry.startsWith("Freigabeliste passt nicht zu Datei patchA"))
            return;
        // The player's click, answered while the launcher waits.
        QTimer::singleShot(0, &e, [&] {
            requestsAtCancel = int(server->requests().size());
            e.cancel();
        });
    });
    const UpdateOutcome outcome = run();

    EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Cancelled);
    EXPECT_GE(requestsAtCancel, 0);
    EXPECT_EQ(int(server->requests().size()), requestsAtCancel) << "fetched after the cancel";
    EXPECT_EQ(events.logLines.size(), 1);
    EXPECT_FALSE(events.alarm);
    EXPECT_FALSE(QFile::exists(gameFile("RUZivoduvLokal.txt")));
    EXPECT_EQ(readBytes(gameFile("art.mul")), ArtA);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// A game folder that matches no version is mended from the file store; a cancel while the store
// is asked (the server has not answered yet) ends the update at once, with nothing logged and no
// further question.
TEST_F(UpdateEngineTest, ACancelWhileTheStoreIsAskedEndsTheUpdateAtOnce) {
    serveChainShard(*server);
    // Holds the store's answer until the test ends; shared with the server's thread.
    struct Gate {
        std::mutex mutex;
        std::condition_variable released;
        bool over = false;
        std::atomic<int> questions{0};
        std::atomic<UpdateEngine*> engine{nullptr};
    };
    const auto gate = std::make_shared<Gate>();
    server->setHandler("*", [gate](const httplib::Request& req, httplib::Response& res) {
        if (req.path.rfind("/RUZivoduvSpeicher/", 0) != 0) {
            res.status = 404;
            return;
        }
        ++gate->questions;
        // The player's click arrives while the store has not answered.
        QMetaObject::invokeMethod(
            gate->engine.load(), [e = gate->engine.load()] { e->cancel(); }, Qt::QueuedConnection);
        std::unique_lock lock(gate->mutex);
        gate->released.wait(lock, [&] { return gate->over; });
        res.status = 404;
    });
    struct Release {
        Gate& gate;
        ~Release() {
            {
                const std::lock_guard lock(gate.mutex);
                gate.over = true;
            }
            gate.released.notify_all();
        }
    } release{*gate};
    prepare();
    writeBytes(gameFile("art.mul"), "art of no version");
    gate->engine = &makeEngine();
    const UpdateOutcome outcome = run();

    EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Cancelled);
    EXPECT_EQ(gate->questions.load(), 1);
    EXPECT_TRUE(events.logLines.isEmpty()) << events.logLines.join("\n").toStdString();
    EXPECT_FALSE(events.alarm);
    EXPECT_EQ(readBytes(gameFile("art.mul")), "art of no version");
    EXPECT_FALSE(QFile::exists(gameFile("RUZivoduvLokal.txt")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// A signed shard whose release list does not come because the server fails (503 after the
// retries): a connection failure, told as the stage's own, not the security alarm of a list the
// shard lacks.
TEST_F(UpdateEngineTest, AReleaseListThatDoesNotComeIsAConnectionFailure) {
    const KeyPair staff = generateKeyPair();
    serveSignedRelease(*server, staff, 1,
                       {{"/RUZivoduvServer.txt", VersionFile}, {"/CRC32liste.txt", ChainList}});
    const std::string listPath = "/" + LauncherFolder::ReleaseListFile.toStdString();
    server->setHandler(listPath, [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content("busy", "text/plain");
    });
    publicKeyLine = encodeLine(staff.publicKey).toLatin1();
    prepare();
    const UpdateOutcome outcome = run();

    expectFailed(outcome,
                 "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.", true);
    EXPECT_FALSE(events.status.contains("Aus Sicherheitsgründen"));
    ASSERT_FALSE(events.logLines.isEmpty());
    EXPECT_EQ(events.logLines.last(), "Verbindungsaufbau zum Server fehlgeschlagen (Timer1)");
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// A file store that answers 503 is down, not empty: the repair ends on a connection failure that
// names the store, instead of taking every file for one the store lacks.
TEST_F(UpdateEngineTest, AStoreThatAnswers503IsAConnectionFailure) {
    serveChainShard(*server);
    server->setHandler("*", [](const httplib::Request& req, httplib::Response& res) {
        const bool store = req.path.rfind("/RUZivoduvSpeicher/", 0) == 0;
        res.status = store ? 503 : 404;
        res.set_content(store ? "busy" : "not found", "text/plain");
    });
    prepare();
    writeBytes(gameFile("art.mul"), "art of no version");
    const UpdateOutcome outcome = run();

    expectFailed(outcome,
                 "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.", true);
    ASSERT_EQ(events.logLines.size(), 1) << events.logLines.join("\n").toStdString();
    EXPECT_TRUE(events.logLines.first().startsWith("Dateispeicher des Servers nicht erreichbar: "))
        << events.logLines.first().toStdString();
    EXPECT_TRUE(events.logLines.first().endsWith(" (Reparatur)"));
    EXPECT_EQ(readBytes(gameFile("art.mul")), "art of no version");
    EXPECT_FALSE(QFile::exists(gameFile("RUZivoduvLokal.txt")));
}
