// The start-up version check over the shared fakes: the version file comes from an in-memory
// server, the launcher and game folders and their files are real, in temporary folders. Its
// failures on a real server's side are in tests/patch/test_update_chain.cpp.
#include "core/version_check.h"

#include "core/download_base.h"

#include "support/fake_roles.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace ruz;
using namespace Qt::StringLiterals;
using ruz::test::FakeHost;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

const QByteArray ServerFile = "# Versionsdatei\r\n\r\n2.4|a|b|\r\n2.5|c|d|\r\n";
const QString Ready = "Deine installierte Version ist spielbereit.";
const QString Loaded = "Versionsdatei geladen. Prüfe auf Änderungen...";

struct VersionCheckTest : ::testing::Test {
    QTemporaryDir root;
    std::unique_ptr<FakeHost> host;
    QByteArray served = ServerFile; // the server's RUZivoduvServer.txt
    QStringList asked;              // what the size queries asked for
    // Answers the install path question: sets the game folder and says whether one was given.
    std::function<bool(int showing)> answer = [](int) { return false; };
    int showings = 0;

    QString starterDir() const { return root.filePath("launcher") + u'/'; }
    QString gameFolder() const { return root.filePath("game") + u'/'; }
    QString launcherFile(const QString& name) const { return starterDir() + name; }
    QString gameFile(const QString& name) const { return gameFolder() + name; }

    // A new run of the launcher: the state and the front end start afresh, the folders stay.
    void fresh() {
        host = std::make_unique<FakeHost>();
        host->shared.StarterDir = starterDir();
        host->shared.DownloadBase = "http://127.0.0.1/downloads/"; // the fake server answers
        host->sizeQuery = [this](const QString& name) -> qint32 {
            asked << name;
            return static_cast<qint32>(served.size());
        };
        host->download = [this](const QString&, const QString& local) {
            writeBytes(local, served);
            return true;
        };
        showings = 0;
    }
    void SetUp() override {
        QDir(root.path()).mkpath("launcher");
        QDir(root.path()).mkpath("game");
        fresh();
    }
    // A game folder that the check accepts, remembered in UOPfad.dat.
    void installGame() {
        writeBytes(gameFile("Skills.mul"), "skills");
        writeBytes(launcherFile("UOPfad.dat"), gameFolder().toUtf8() + "\r\n");
    }
    void run() {
        VersionCheck check(host->shared, *host, *host, *host, *host,
                           [this] { return answer(++showings); });
        check.Timer1Timer();
    }
    // The answer of an install path dialog that confirms this folder.
    bool give(const QString& folder) {
        host->shared.UOPath = folder;
        return true;
    }
};

} // namespace

TEST(ServerVersionFile, LastRecordCountsCommentsAndBlanksDoNot) {
    const auto v =
        readServerVersion({"# Versionsdatei", "", "2.4|a|b|", "2.5|c|d|", "2.6|x#1|d|", "   "});
    EXPECT_TRUE(v.found);
    EXPECT_EQ(v.version, "2.5");
    EXPECT_EQ(v.field2, "c");
    EXPECT_EQ(v.field3, "d");
    EXPECT_FALSE(readServerVersion({"# nur Kommentar", ""}).found);
    EXPECT_EQ(readServerVersion({"2.5|c|d"}).field3, "");
    EXPECT_EQ(readServerVersion({" 2.5 |c|d|"}).version, "2.5");
}

TEST_F(VersionCheckTest, EqualVersionsReachTheReadyStateAndClearTheLauncherFolder) {
    installGame();
    writeBytes(gameFile("RUZivoduvLokal.txt"), "2.5|x|y|\r\n");
    for (const char* leftover :
         {"CRC32liste.txt", "v1.crc", "patch1.zip", "patch1.pat", "DIDidorid.exe", "Optionen.dat"})
        writeBytes(launcherFile(leftover), "x");
    run();
    const FakeHost& h = *host;
    EXPECT_EQ(h.status, Ready);
    EXPECT_FALSE(h.yellow);
    EXPECT_EQ(h.installPathLine, "Installationspfad: " + gameFolder());
    EXPECT_TRUE(h.armedTimers.empty());
    EXPECT_TRUE(h.marksEnabled && h.startButtonEnabled && h.settingsButtonEnabled);
    EXPECT_EQ(h.marksOn, (std::map<Mark, bool>{{Mark::Main, true},
                                               {Mark::Build, false},
                                               {Mark::Test, false},
                                               {Mark::Client1024, true}}));
    const SharedState& s = h.shared;
    EXPECT_TRUE(s.SelMainServer && !s.SelBuildServer && !s.SelTestServer && s.Sel1024Client);
    EXPECT_EQ(s.VersionField2, "c");
    EXPECT_EQ(s.VersionField3, "d");
    EXPECT_EQ(QDir(starterDir()).entryList(QDir::Files),
              (QStringList{"Optionen.dat", "UOPfad.dat"}));
    EXPECT_TRUE(h.logLines.isEmpty());
    EXPECT_EQ(showings, 0);
}

TEST_F(VersionCheckTest, DifferentOrMissingLocalVersionHandsOverToThePatchEngine) {
    struct Case {
        const char* name;
        const char* local; // null: no RUZivoduvLokal.txt
    } cases[] = {
        {"2.50 against 2.5", "2.50|c|d|\r\n"},
        {"older", "2.4|c|d|\r\n"},
        {"no local file", nullptr},
        {"local file without a line", ""},
        {"no bar after the version", "2.5\r\n"},
    };
    installGame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        QFile::remove(gameFile("RUZivoduvLokal.txt"));
        if (c.local)
            writeBytes(gameFile("RUZivoduvLokal.txt"), c.local);
        run();
        EXPECT_EQ(host->armedTimers, std::vector<ChainTimer>{ChainTimer::Timer6});
        EXPECT_EQ(host->status, Loaded);
        EXPECT_FALSE(host->settingsButtonEnabled);
        EXPECT_FALSE(host->yellow);
        EXPECT_TRUE(QFile::exists(launcherFile("RUZivoduvServer.txt")));
        EXPECT_EQ(host->shared.VersionField2, "c");
    }
}

// A captive portal's page or a line of empty fields answering for the version file must never
// pass for the installed version, not even against a local record as empty as it.
TEST_F(VersionCheckTest, ServerFileWithoutAUsableRecordFailsAndRecordsNothing) {
    const struct {
        const char* name;
        QByteArray served;
    } cases[] = {
        {"only comments and blanks", "# nichts\r\n\r\n"},
        {"HTML page", "<!DOCTYPE html>\r\n<html><body>Bitte anmelden</body></html>\r\n"},
        {"empty fields", "|||\r\n"},
        {"version without client program", "2.5||d|\r\n"},
        {"record without its '|'", "2.5\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        served = c.served;
        installGame();
        for (const QByteArray& local : {QByteArray("|x|y|\r\n"), QByteArray("2.5|||\r\n")}) {
            fresh();
            writeBytes(gameFile("RUZivoduvLokal.txt"), local);
            run();
            EXPECT_TRUE(host->yellow);
            EXPECT_EQ(host->status,
                      "Fehler beim Laden der Versionsdatei...Abbruch. Bitte RU-Zivoduv neu "
                      "starten.");
            EXPECT_EQ(host->logLines, QStringList{"Versionsdatei RUZivoduvServer.txt enthält "
                                                  "keinen gültigen Versionseintrag (Timer1)"});
            EXPECT_TRUE(host->settingsButtonEnabled);
            EXPECT_FALSE(host->startButtonEnabled);
            EXPECT_TRUE(host->armedTimers.empty());
            EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), local);
            EXPECT_FALSE(QFile::exists(launcherFile("RUZivoduvServer.txt")));
        }
    }
}

TEST_F(VersionCheckTest, StoredFolderWithoutItsFinalSeparatorIsTheSameFolder) {
    writeBytes(gameFile("Skills.mul"), "skills");
    writeBytes(launcherFile("UOPfad.dat"), gameFolder().chopped(1).toUtf8() + "\r\n");
    run();
    EXPECT_EQ(showings, 0);
    EXPECT_EQ(host->shared.UOPath, gameFolder());
    EXPECT_EQ(host->installPathLine, "Installationspfad: " + gameFolder());
    EXPECT_EQ(host->armedTimers, std::vector<ChainTimer>{ChainTimer::Timer6});
}

// A download URL given by hand that no file can come from is refused before any request, with
// what is wrong with it; one without its final '/' is not refused (the separator is added).
TEST_F(VersionCheckTest, UnusableDownloadUrlIsRefusedWithWhatIsWrong) {
    installGame();
    const struct {
        const char* url;
        const char* shown;
        const char* fault;
    } cases[] = {
        {"ftp://server/downloads/", "ftp://server/downloads/",
         "sie beginnt nicht mit http:// oder https://"},
        {"server/downloads/", "server/downloads/", "sie beginnt nicht mit http:// oder https://"},
        {"http:///downloads/", "http:///downloads/", "sie nennt keinen Server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        fresh();
        asked.clear();
        host->shared.DownloadBase = QString::fromUtf8(c.url);
        run();
        EXPECT_TRUE(host->yellow);
        EXPECT_EQ(host->status, u"Die Download-Adresse \""_s + QString::fromUtf8(c.shown) +
                                    u"\" ist ungültig: "_s + QString::fromUtf8(c.fault) +
                                    u"...Abbruch. Bitte RU-Zivoduv mit einer Adresse wie "
                                    "http://server/ordner/ starten."_s);
        EXPECT_EQ(host->logLines,
                  QStringList{u"Ungültige Download-Adresse "_s + QString::fromUtf8(c.shown) +
                              u": "_s + QString::fromUtf8(c.fault) + u" (Timer1)"_s});
        EXPECT_TRUE(host->settingsButtonEnabled);
        EXPECT_TRUE(asked.isEmpty());
    }
    EXPECT_EQ(downloadBaseFrom("http://server/downloads"), "http://server/downloads/");
    EXPECT_EQ(downloadBaseFrom("http://server/downloads/"), "http://server/downloads/");
}

TEST_F(VersionCheckTest, QuestionIsAskedAgainUntilAFolderWithSkillsMulIsConfirmed) {
    const QString empty = root.filePath("kein-spiel") + u'/';
    QDir().mkpath(empty);
    writeBytes(gameFile("Skills.mul"), "skills");
    answer = [&](int showing) { return give(showing == 1 ? empty : gameFolder()); };
    run();
    EXPECT_EQ(showings, 2); // asked again after the folder without Skills.mul
    EXPECT_EQ(readBytes(launcherFile("UOPfad.dat")), (gameFolder() + "\r\n").toUtf8());
    EXPECT_EQ(host->installPathLine, "Installationspfad: " + gameFolder());
    EXPECT_TRUE(host->shared.PathConfirmed);
    // No RUZivoduvLokal.txt yet: on to the patch engine.
    EXPECT_EQ(host->armedTimers, std::vector<ChainTimer>{ChainTimer::Timer6});
}

// A game folder below a home folder in another script: UOPfad.dat keeps the path exactly (as
// UTF-8 behind a byte-order mark, since Windows-1252 lacks its letters), and the next start finds
// the game there without asking again.
TEST_F(VersionCheckTest, GameFoldersInAnyScriptAreAskedForOnce) {
    for (const QString& name : {u"Пользователь/Игры/Ультима Онлайн"_s, u"玩家/游戏/网络创世纪"_s}) {
        SCOPED_TRACE(name.toStdString());
        fresh();
        QFile::remove(launcherFile("UOPfad.dat"));
        const QString folder = gameFolder() + name + u'/';
        writeBytes(folder + "Skills.mul", "skills");
        answer = [&](int) { return give(folder); };
        run();
        EXPECT_EQ(showings, 1);
        EXPECT_EQ(readBytes(launcherFile("UOPfad.dat")), "\xEF\xBB\xBF" + folder.toUtf8() + "\r\n");

        // The next start, on the same launcher folder.
        fresh();
        answer = [](int) { return false; };
        run();
        EXPECT_EQ(showings, 0);
        EXPECT_EQ(host->shared.UOPath, folder);
        EXPECT_EQ(host->installPathLine, "Installationspfad: " + folder);
        // On to the verification in that folder.
        EXPECT_EQ(host->armedTimers, std::vector<ChainTimer>{ChainTimer::Timer6});
    }
}

TEST_F(VersionCheckTest, StoredFolderWithoutSkillsMulOrEmptyPathFileAsksForTheFolder) {
    writeBytes(gameFile("Skills.mul"), "skills");
    for (const QByteArray& stored : {QByteArray("/nirgendwo/\r\n"), QByteArray()}) {
        SCOPED_TRACE(stored.toStdString());
        fresh();
        writeBytes(launcherFile("UOPfad.dat"), stored);
        answer = [&](int) { return give(gameFolder()); };
        run();
        EXPECT_EQ(showings, 1);
        EXPECT_EQ(host->shared.UOPath, gameFolder());
        EXPECT_EQ(host->armedTimers, std::vector<ChainTimer>{ChainTimer::Timer6});
    }
}

TEST_F(VersionCheckTest, NoFolderGivenStopsWithoutAnyButton) {
    run();
    EXPECT_EQ(showings, 1);
    EXPECT_TRUE(host->yellow);
    EXPECT_EQ(host->status, "Kein Ultima-Online Installationspfad angegeben...Abbruch. Bitte "
                            "RU-Zivoduv neu starten.");
    EXPECT_EQ(host->logLines, QStringList{"UO-Installationspfad wurde nicht eingegeben (Timer1)"});
    EXPECT_FALSE(host->shared.ProcessOk);
    EXPECT_FALSE(host->settingsButtonEnabled);
    EXPECT_TRUE(host->armedTimers.empty());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(QFile::exists(launcherFile("UOPfad.dat")));
}
