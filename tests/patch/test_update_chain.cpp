// The update chain as one piece, without a window: patch::UpdateChain with its real HTTP client,
// archive component and console runner, the shared fakes as its front end, a real HTTP server on
// loopback serving the shard's version file, CRC list, version CRC files and patch archives (real
// ZIP files holding a fake patch tool, a shell script named DIDidorid.exe), and the tool running
// as a real child process on temporary launcher and game folders. The chain runs at a test's pace.
#include "patch/update_chain.h"

#include "core/download_service.h"
#include "core/release_check.h"
#include "core/release_list.h"
#include "core/signing.h"
#include "platform/dos_command.h"
#include "platform/error.h"
#include "platform/http_client.h"
#include "support/fake_roles.h"
#include "support/http_test_server.h"
#include "support/loopback.h"
#include "test_patch_cycle_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace ruz;
using ruz::test::crcEntry;
using ruz::test::FakeReadyChoice;
using ruz::test::FakeStatusLog;
using ruz::test::filesIn;
using ruz::test::HttpTestServer;
using ruz::test::makeZip;
using ruz::test::patchArchive;
using ruz::test::patchFile;
using ruz::test::readBytes;
using ruz::test::waitUntil;
using ruz::test::writeBytes;

namespace {

const QByteArray ArtA = "art of version A";
const QByteArray ArtB = "art of version B, longer";
const QByteArray ArtC = "art of version C, longer still";

const QString Ready = "Deine installierte Version ist spielbereit.";
const QString NotReady = "Diese Version ist noch nicht spielbereit und muss noch gepatched werden. "
                         "Es werden Dateien heruntergeladen...Bitte warten.";
const QString StillNotReady = "Diese Version ist immer noch nicht spielbereit und muss weiter "
                              "gepatched werden. Es werden Dateien heruntergeladen...Bitte warten.";
const QString Patching = "*** UO-Installation wird gepatched...Bitte warten ***";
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

const QByteArray VersionFile = "1.2|client.exe|client1024.exe|\r\n";

// A → B → C, where C is the current, playable version.
const QByteArray ChainList = "# Versionen von TheQM\r\n"
                             "\r\n"
                             "A|a.crc|0|patchA|B|1.0|\r\n"
                             "B|b.crc|0|patchB|C|1.1|\r\n"
                             "C|c.crc|1||C|1.2|\r\n";

// What the server holds, by path; a missing value takes the file away.
using Overrides = std::map<std::string, std::optional<QByteArray>>;

void serveShard(HttpTestServer& server, const Overrides& overrides = {}) {
    std::map<std::string, std::optional<QByteArray>> files = {
        {"/RUZivoduvServer.txt", VersionFile},
        {"/CRC32liste.txt", ChainList},
        {"/a.crc", crcEntry("art.mul", ArtA)},
        {"/b.crc", crcEntry("art.mul", ArtB)},
        {"/c.crc", crcEntry("art.mul", ArtC)},
        {"/patchA", patchArchive("patchA", patchFile({{"art.mul", ArtB}}))},
        {"/patchB", patchArchive("patchB", patchFile({{"art.mul", ArtC}}))},
    };
    for (const auto& [path, bytes] : overrides)
        files[path] = bytes;
    for (const auto& [path, bytes] : files)
        if (bytes)
            server.setFile(path, *bytes);
}

bool requested(const HttpTestServer& server, const std::string& path) {
    for (const auto& r : server.requests())
        if (r.path == path)
            return true;
    return false;
}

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

// The launcher's own files, which every clean-up leaves.
const QStringList OwnFiles{"Optionen.dat", "UOPfad.dat"};

struct UpdateChainTest : ::testing::Test {
    std::unique_ptr<HttpTestServer> server = std::make_unique<HttpTestServer>();
    // One run of the launcher: its folders, its front end and its chain.
    std::unique_ptr<QTemporaryDir> launcherDir, gameDir;
    std::unique_ptr<FakeStatusLog> status;
    std::unique_ptr<FakeReadyChoice> choice;
    std::unique_ptr<SharedState> state;
    std::unique_ptr<QObject> timerParent;
    std::unique_ptr<patch::UpdateChain> chain;
    QByteArray publicKeyLine; // the shard's key beside the launcher when set: a signed shard
    QStringList errors;       // what reached the error reporter
    platform::ErrorReporter previousReporter;

    void SetUp() override {
        unsetenv("http_proxy");
        previousReporter =
            platform::setErrorReporter([this](const QString& message) { errors.append(message); });
    }
    void TearDown() override {
        end();
        platform::setErrorReporter(previousReporter);
    }
    void end() {
        chain.reset();
        timerParent.reset();
    }

    QString launcherFile(const QString& name) const { return state->StarterDir + name; }
    QString gameFile(const QString& name) const { return state->UOPath + name; }

    // A launcher folder with its settings and a game folder at version A, remembered in
    // UOPfad.dat, with the game's own updater files; the chain at a test's pace.
    void start(const QString& downloadBase = QString()) {
        end();
        errors.clear();
        launcherDir = std::make_unique<QTemporaryDir>();
        gameDir = std::make_unique<QTemporaryDir>();
        status = std::make_unique<FakeStatusLog>();
        choice = std::make_unique<FakeReadyChoice>();
        state = std::make_unique<SharedState>();
        state->StarterDir = launcherDir->path() + u'/';
        state->DownloadBase = downloadBase.isNull() ? server->baseUrl() : downloadBase;
        const QString game = gameDir->path() + u'/';
        writeBytes(game + "Skills.mul", "skills");
        writeBytes(state->StarterDir + "UOPfad.dat", game.toUtf8() + "\r\n");
        writeBytes(state->StarterDir + "Optionen.dat", "konto\r\ngeheim\r\n0\r\n0\r\n");
        writeBytes(game + "art.mul", ArtA);
        writeBytes(game + "uopatch.exe", "updater");
        writeBytes(game + "patpat.def", "def");
        if (!publicKeyLine.isEmpty())
            writeBytes(state->StarterDir + PublicKeyFile, publicKeyLine + "\r\n");
        timerParent = std::make_unique<QObject>();
        chain = std::make_unique<patch::UpdateChain>(
            *state, *status, *choice, [] { return false; }, timerParent.get());
        chain->setIntervals({std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                             std::chrono::milliseconds(0)});
        // Broken requests are asked again after pauses of a few milliseconds, not seconds.
        chain->downloads().setRetryPauses({std::chrono::milliseconds(5),
                                           std::chrono::milliseconds(10),
                                           std::chrono::milliseconds(20)});
    }
    // The state the version check leaves for the first patch stage.
    void afterVersionCheck() {
        state->UOPath = gameDir->path() + u'/';
        state->VersionField2 = "client.exe";
        state->VersionField3 = "client1024.exe";
        writeBytes(launcherFile("RUZivoduvServer.txt"), VersionFile);
    }
    bool finished() const {
        return choice->startButtonEnabled || status->yellow || !errors.isEmpty();
    }
    void expectReadyState() {
        EXPECT_EQ(status->status, Ready);
        EXPECT_FALSE(status->yellow);
        EXPECT_TRUE(choice->marksEnabled && choice->startButtonEnabled &&
                    choice->settingsButtonEnabled);
        EXPECT_EQ(choice->marksOn, (std::map<Mark, bool>{{Mark::Main, true},
                                                         {Mark::Build, false},
                                                         {Mark::Test, false},
                                                         {Mark::Client1024, false}}));
        EXPECT_TRUE(state->SelMainServer);
        EXPECT_FALSE(state->SelBuildServer || state->SelTestServer || state->Sel1024Client);
        EXPECT_TRUE(chain->idle());
        EXPECT_EQ(filesIn(state->StarterDir), OwnFiles);
        EXPECT_FALSE(QFile::exists(gameFile("uopatch.exe")));
        EXPECT_EQ(readBytes(gameFile("uopatch.xxx")), "updater");
        EXPECT_FALSE(QFile::exists(gameFile("patpat.def")));
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    }
};

} // namespace

TEST_F(UpdateChainTest, OutdatedGameIsPatchedStepByStepToTheCurrentVersion) {
    serveShard(*server);
    start();
    chain->armTimer(ChainTimer::Timer1);
    ASSERT_TRUE(waitUntil([this] { return finished(); }, 60000)) << status->status.toStdString();

    expectReadyState();
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), "1.2|client.exe|client1024.exe|\r\n");
    EXPECT_EQ(readBytes(gameFile("art.mul")), ArtC);
    EXPECT_EQ(readBytes(gameFile("patchlog.txt")), "patchA.pat\npatchB.pat\n");
    EXPECT_EQ(status->installPathLine, "Installationspfad: " + state->UOPath);
    EXPECT_TRUE(status->logLines.isEmpty());
    EXPECT_TRUE(requested(*server, "/patchA"));
    EXPECT_TRUE(requested(*server, "/patchB"));

    // The status tells each stage: the installed version, the first patch, the tool's report,
    // the next patch, its report, the end.
    const QStringList& texts = status->statusTexts;
    const qsizetype installed = texts.indexOf("Die derzeitige UO-Version ist A");
    const qsizetype first = texts.indexOf(NotReady, installed);
    const qsizetype reportA = texts.indexOf("Patch patchA.pat angewendet\r\n", first);
    const qsizetype between = texts.indexOf(StillNotReady, reportA);
    const qsizetype reportB = texts.indexOf("Patch patchB.pat angewendet\r\n", between);
    const qsizetype ready = texts.indexOf(Ready, reportB);
    for (qsizetype at : {installed, first, reportA, between, reportB, ready})
        EXPECT_GE(at, 0) << texts.join("\n|").toStdString();
}

TEST_F(UpdateChainTest, PlayableVersionFinishesWithoutAPatch) {
    serveShard(*server, {{"/CRC32liste.txt", QByteArray("A|a.crc|1|patchA|B|1.0|\r\n"
                                                        "B|b.crc|0|patchB|C|1.1|\r\n")},
                         {"/RUZivoduvServer.txt", QByteArray("1.0|||\r\n")}});
    start();
    afterVersionCheck();
    state->VersionField2.clear();
    state->VersionField3.clear();
    writeBytes(gameFile("RUZivoduvLokal.txt"), "0.9|alt.exe|alt1024.exe|\r\nnoch eine Zeile\r\n");
    chain->Timer6Timer();

    expectReadyState();
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), "1.0|||\r\n");
    EXPECT_FALSE(requested(*server, "/patchA"));
    EXPECT_TRUE(status->statusTexts.contains("Die derzeitige UO-Version ist A"));
}

TEST_F(UpdateChainTest, EmptyPatchNameNeedsTheToolAlreadyBesideTheLauncher) {
    const QByteArray list = "A|a.crc|0||B|1.0|\r\nB|b.crc|1||B|1.1|\r\n";
    for (bool toolPresent : {false, true}) {
        SCOPED_TRACE(toolPresent ? "tool present" : "no tool");
        serveShard(*server, {{"/CRC32liste.txt", list}});
        start();
        afterVersionCheck();
        if (toolPresent)
            writeBytes(launcherFile("DIDidorid.exe"), "#!/bin/sh\n");
        server->clearRequests();
        chain->Timer6Timer();
        QTimer* timer3 = chain->timer(ChainTimer::Timer3);
        EXPECT_EQ(timer3->isActive(), toolPresent);
        EXPECT_EQ(status->yellow, !toolPresent);
        // Only the list and its CRC files were asked for.
        for (const auto& r : server->requests())
            EXPECT_TRUE(r.path == "/CRC32liste.txt" || r.path == "/a.crc" || r.path == "/b.crc")
                << r.path;
        if (!toolPresent) {
            EXPECT_EQ(status->logLines,
                      QStringList{"DIDidorid.exe nicht in Zip Datei enthalten (Timer6)"});
            EXPECT_EQ(filesIn(state->StarterDir), OwnFiles);
        }
        timer3->stop();
    }
}

TEST_F(UpdateChainTest, StageFailuresStopTheChainWithMessageLogLineAndCleanUp) {
    const QString crcListNote = "*** Fehler in der Datei CRC32liste.txt ***\r\n";
    struct Case {
        const char* name;
        Overrides server;
        QString followUpFrom; // the record the follow-up stage starts from; empty: the first stage
        QString message;
        QString log;
        bool cleanUp;
        std::function<void(UpdateChainTest&)> prepare = nullptr;
    };
    const Case cases[] = {
        {"empty CRC list",
         {{"/CRC32liste.txt", QByteArray()}},
         "",
         "Fehler beim Laden der CRC32liste...Abbruch. Bitte RU-Zivoduv neu starten. Kontrolliere "
         "bitte, ob deine Firewall den Port 80 freigegeben hat, da sonst wichtige Prüfdateien "
         "nicht heruntergeladen werden können. Solltest du an einem Proxyserver angebunden sein, "
         "so prüfe bitte unter Optionen die Proxyeinstellungen.",
         "Download der CRC32liste fehlgeschlagen (Timer6)",
         false},
        {"no CRC list",
         {{"/CRC32liste.txt", std::nullopt}},
         "",
         NoConnection,
         NoConnectionLog,
         false},
        {"empty CRC file",
         {{"/b.crc", QByteArray()}},
         "",
         "Fehler beim Laden der CRC32liste...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Download der CRC32liste fehlgeschlagen (Timer6)",
         true},
        {"no CRC file", {{"/c.crc", std::nullopt}}, "", NoConnection, NoConnectionLog, true},
        {"no version matches",
         {},
         "",
         "*** Fehler in der Version ***\r\nDeine installierte UO-Version entspricht nicht einer "
         "für TheQM benötigten Grundinstallation damit TheQM ordnungsgemäß gestartet werden kann. "
         "Bitte deinstalliere zunächst deine jetzige Ultima Online Installation und installiere "
         "diese dann erneut von CD. Starte anschließend den RU-Zivoduv noch einmal.",
         "Version nicht in benötigter Grundversion vorhanden (Timer6)",
         true,
         [](UpdateChainTest& t) { writeBytes(t.gameFile("art.mul"), "unbekannt"); }},
        {"empty patch archive",
         {{"/patchA", QByteArray()}},
         "",
         "Fehler beim Laden der Patchdatei patchA...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Download der Patchdatei patchA fehlgeschlagen (Timer6)",
         true},
        {"no patch archive", {{"/patchA", std::nullopt}}, "", NoConnection, NoConnectionLog, true},
        {"patch name with .zip",
         {{"/CRC32liste.txt", QByteArray("A|a.crc|0|patchA.zip|B|1.0|\r\n")},
          {"/patchA.zip", patchArchive("patchA.zip", "")}},
         "",
         "Fehler: Die Datei patchA.zip.zip wurde nicht geladen...Abbruch. Bitte RU-Zivoduv neu "
         "starten.",
         "Datei patchA.zip.zip lokal nicht vorhanden (Timer6)",
         true},
        {"patch name with .zip, follow-up stage",
         {{"/CRC32liste.txt",
           QByteArray("A|a.crc|0|patchA|B|1.0|\r\nB|b.crc|0|patchB.zip|C|1.1|\r\n")},
          {"/patchB.zip", patchArchive("patchB.zip", "")}},
         "A|a.crc|0|patchA|B|1.0|",
         "Fehler: Die Datei patchB.zip wurde nicht geladen...Abbruch. Bitte RU-Zivoduv neu "
         "starten.",
         "Datei patchB.zip lokal nicht vorhanden (Timer6)",
         true},
        {"damaged archive",
         {{"/patchA", damagedArchive("patchA")}},
         "",
         "Fehler beim extrahieren der Datei patchA.zip...Abbruch. Bitte Staff benachrichtigen!",
         "Extrahieren der Datei patchA.zip fehlgeschlagen (Timer6)",
         true},
        {"damaged archive, follow-up stage",
         {{"/patchB", damagedArchive("patchB")}},
         "A|a.crc|0|patchA|B|1.0|",
         "Fehler beim extrahieren der Datei patchB...Abbruch. Bitte Staff benachrichtigen!",
         "Extrahieren der Datei patchB fehlgeschlagen (Timer6)",
         true},
        {"archive without the tool",
         {{"/patchA", makeZip({{"patchA.pat", patchFile({{"art.mul", ArtB}})}})}},
         "",
         "Der DIDidorid ist in der Patchdatei nicht enthalten...Abbruch. Bitte informiere den "
         "Staff darüber. Eine weitere Installation ist derzeit nicht möglich.",
         "DIDidorid.exe nicht in Zip Datei enthalten (Timer6)",
         true},
        {"CRC file name leaving the launcher folder",
         {{"/CRC32liste.txt", QByteArray("A|../a.crc|0|patchA|B|1.0|\r\n")}},
         "",
         crcListNote + "Die CRC32liste nennt eine CRC32-Datei mit dem ungültigen Namen "
                       "\"../a.crc\". Bitte kontaktiere einen Staffler von TheQM zwecks Prüfung "
                       "des Fehlers.",
         "Ungültiger Dateiname ../a.crc in der CRC32liste (Timer6)",
         true},
        {"patch name leaving the launcher folder",
         {{"/CRC32liste.txt", QByteArray("A|a.crc|0|..\\patchA|B|1.0|\r\n")}},
         "",
         crcListNote + "Die CRC32liste nennt eine Patchdatei mit dem ungültigen Namen "
                       "\"..\\patchA\". Bitte kontaktiere einen Staffler von TheQM zwecks Prüfung "
                       "des Fehlers.",
         "Ungültiger Patchname ..\\patchA in der CRC32liste (Timer6)",
         true},
        {"next version not in the list",
         {{"/CRC32liste.txt", QByteArray("A|a.crc|0|patchA|Z|1.0|\r\nB|b.crc|1||B|1.1|\r\n")}},
         "A|a.crc|0|patchA|Z|1.0|",
         crcListNote + "Die Version \"Z\", die der letzte Patch hergestellt hat, ist in der "
                       "CRC32liste nicht eingetragen. Bitte kontaktiere einen Staffler von TheQM "
                       "zwecks Prüfung des Fehlers.",
         "Nachfolgeversion Z nicht in der CRC32liste (Timer6)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        end(); // its client's kept-alive connection would hold the old server
        server = std::make_unique<HttpTestServer>();
        serveShard(*server, c.server);
        start();
        afterVersionCheck();
        if (c.prepare)
            c.prepare(*this);
        if (!c.followUpFrom.isEmpty()) {
            const auto list = c.server.find("/CRC32liste.txt");
            writeBytes(launcherFile("CRC32liste.txt"),
                       list != c.server.end() ? *list->second : ChainList);
            writeBytes(launcherFile("DIDidorid.exe"), "#!/bin/sh\n");
            writeBytes(launcherFile("patchA.pat"), "");
            state->PatchRecord = c.followUpFrom;
            state->ProcessOk = true;
            chain->Timer5Timer();
        } else {
            chain->Timer6Timer();
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_TRUE(status->yellow);
        EXPECT_EQ(status->status, c.message);
        // A file the server does not have is named, with its URL and the answer, before the
        // stage's own line.
        QStringList log = status->logLines;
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
        EXPECT_TRUE(choice->settingsButtonEnabled);
        EXPECT_FALSE(choice->startButtonEnabled);
        EXPECT_FALSE(choice->marksEnabled);
        EXPECT_TRUE(chain->idle());
        if (c.cleanUp)
            EXPECT_EQ(filesIn(state->StarterDir), OwnFiles);
        else
            EXPECT_TRUE(QFile::exists(launcherFile("RUZivoduvServer.txt")));
        // Nothing was fetched under a name that could leave the launcher folder.
        for (const auto& r : server->requests())
            EXPECT_EQ(r.path.find(".."), std::string::npos) << r.path;
        EXPECT_FALSE(QFile::exists(launcherDir->path() + "/../a.crc"));
        EXPECT_FALSE(QFile::exists(launcherDir->path() + "/../patchA"));
        EXPECT_FALSE(QFile::exists(gameFile("RUZivoduvLokal.txt")));
    }
}

TEST_F(UpdateChainTest, FatalErrorOfThePatchToolStopsTheChain) {
    const QByteArray tool = "#!/bin/sh\n"
                            "echo \"Patche $(basename \"$1\")\"\n"
                            "echo \"art.mul: Fataler Fehler beim Schreiben\"\n"
                            "exec sleep 30\n";
    serveShard(*server, {{"/patchA", patchArchive("patchA", "", tool)}});
    start();
    bool terminated = false;
    platform::TDosCommand& runner = chain->runner();
    auto wired = runner.OnTerminated;
    runner.OnTerminated = [&](platform::TDosCommand* sender) {
        wired(sender);
        terminated = true;
    };
    chain->armTimer(ChainTimer::Timer1);
    ASSERT_TRUE(waitUntil([&] { return terminated; }, 60000)) << status->status.toStdString();

    EXPECT_TRUE(status->yellow);
    EXPECT_EQ(status->status, Fatal);
    EXPECT_FALSE(state->ProcessOk);
    ASSERT_EQ(status->logLines.size(), 1);
    EXPECT_TRUE(status->logLines.first().startsWith(
        "Der DIDidorid hat einen fatalen Fehler gemeldet (DosCommand1nNewline)\r\n"
        "Patche patchA.pat\r\n"
        "art.mul: Fataler Fehler beim Schreiben"))
        << status->logLines.first().toStdString();
    EXPECT_EQ(status->installPathLine, Patching);
    EXPECT_FALSE(choice->settingsButtonEnabled);
    EXPECT_FALSE(choice->startButtonEnabled);
    EXPECT_TRUE(chain->idle());
    EXPECT_EQ(filesIn(state->StarterDir), OwnFiles);
    EXPECT_FALSE(QFile::exists(gameFile("RUZivoduvLokal.txt")));
    EXPECT_EQ(readBytes(gameFile("art.mul")), ArtA);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// A server down for a few seconds in the middle of the update: the launcher asks again (pauses
// of 1, 2 and 4 s, as the player has them) and the update completes.
TEST_F(UpdateChainTest, AServerDownForAFewSecondsMidUpdateIsWaitedFor) {
    serveShard(*server);
    const auto patch = std::make_shared<const ruz::test::ServedFile>(
        ruz::test::ServedFile{patchArchive("patchA", patchFile({{"art.mul", ArtB}}))});
    auto downAt = std::make_shared<std::atomic<bool>>(false);
    HttpTestServer* s = server.get();
    server->setHandler(
        "/patchA", [patch, downAt, s](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "GET" && !downAt->exchange(true)) {
                s->setDown(true); // from the first piece of patchA on, everything is 503
                res.status = 503;
                return;
            }
            HttpTestServer::serve(req, res, patch);
        });
    std::thread upAgain([downAt, s] {
        for (int i = 0; i < 6000 && !*downAt; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        s->setDown(false);
    });
    start();
    chain->downloads().setRetryPauses(
        {std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)});
    chain->armTimer(ChainTimer::Timer1);
    const bool done = waitUntil([this] { return finished(); }, 60000);
    upAgain.join();
    ASSERT_TRUE(done) << status->status.toStdString();

    EXPECT_EQ(status->status, Ready);
    EXPECT_FALSE(status->yellow);
    EXPECT_TRUE(choice->startButtonEnabled);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(filesIn(state->StarterDir), OwnFiles);
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), "1.2|client.exe|client1024.exe|\r\n");
    EXPECT_EQ(readBytes(gameFile("art.mul")), ArtC);
    // the broken attempts are in the log book, and the player was told which attempt followed
    const QStringList& log = status->logLines;
    EXPECT_GE(log.size(), 2);
    EXPECT_LE(log.size(), 3);
    for (const QString& line : log)
        EXPECT_TRUE(line.startsWith("Verbindung beim Laden von patchA unterbrochen"))
            << line.toStdString();
    EXPECT_TRUE(status->statusTexts.contains("Die Verbindung zum Server wurde unterbrochen...neuer "
                                             "Versuch 2 von 4. Bitte warten."));
}

// Downloads that fail for good end in their stage's failure: its message, its log line after one
// line per broken attempt, and its clean-up; never in the error reporter.
TEST_F(UpdateChainTest, ADownloadThatFailsForGoodEndsInItsStagesFailure) {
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
        bool wholeRun; // from the version check on; else from the first patch stage
        QString log;
        int brokenLines; // the service's: one per broken attempt, then the last answer
        bool cleanUp;
    } cases[] = {
        {"version file, server down", "/RUZivoduvServer.txt", false, true,
         "Verbindungsaufbau zum Server fehlgeschlagen (Timer1)", 5, false},
        {"endless version file", "/RUZivoduvServer.txt", true, true,
         "Verbindungsaufbau zum Server fehlgeschlagen (Timer1)", 1, false},
        {"endless CRC list", "/CRC32liste.txt", true, false,
         "Serverbindung fehlgeschlagen (Timer5)", 1, false},
        {"endless CRC file", "/b.crc", true, false, "Serververbindung fehlgeschlagen (Timer6)", 1,
         true},
        {"patch archive, server down", "/patchA", false, false,
         "Serververbindung fehlgeschlagen (Timer6)", 5, true},
        {"endless patch archive", "/patchA", true, false,
         "Serververbindung fehlgeschlagen (Timer6)", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serveShard(*server);
        const QByteArray small = c.path == "/RUZivoduvServer.txt" ? VersionFile
                                 : c.path == "/CRC32liste.txt"    ? ChainList
                                 : c.path == "/b.crc"             ? crcEntry("art.mul", ArtB)
                                                                  : QByteArray(300000, 'p');
        server->setHandler(c.path, hostile(small, c.endless));
        start();
        if (c.wholeRun) {
            chain->Timer1Timer();
        } else {
            afterVersionCheck();
            chain->Timer6Timer();
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_TRUE(status->yellow);
        EXPECT_EQ(status->status, ConnectionFailed);
        const QStringList& log = status->logLines;
        ASSERT_EQ(log.size(), c.brokenLines + 1) << log.join("\n").toStdString();
        EXPECT_EQ(log.last(), c.log);
        EXPECT_TRUE(choice->settingsButtonEnabled);
        EXPECT_TRUE(chain->idle());
        if (c.cleanUp) {
            QStringList files = filesIn(state->StarterDir);
            files.removeAll("Teildownloads");
            EXPECT_EQ(files, OwnFiles);
        }
        // never more than the size query announced
        const QString local = launcherFile(QString::fromStdString(c.path.substr(1)));
        EXPECT_LE(QFileInfo(local).size(), small.size());
    }
}

// The version check's failures on the server's side: each shows its message and log line, leaves
// the settings button usable, and keeps no version file.
TEST_F(UpdateChainTest, VersionCheckFailuresOnTheServerShowTheirMessageAndLogLine) {
    const QString versionFileFailed =
        "Fehler beim Laden der Versionsdatei...Abbruch. Bitte RU-Zivoduv neu starten.";
    const QString versionFileFailedLog = "Versionsdatei RUZivoduvServer.txt ist auf dem "
                                         "Downloadserver nicht vorhanden oder leer (Timer1)";
    std::thread serverThread;
    struct Case {
        const char* what;
        // Sets the server up; returns the download base.
        std::function<QString(UpdateChainTest&, std::thread&)> serve;
        QString message;
        QString log;
    };
    const Case cases[] = {
        {"empty version file",
         [](UpdateChainTest& t, std::thread&) {
             t.server->setFile("/leer/RUZivoduvServer.txt", QByteArray());
             return t.server->baseUrl() + "leer/";
         },
         versionFileFailed, versionFileFailedLog},
        {"no version file",
         [](UpdateChainTest& t, std::thread&) { return t.server->baseUrl() + "falsch/"; },
         NoConnection,
         "Verbindungsaufbau zum Server nicht möglich. Eventuell falscher Serverpfad. Proxy? "
         "(Timer1)"},
        // An unreachable server counts as an empty version file.
        {"nothing listens",
         [](UpdateChainTest&, std::thread&) {
             return QString("http://127.0.0.1:%1/").arg(ruz::test::freeLoopbackPort());
         },
         versionFileFailed, versionFileFailedLog},
        {"server gone between size query and download",
         [](UpdateChainTest&, std::thread& once) {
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
         [](UpdateChainTest& t, std::thread&) {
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
        start(); // the folders first: a case may name a file in them
        const QString base = c.serve(*this, serverThread);
        state->DownloadBase = base;
        chain->Timer1Timer();
        if (serverThread.joinable())
            serverThread.join();
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_TRUE(status->yellow);
        EXPECT_EQ(status->status, c.message);
        EXPECT_EQ(status->logLines.value(status->logLines.size() - 1), c.log);
        EXPECT_TRUE(choice->settingsButtonEnabled);
        EXPECT_FALSE(choice->startButtonEnabled);
        EXPECT_TRUE(chain->idle());
        EXPECT_FALSE(QFile::exists(launcherFile("RUZivoduvServer.txt")));
    }
}

// A signed shard: the release list with its signature over the files given, by path.
void serveSignedRelease(HttpTestServer& server, const KeyPair& staff, quint64 sequence,
                        const std::map<std::string, QByteArray>& files) {
    ReleaseList list;
    list.sequence = sequence;
    list.expires = QDateTime::currentDateTimeUtc().addDays(30);
    for (const auto& [path, bytes] : files) {
        server.setFile(path, bytes);
        const QString name = QString::fromStdString(path.substr(1));
        list.files.insert(
            name,
            {bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()});
    }
    const QByteArray text = formatReleaseList(list);
    server.setFile(QString(u'/' + ReleaseListFile).toStdString(), text);
    server.setFile(QString(u'/' + ReleaseSignatureFile).toStdString(),
                   encodeLine(signMessage(staff.secretKey, text)).toLatin1() + "\r\n");
}

// The staff upload a new second patch and its release list while a launcher updates: the list
// the launcher fetched at its start does not name the archive it fetches next. It takes that for
// the upload it is, logs it, fetches the list again and updates.
TEST_F(UpdateChainTest, ASignedShardUploadedMidUpdateIsWaitedForAndUpdates) {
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
    start();
    chain->setShardUpdateWait({3, std::chrono::milliseconds(0)});
    int uploads = 0;
    status->onStatusText = [&](const QString& text) {
        // Between the two patch steps: the new patchB and, a moment later, its list.
        if (text != StillNotReady || uploads++ > 0)
            return;
        files["/patchB"] =
            patchArchive("patchB", patchFile({{"art.mul", ArtC}, {"notes.txt", "new build"}}));
        serveSignedRelease(*server, staff, 2, files);
    };
    chain->armTimer(ChainTimer::Timer1);
    ASSERT_TRUE(waitUntil([this] { return finished(); }, 60000)) << status->status.toStdString();

    EXPECT_EQ(status->status, Ready);
    EXPECT_FALSE(status->yellow);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), "1.2|client.exe|client1024.exe|\r\n");
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(readBytes(gameFile("art.mul")), ArtC);
    EXPECT_EQ(status->logLines,
              QStringList{"Freigabeliste passt nicht zu Datei patchB, der Shard wird wohl gerade "
                          "aktualisiert: neuer Abruf der Liste in 0 s (Versuch 1 von 3) (Timer6)"});
    EXPECT_EQ(readNewestAccepted(state->StarterDir), 2u);
}

// Lists whose number fields are no numbers, or pages served in a list's place, end in the stage's
// message and log line with the launcher folder cleared, never in the error box; the recorded
// version stays as it was.
TEST_F(UpdateChainTest, MalformedListsEndInTheStagesFailureWithTheFileNamed) {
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
        Overrides server;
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
        end();
        server = std::make_unique<HttpTestServer>();
        serveShard(*server, c.server);
        start();
        const QByteArray recorded = "1.0|client.exe|client1024.exe|\r\n";
        // The version check has not named the game folder yet.
        writeBytes(gameDir->path() + "/RUZivoduvLokal.txt", recorded);
        chain->armTimer(ChainTimer::Timer1);
        ASSERT_TRUE(waitUntil([this] { return finished(); }, 60000));
        EXPECT_TRUE(waitUntil([this] { return chain->idle(); }, 60000));

        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_TRUE(status->yellow);
        EXPECT_EQ(status->status, c.message);
        EXPECT_EQ(status->logLines, QStringList{c.log});
        EXPECT_TRUE(choice->settingsButtonEnabled);
        EXPECT_FALSE(choice->startButtonEnabled);
        EXPECT_EQ(filesIn(state->StarterDir), OwnFiles);
        EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), recorded);
        EXPECT_EQ(readBytes(gameFile("art.mul")), ArtA);
    }
}

// The tool's exit status is not read and "Fataler Fehler" is its only report: a tool that fails
// silently, or succeeds at nothing, must not leave a game folder recorded as the current version.
TEST_F(UpdateChainTest, PatchStepsThatChangedNothingNeverEndInTheReadyState) {
    const struct {
        const char* name;
        QByteArray tool;
    } cases[] = {
        {"tool exits 1", "#!/bin/sh\necho \"Patche $(basename \"$1\")\"\nexit 1\n"},
        {"tool exits 0", "#!/bin/sh\nexit 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        end();
        server = std::make_unique<HttpTestServer>();
        serveShard(*server, {{"/patchA", patchArchive("patchA", "", c.tool)},
                             {"/patchB", patchArchive("patchB", "", c.tool)}});
        start();
        const QByteArray recorded = "1.0|client.exe|client1024.exe|\r\n";
        // The version check has not named the game folder yet.
        writeBytes(gameDir->path() + "/RUZivoduvLokal.txt", recorded);
        chain->armTimer(ChainTimer::Timer1);
        ASSERT_TRUE(waitUntil([this] { return finished() && chain->idle(); }, 60000))
            << status->status.toStdString();

        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_TRUE(status->yellow);
        EXPECT_FALSE(status->statusTexts.contains(Ready));
        EXPECT_EQ(status->status,
                  "*** Fehler nach dem Patchen ***\r\nDeine UO-Installation entspricht nach dem "
                  "Patchen nicht der Version C. Der Patch wurde nicht vollständig "
                  "eingespielt...Abbruch. Bitte RU-Zivoduv neu starten. Tritt der Fehler erneut "
                  "auf, kontaktiere bitte den Staff.");
        EXPECT_EQ(
            status->logLines,
            QStringList{"Nach dem Patchen weichen Dateien von Version C ab: art.mul (Timer6)"});
        EXPECT_TRUE(choice->settingsButtonEnabled);
        EXPECT_FALSE(choice->startButtonEnabled);
        EXPECT_EQ(filesIn(state->StarterDir), OwnFiles);
        EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), recorded);
        EXPECT_TRUE(QFile::exists(gameFile("uopatch.exe")));
    }
}

// Bytes of a partial download replaced on disk between runs: the archive that goes on from them
// does not check out, and is fetched once more from the start instead of failing the run.
TEST_F(UpdateChainTest, AResumedArchiveThatDoesNotCheckOutIsFetchedAgainFromTheStart) {
    // Stored, and larger than a piece, so that its download is kept between runs.
    const QByteArray archive = makeZip(
        {{"DIDidorid.exe", ruz::test::applyingTool(), true},
         {"patchA.pat", patchFile({{"art.mul", ArtB}, {"pad.txt", QByteArray(400000, 'p')}})}},
        true);
    ASSERT_GT(archive.size(), 300000);
    serveShard(*server);
    ruz::test::ServedFile served{archive};
    served.etag = "\"patchA-1\"";
    server->setFile("/patchA", served);
    start();
    // What an earlier run kept of it, identified as the server describes the file, with its
    // first bytes replaced.
    platform::HttpClient http;
    const platform::HttpResponse head = http.head(server->baseUrl() + "patchA");
    const QString validator =
        !head.etag.isEmpty() && !head.etag.startsWith("W/") ? head.etag : head.lastModified;
    ASSERT_FALSE(validator.isEmpty());
    QByteArray kept = archive.left(300000);
    kept.replace(0, 64, QByteArray(64, 'X'));
    const QString partial = partialDownloadFolder(state->StarterDir);
    QDir().mkpath(partial);
    writeBytes(partial + "patchA.teil", kept);
    writeBytes(partial + "patchA.info", (state->DownloadBase + "\npatchA\n" +
                                         QString::number(archive.size()) + "\n" + validator + "\n")
                                            .toUtf8());

    chain->armTimer(ChainTimer::Timer1);
    ASSERT_TRUE(waitUntil([this] { return finished() && chain->idle(); }, 60000))
        << status->status.toStdString();

    expectReadyState();
    EXPECT_EQ(readBytes(gameFile("art.mul")), ArtC);
    EXPECT_EQ(status->logLines, QStringList{"Die fortgesetzte Patchdatei patchA ist fehlerhaft und "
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
