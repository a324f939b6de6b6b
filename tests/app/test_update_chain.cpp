// The update chain with the real window offscreen: a real HTTP server on loopback serves the
// shard's version file, CRC list, version CRC files and patch archives (real ZIP files holding a
// fake patch tool, a shell script named DIDidorid.exe), and the tool runs as a real child process
// on temporary launcher and game folders.
#include "launcher_fixture.h"

#include "app/picture_control.h"
#include "core/download_service.h"
#include "patch/test_patch_cycle_support.h"
#include "platform/dos_command.h"
#include "support/http_test_server.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <signal.h>

using namespace ruz;
using ruz::test::crcEntry;
using ruz::test::filesIn;
using ruz::test::HttpTestServer;
using ruz::test::LauncherFixture;
using ruz::test::makeZip;
using ruz::test::patchArchive;
using ruz::test::patchFile;
using ruz::test::readBytes;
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
        {"/RUZivoduvServer.txt", QByteArray("1.2|client.exe|client1024.exe|\r\n")},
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

struct UpdateChain : ::testing::Test {
    std::unique_ptr<HttpTestServer> server = std::make_unique<HttpTestServer>();
    std::unique_ptr<LauncherFixture> f;
    QStringList memoTexts;

    // A launcher folder with its own files and a leftover of the version check, and a game
    // folder at version A with the game's own updater files.
    void start() {
        f = std::make_unique<LauncherFixture>(QStringList{server->baseUrl()});
        f->fastChain();
        f->installGame();
        writeBytes(f->launcherFile("Optionen.dat"), "konto\r\ngeheim\r\n0\r\n0\r\n");
        writeBytes(f->gameFile("art.mul"), ArtA);
        writeBytes(f->gameFile("uopatch.exe"), "updater");
        writeBytes(f->gameFile("patpat.def"), "def");
        QObject::connect(f->window->Memo1, &QPlainTextEdit::textChanged,
                         [this] { memoTexts << f->memo(); });
    }
    // The state the version check leaves for the first stage.
    void afterVersionCheck() {
        SharedState& s = f->window->state();
        s.UOPath = f->gameFolder();
        s.VersionField2 = "client.exe";
        s.VersionField3 = "client1024.exe";
        writeBytes(f->launcherFile("RUZivoduvServer.txt"), "1.2|client.exe|client1024.exe|\r\n");
    }
    QString lastLogEntry() const {
        const QStringList lines = f->logLines();
        return lines.isEmpty() ? QString() : lines.last().mid(21);
    }
    bool finished() const {
        return f->window->Image6->isEnabled() || f->window->statusIsYellow() ||
               !f->errors.isEmpty();
    }
    void expectReadyState() {
        app::THauptformular& w = *f->window;
        EXPECT_EQ(f->memo(), Ready);
        EXPECT_FALSE(w.statusIsYellow());
        for (app::PictureControl* c : {w.Image2, w.Image3, w.Image4, w.Image5, w.Image6, w.Image7})
            EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
        EXPECT_EQ(w.Image2->picture().toImage(), w.ImageList1[1].toImage());
        for (app::PictureControl* c : {w.Image3, w.Image4, w.Image5})
            EXPECT_EQ(c->picture().toImage(), w.ImageList1[0].toImage());
        const SharedState& s = w.state();
        EXPECT_TRUE(s.SelMainServer);
        EXPECT_FALSE(s.SelBuildServer || s.SelTestServer || s.Sel1024Client);
        EXPECT_TRUE(f->chainIdle());
        EXPECT_EQ(filesIn(f->starterDir()), (QStringList{"Optionen.dat", "UOPfad.dat"}));
        EXPECT_FALSE(QFile::exists(f->gameFile("uopatch.exe")));
        EXPECT_EQ(readBytes(f->gameFile("uopatch.xxx")), "updater");
        EXPECT_FALSE(QFile::exists(f->gameFile("patpat.def")));
        EXPECT_TRUE(f->errors.isEmpty()) << f->errors.join("\n").toStdString();
    }
};

} // namespace

TEST_F(UpdateChain, OutdatedGameIsPatchedStepByStepToTheCurrentVersion) {
    serveShard(*server);
    start();
    f->window->show();
    ASSERT_TRUE(LauncherFixture::waitUntil([this] { return finished(); }, 60000))
        << f->memo().toStdString();

    expectReadyState();
    EXPECT_EQ(readBytes(f->gameFile("RUZivoduvLokal.txt")), "1.2|client.exe|client1024.exe|\r\n");
    EXPECT_EQ(readBytes(f->gameFile("art.mul")), ArtC);
    EXPECT_EQ(readBytes(f->gameFile("patchlog.txt")), "patchA.pat\npatchB.pat\n");
    EXPECT_EQ(f->window->Label4->text(), "Installationspfad: " + f->gameFolder());
    EXPECT_TRUE(f->logLines().isEmpty());
    EXPECT_TRUE(requested(*server, "/patchA"));
    EXPECT_TRUE(requested(*server, "/patchB"));

    // The memo tells each stage: the installed version, the first patch, the tool's report,
    // the next patch, its report, the end.
    auto indexOf = [this](const QString& text, qsizetype from = 0) {
        return memoTexts.indexOf(text, from);
    };
    const qsizetype installed = indexOf("Die derzeitige UO-Version ist A");
    const qsizetype first = indexOf(NotReady, installed);
    const qsizetype reportA = indexOf("Patch patchA.pat angewendet", first);
    const qsizetype between = indexOf(StillNotReady, reportA);
    const qsizetype reportB = indexOf("Patch patchB.pat angewendet", between);
    const qsizetype ready = indexOf(Ready, reportB);
    for (qsizetype at : {installed, first, reportA, between, reportB, ready})
        EXPECT_GE(at, 0) << memoTexts.join("\n|").toStdString();
}

TEST_F(UpdateChain, PlayableVersionFinishesWithoutAPatch) {
    serveShard(*server, {{"/CRC32liste.txt", QByteArray("A|a.crc|1|patchA|B|1.0|\r\n"
                                                        "B|b.crc|0|patchB|C|1.1|\r\n")},
                         {"/RUZivoduvServer.txt", QByteArray("1.0|||\r\n")}});
    start();
    afterVersionCheck();
    f->window->state().VersionField2.clear();
    f->window->state().VersionField3.clear();
    writeBytes(f->gameFile("RUZivoduvLokal.txt"),
               "0.9|alt.exe|alt1024.exe|\r\nnoch eine Zeile\r\n");
    f->window->Timer6Timer();

    expectReadyState();
    EXPECT_EQ(readBytes(f->gameFile("RUZivoduvLokal.txt")), "1.0|||\r\n");
    EXPECT_FALSE(requested(*server, "/patchA"));
    EXPECT_TRUE(memoTexts.contains("Die derzeitige UO-Version ist A"));
}

TEST_F(UpdateChain, EmptyPatchNameNeedsTheToolAlreadyBesideTheLauncher) {
    const QByteArray list = "A|a.crc|0||B|1.0|\r\nB|b.crc|1||B|1.1|\r\n";
    for (bool toolPresent : {false, true}) {
        serveShard(*server, {{"/CRC32liste.txt", list}});
        start();
        afterVersionCheck();
        if (toolPresent)
            writeBytes(f->launcherFile("DIDidorid.exe"), "#!/bin/sh\n");
        server->clearRequests();
        f->window->Timer6Timer();
        EXPECT_EQ(f->window->Timer3->isActive(), toolPresent);
        EXPECT_EQ(f->window->statusIsYellow(), !toolPresent);
        // Only the list and its CRC files were asked for.
        for (const auto& r : server->requests())
            EXPECT_TRUE(r.path == "/CRC32liste.txt" || r.path == "/a.crc" || r.path == "/b.crc")
                << r.path;
        if (!toolPresent) {
            EXPECT_EQ(lastLogEntry(), "DIDidorid.exe nicht in Zip Datei enthalten (Timer6)");
            EXPECT_EQ(filesIn(f->starterDir()),
                      (QStringList{"Errorlog.dat", "Optionen.dat", "UOPfad.dat"}));
        }
        f->window->Timer3->stop();
    }
}

TEST_F(UpdateChain, StageFailuresStopTheChainWithMessageLogLineAndCleanUp) {
    const QString crcListNote = "*** Fehler in der Datei CRC32liste.txt ***\r\n";
    struct Case {
        const char* name;
        Overrides server;
        QString followUpFrom; // the record the follow-up stage starts from; empty: the first stage
        QString memo;
        QString log;
        bool cleanUp;
        std::function<void(UpdateChain&)> prepare = nullptr;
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
         "Serververbindung nicht möglich. Eventuell falscher Serverpfad. Proxy?",
         "Verbindungsaufbau zum Server nicht möglich. Eventuell falscher Serverpfad. Proxy? "
         "(Timer6)",
         false},
        {"empty CRC file",
         {{"/b.crc", QByteArray()}},
         "",
         "Fehler beim Laden der CRC32liste...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Download der CRC32liste fehlgeschlagen (Timer6)",
         true},
        {"no CRC file",
         {{"/c.crc", std::nullopt}},
         "",
         "Serververbindung nicht möglich. Eventuell falscher Serverpfad. Proxy?",
         "Verbindungsaufbau zum Server nicht möglich. Eventuell falscher Serverpfad. Proxy? "
         "(Timer6)",
         true},
        {"no version matches",
         {},
         "",
         "*** Fehler in der Version ***\r\nDeine installierte UO-Version entspricht nicht einer "
         "für TheQM benötigten Grundinstallation damit TheQM ordnungsgemäß gestartet werden kann. "
         "Bitte deinstalliere zunächst deine jetzige Ultima Online Installation und installiere "
         "diese dann erneut von CD. Starte anschließend den RU-Zivoduv noch einmal.",
         "Version nicht in benötigter Grundversion vorhanden (Timer6)",
         true,
         [](UpdateChain& t) { writeBytes(t.f->gameFile("art.mul"), "unbekannt"); }},
        {"empty patch archive",
         {{"/patchA", QByteArray()}},
         "",
         "Fehler beim Laden der Patchdatei patchA...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Download der Patchdatei patchA fehlgeschlagen (Timer6)",
         true},
        {"no patch archive",
         {{"/patchA", std::nullopt}},
         "",
         "Serververbindung nicht möglich. Eventuell falscher Serverpfad. Proxy?",
         "Verbindungsaufbau zum Server nicht möglich. Eventuell falscher Serverpfad. Proxy? "
         "(Timer6)",
         true},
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
        {"CRC file removed right after its download",
         {},
         "",
         "*** Fehler in den CRC32-Dateien ***\r\nDie geladenen CRC32-Codes sind nicht vorhanden. "
         "Aus irgendeinem Grunde konnten diese nicht auf deiner Festplatte gespeichert werden. "
         "Versuche es bitte erneut, indem du RU-Zivoduv als Administrator ausführst.",
         "Fehler beim Speichern der CRC32liste lokal (Timer6)",
         true,
         [](UpdateChain& t) {
             const QString local = t.f->launcherFile("b.crc");
             t.server->setHandler(
                 "/b.crc", [local](const httplib::Request& req, httplib::Response& res) {
                     if (req.method == "GET")
                         QFile::remove(local); // a virus scanner took it away
                     HttpTestServer::serve(req, res,
                                           std::make_shared<const ruz::test::ServedFile>(
                                               ruz::test::ServedFile{crcEntry("art.mul", ArtB)}));
                 });
         }},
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
        f.reset(); // its client's kept-alive connection would hold the old server
        server = std::make_unique<HttpTestServer>();
        serveShard(*server, c.server);
        start();
        afterVersionCheck();
        if (c.prepare)
            c.prepare(*this);
        app::THauptformular& w = *f->window;
        if (!c.followUpFrom.isEmpty()) {
            const auto list = c.server.find("/CRC32liste.txt");
            writeBytes(f->launcherFile("CRC32liste.txt"),
                       list != c.server.end() ? *list->second : ChainList);
            writeBytes(f->launcherFile("DIDidorid.exe"), "#!/bin/sh\n");
            writeBytes(f->launcherFile("patchA.pat"), "");
            w.state().PatchRecord = c.followUpFrom;
            w.state().ProcessOk = true;
            w.Timer5Timer();
        } else {
            w.Timer6Timer();
        }
        EXPECT_TRUE(f->errors.isEmpty()) << f->errors.join("\n").toStdString();
        EXPECT_TRUE(w.statusIsYellow());
        EXPECT_EQ(f->memo(), QString(c.memo).replace("\r\n", "\n")); // the memo's line break
        EXPECT_EQ(lastLogEntry(), c.log);
        EXPECT_EQ(f->logLines().size(), 1);
        EXPECT_TRUE(w.Image7->isEnabled());
        EXPECT_FALSE(w.Image6->isEnabled());
        EXPECT_FALSE(w.Image2->isEnabled());
        EXPECT_TRUE(f->chainIdle());
        if (c.cleanUp)
            EXPECT_EQ(filesIn(f->starterDir()),
                      (QStringList{"Errorlog.dat", "Optionen.dat", "UOPfad.dat"}));
        else
            EXPECT_TRUE(QFile::exists(f->launcherFile("RUZivoduvServer.txt")));
        // Nothing was fetched under a name that could leave the launcher folder.
        for (const auto& r : server->requests())
            EXPECT_EQ(r.path.find(".."), std::string::npos) << r.path;
        EXPECT_FALSE(QFile::exists(f->launcherDir.path() + "/../a.crc"));
        EXPECT_FALSE(QFile::exists(f->launcherDir.path() + "/../patchA"));
        EXPECT_FALSE(QFile::exists(f->gameFile("RUZivoduvLokal.txt")));
    }
}

TEST_F(UpdateChain, FatalErrorOfThePatchToolStopsTheChain) {
    const QByteArray tool = "#!/bin/sh\n"
                            "echo \"Patche $(basename \"$1\")\"\n"
                            "echo \"art.mul: Fataler Fehler beim Schreiben\"\n"
                            "exec sleep 30\n";
    serveShard(*server, {{"/patchA", patchArchive("patchA", "", tool)}});
    start();
    bool terminated = false;
    platform::TDosCommand& runner = f->window->DosCommand1();
    auto wired = runner.OnTerminated;
    runner.OnTerminated = [&](platform::TDosCommand* sender) {
        wired(sender);
        terminated = true;
    };
    f->window->show();
    ASSERT_TRUE(LauncherFixture::waitUntil([&] { return terminated; }, 60000))
        << f->memo().toStdString();

    app::THauptformular& w = *f->window;
    EXPECT_TRUE(w.statusIsYellow());
    EXPECT_EQ(f->memo(), Fatal);
    EXPECT_FALSE(w.state().ProcessOk);
    EXPECT_EQ(f->logLines().mid(0, 3).join("\n").mid(21),
              "Der DIDidorid hat einen fatalen Fehler gemeldet (DosCommand1nNewline)\n"
              "Patche patchA.pat\n"
              "art.mul: Fataler Fehler beim Schreiben");
    EXPECT_EQ(w.Label4->text(), Patching);
    EXPECT_FALSE(w.Image7->isEnabled());
    EXPECT_FALSE(w.Image6->isEnabled());
    EXPECT_TRUE(f->chainIdle());
    EXPECT_EQ(filesIn(f->starterDir()),
              (QStringList{"Errorlog.dat", "Optionen.dat", "UOPfad.dat"}));
    EXPECT_FALSE(QFile::exists(f->gameFile("RUZivoduvLokal.txt")));
    EXPECT_EQ(readBytes(f->gameFile("art.mul")), ArtA);
}

// A server down for a few seconds in the middle of the update: the launcher asks again (pauses
// of 1, 2 and 4 s, as the player has them) and the update completes.
TEST_F(UpdateChain, AServerDownForAFewSecondsMidUpdateIsWaitedFor) {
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
    f->window->chain().downloads().setRetryPauses(
        {std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)});
    f->window->show();
    const bool done = LauncherFixture::waitUntil([this] { return finished(); }, 60000);
    upAgain.join();
    ASSERT_TRUE(done) << f->memo().toStdString();

    EXPECT_EQ(f->memo(), Ready);
    EXPECT_FALSE(f->window->statusIsYellow());
    EXPECT_TRUE(f->window->Image6->isEnabled());
    EXPECT_TRUE(f->errors.isEmpty()) << f->errors.join("\n").toStdString();
    EXPECT_EQ(filesIn(f->starterDir()),
              (QStringList{"Errorlog.dat", "Optionen.dat", "UOPfad.dat"}));
    EXPECT_EQ(readBytes(f->gameFile("RUZivoduvLokal.txt")), "1.2|client.exe|client1024.exe|\r\n");
    EXPECT_EQ(readBytes(f->gameFile("art.mul")), ArtC);
    // the broken attempts are in the log book, and the player was told which attempt followed
    const QStringList log = f->logLines();
    EXPECT_GE(log.size(), 2);
    EXPECT_LE(log.size(), 3);
    for (const QString& line : log)
        EXPECT_TRUE(line.mid(21).startsWith("Verbindung beim Laden von patchA unterbrochen"))
            << line.toStdString();
    EXPECT_TRUE(memoTexts.contains("Die Verbindung zum Server wurde unterbrochen...neuer Versuch "
                                   "2 von 4. Bitte warten."));
}

// Downloads that fail for good end in their stage's failure of today: its message, its log line
// after one line per broken attempt, and its clean-up; never in the error box.
TEST_F(UpdateChain, ADownloadThatFailsForGoodEndsInItsStagesFailure) {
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
    const QByteArray version = "1.2|client.exe|client1024.exe|\r\n";
    struct Case {
        const char* what;
        std::string path;
        bool endless;
        bool wholeRun; // from the version check on; else from the first patch stage
        QString memo;
        QString log;
        int brokenLines;
        bool cleanUp;
    } cases[] = {
        {"version file, server down", "/RUZivoduvServer.txt", false, true,
         "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Verbindungsaufbau zum Server fehlgeschlagen (Timer1)", 4, false},
        {"endless version file", "/RUZivoduvServer.txt", true, true,
         "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Verbindungsaufbau zum Server fehlgeschlagen (Timer1)", 1, false},
        {"endless CRC list", "/CRC32liste.txt", true, false,
         "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Serverbindung fehlgeschlagen (Timer5)", 1, false},
        {"endless CRC file", "/b.crc", true, false,
         "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Serververbindung fehlgeschlagen (Timer6)", 1, true},
        {"patch archive, server down", "/patchA", false, false,
         "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Serververbindung fehlgeschlagen (Timer6)", 4, true},
        {"endless patch archive", "/patchA", true, false,
         "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Serververbindung fehlgeschlagen (Timer6)", 1, true},
    };
    for (const Case& c : cases) {
        serveShard(*server);
        const QByteArray small = c.path == "/RUZivoduvServer.txt" ? version
                                 : c.path == "/CRC32liste.txt"    ? ChainList
                                 : c.path == "/b.crc"             ? crcEntry("art.mul", ArtB)
                                                                  : QByteArray(300000, 'p');
        server->setHandler(c.path, hostile(small, c.endless));
        start();
        app::THauptformular& w = *f->window;
        if (c.wholeRun) {
            w.Timer1Timer();
        } else {
            afterVersionCheck();
            w.Timer6Timer();
        }
        EXPECT_TRUE(f->errors.isEmpty()) << c.what << ": " << f->errors.join("\n").toStdString();
        EXPECT_TRUE(w.statusIsYellow()) << c.what;
        EXPECT_EQ(f->memo(), c.memo) << c.what;
        const QStringList log = f->logLines();
        ASSERT_EQ(log.size(), c.brokenLines + 1) << c.what << ": " << log.join("\n").toStdString();
        EXPECT_EQ(log.last().mid(21), c.log) << c.what;
        EXPECT_TRUE(w.Image7->isEnabled()) << c.what;
        EXPECT_TRUE(f->chainIdle()) << c.what;
        if (c.cleanUp) {
            QStringList files = filesIn(f->starterDir());
            files.removeAll("Teildownloads");
            EXPECT_EQ(files, (QStringList{"Errorlog.dat", "Optionen.dat", "UOPfad.dat"})) << c.what;
        }
        // never more than the size query announced
        const QString local = f->launcherFile(QString::fromStdString(c.path.substr(1)));
        EXPECT_LE(QFileInfo(local).size(), small.size()) << c.what;
    }
}

TEST_F(UpdateChain, ClosingTheWindowDuringADownloadEndsTheUpdateThere) {
    // A big archive that the server sends slowly; the player closes the window meanwhile.
    const QByteArray archive = makeZip({{"DIDidorid.exe", ruz::test::applyingTool(), true},
                                        {"patchA.pat", patchFile({{"art.mul", ArtB}})},
                                        {"daten.bin", ruz::test::patternBytes(600000)}},
                                       true);
    serveShard(*server);
    start();
    ruz::test::ServedFile slow(archive);
    slow.pauseMsPerPart = 50;
    auto file = std::make_shared<const ruz::test::ServedFile>(slow);
    app::THauptformular* window = f->window;
    std::atomic<bool> asked{false};
    server->setHandler("/patchA",
                       [window, file, &asked](const httplib::Request& req, httplib::Response& res) {
                           if (req.method == "GET" && !asked.exchange(true))
                               QMetaObject::invokeMethod(
                                   window, [window] { window->close(); }, Qt::QueuedConnection);
                           HttpTestServer::serve(req, res, file);
                       });
    window->show();
    ASSERT_TRUE(LauncherFixture::waitUntil([&] { return asked && !window->isVisible(); }, 60000));

    // The stage has returned: the download was left unfinished and nothing followed it.
    EXPECT_LT(QFileInfo(f->launcherFile("patchA")).size(), archive.size());
    EXPECT_TRUE(f->chainIdle());
    LauncherFixture::waitUntil([] { return false; }, 1500); // time for anything still under way
    EXPECT_TRUE(f->chainIdle());
    EXPECT_FALSE(QFile::exists(f->launcherFile("DIDidorid.exe")));
    EXPECT_FALSE(requested(*server, "/patchB"));
    EXPECT_EQ(readBytes(f->gameFile("art.mul")), ArtA);
    EXPECT_FALSE(window->statusIsYellow());
    EXPECT_TRUE(f->logLines().isEmpty());
    EXPECT_TRUE(f->errors.isEmpty()) << f->errors.join("\n").toStdString();
}

TEST_F(UpdateChain, ClosingTheWindowWhileThePatchToolRunsLetsTheToolFinishItsStep) {
    const QByteArray slowTool = "#!/bin/sh\necho Beginne\nsleep 1\n" +
                                ruz::test::applyingTool().mid(QByteArray("#!/bin/sh\n").size());
    serveShard(*server,
               {{"/patchA", patchArchive("patchA", patchFile({{"art.mul", ArtB}}), slowTool)}});
    start();
    f->window->show();
    ASSERT_TRUE(
        LauncherFixture::waitUntil([this] { return f->memo().startsWith("Beginne"); }, 60000));
    f->window->close();
    // The program ends: its window and the runner go.
    f->launcher.reset();
    EXPECT_TRUE(LauncherFixture::waitUntil(
        [this] {
            return QFile::exists(f->gameFile("patchlog.txt")) &&
                   readBytes(f->gameFile("patchlog.txt")) == "patchA.pat\n";
        },
        20000));
    EXPECT_EQ(readBytes(f->gameFile("art.mul")), ArtB);
    EXPECT_FALSE(requested(*server, "/patchB"));
    EXPECT_TRUE(f->errors.isEmpty()) << f->errors.join("\n").toStdString();
}
