// The version check over the shared fakes: the version file comes from an in-memory server, the
// launcher and game folders and their files are real, in temporary folders. Its failures on a real
// server's side, and what the update does with its result, are in
// tests/patch/test_update_engine.cpp.
#include "patch/version_check.h"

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
using namespace ruz::patch;
using ruz::test::FakeDownloads;
using ruz::test::FakeReport;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

const QByteArray ServerFile = "# Versionsdatei\r\n\r\n2.4|a|b|\r\n2.5|c|d|\r\n";
const QString Loaded = "Versionsdatei geladen. Prüfe auf Änderungen...";

struct VersionCheckTest : ::testing::Test {
    QTemporaryDir root;
    std::unique_ptr<FakeReport> report;
    FakeDownloads downloads;
    QByteArray served = ServerFile; // the server's RUZivoduvServer.txt
    QStringList asked;              // what the size queries asked for
    QString downloadBase;
    // Answers the install path question: the folder given, or nothing.
    std::function<std::optional<QString>(int showing)> answer = [](int) { return std::nullopt; };
    int showings = 0;
    QStringList whyAskedAgain; // what each question said about the answer before

    QString starterDir() const { return root.filePath("launcher") + u'/'; }
    QString gameFolder() const { return root.filePath("game") + u'/'; }
    QString launcherFile(const QString& name) const { return starterDir() + name; }
    QString gameFile(const QString& name) const { return gameFolder() + name; }

    // A new run of the launcher: the report starts afresh, the folders stay.
    void fresh() {
        report = std::make_unique<FakeReport>();
        downloadBase = "http://127.0.0.1/downloads/"; // the fake server answers
        downloads.sizeQueryAnswer = [this](const QString& name) -> qint32 {
            asked << name;
            return static_cast<qint32>(served.size());
        };
        downloads.downloadAnswer = [this](const QString&, const QString& local) {
            writeBytes(local, served);
            return true;
        };
        showings = 0;
        whyAskedAgain.clear();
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
    VersionCheckResult run() {
        Fetch fetch(downloads, nullptr, LauncherFolder(starterDir()));
        const StageContext context{LauncherFolder(starterDir()), fetch, *report, [] {}};
        VersionCheck check(context, downloadBase, [this](const QString& whyAgain) {
            whyAskedAgain.append(whyAgain);
            return answer(++showings);
        });
        return check.run();
    }
};

} // namespace

TEST(ServerVersionFile, LastRecordCountsCommentsAndBlanksDoNot) {
    const auto v =
        readServerVersion({"# Versionsdatei", "", "2.4|a|b|", "2.5|c|d|", "2.6|x#1|d|", "   "});
    EXPECT_TRUE(v.found);
    EXPECT_EQ(v.version, "2.5");
    EXPECT_EQ(v.clientProgram, "c");
    EXPECT_EQ(v.client1024Program, "d");
    EXPECT_FALSE(readServerVersion({"# nur Kommentar", ""}).found);
    EXPECT_EQ(readServerVersion({"2.5|c|d"}).client1024Program, "");
    EXPECT_EQ(readServerVersion({" 2.5 |c|d|"}).version, "2.5");
}

TEST_F(VersionCheckTest, EqualVersionsAreCurrent) {
    installGame();
    writeBytes(gameFile("RUZivoduvLokal.txt"), "2.5|x|y|\r\n");
    const VersionCheckResult result = run();
    EXPECT_EQ(result.kind, VersionCheckResult::Kind::Current);
    EXPECT_EQ(result.game.path(), gameFolder());
    EXPECT_EQ(result.server.version, "2.5");
    EXPECT_EQ(result.server.clientProgram, "c");
    EXPECT_EQ(result.server.client1024Program, "d");
    EXPECT_EQ(report->status, Loaded);
    EXPECT_FALSE(report->alarm);
    EXPECT_EQ(report->heading, "Installationspfad: " + gameFolder());
    EXPECT_TRUE(report->logLines.isEmpty());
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
        const VersionCheckResult result = run();
        EXPECT_EQ(result.kind, VersionCheckResult::Kind::Outdated);
        EXPECT_EQ(report->status, Loaded);
        EXPECT_FALSE(report->alarm);
        EXPECT_TRUE(QFile::exists(launcherFile("RUZivoduvServer.txt")));
        EXPECT_EQ(result.server.clientProgram, "c");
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
            EXPECT_EQ(run().kind, VersionCheckResult::Kind::Failed);
            EXPECT_TRUE(report->alarm);
            EXPECT_EQ(report->status,
                      "Fehler beim Laden der Versionsdatei...Abbruch. Bitte RU-Zivoduv neu "
                      "starten.");
            EXPECT_EQ(report->logLines, QStringList{"Versionsdatei RUZivoduvServer.txt enthält "
                                                    "keinen gültigen Versionseintrag (Timer1)"});
            EXPECT_EQ(readBytes(gameFile("RUZivoduvLokal.txt")), local);
            EXPECT_FALSE(QFile::exists(launcherFile("RUZivoduvServer.txt")));
        }
    }
}

TEST_F(VersionCheckTest, StoredFolderWithoutItsFinalSeparatorIsTheSameFolder) {
    writeBytes(gameFile("Skills.mul"), "skills");
    writeBytes(launcherFile("UOPfad.dat"), gameFolder().chopped(1).toUtf8() + "\r\n");
    const VersionCheckResult result = run();
    EXPECT_EQ(showings, 0);
    EXPECT_EQ(result.game.path(), gameFolder());
    EXPECT_EQ(report->heading, "Installationspfad: " + gameFolder());
    EXPECT_EQ(result.kind, VersionCheckResult::Kind::Outdated);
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
        downloadBase = QString::fromUtf8(c.url);
        EXPECT_EQ(run().kind, VersionCheckResult::Kind::Failed);
        EXPECT_TRUE(report->alarm);
        EXPECT_EQ(report->status, u"Die Download-Adresse \""_s + QString::fromUtf8(c.shown) +
                                      u"\" ist ungültig: "_s + QString::fromUtf8(c.fault) +
                                      u"...Abbruch. Bitte RU-Zivoduv mit einer Adresse wie "
                                      "http://server/ordner/ starten."_s);
        EXPECT_EQ(report->logLines,
                  QStringList{u"Ungültige Download-Adresse "_s + QString::fromUtf8(c.shown) +
                              u": "_s + QString::fromUtf8(c.fault) + u" (Timer1)"_s});
        EXPECT_TRUE(asked.isEmpty());
    }
    EXPECT_EQ(downloadBaseFrom("http://server/downloads"), "http://server/downloads/");
    EXPECT_EQ(downloadBaseFrom("http://server/downloads/"), "http://server/downloads/");
}

TEST_F(VersionCheckTest, QuestionIsAskedAgainUntilAFolderWithSkillsMulIsConfirmed) {
    const QString empty = root.filePath("kein-spiel") + u'/';
    QDir().mkpath(empty);
    writeBytes(gameFile("Skills.mul"), "skills");
    answer = [&](int showing) { return showing == 1 ? empty : gameFolder(); };
    const VersionCheckResult result = run();
    EXPECT_EQ(showings, 2); // asked again after the folder without Skills.mul, saying why
    EXPECT_EQ(whyAskedAgain,
              (QStringList{"", "Im Verzeichnis \"" + empty +
                                   "\" liegt keine Skills.mul, dort ist Ultima-Online also nicht "
                                   "installiert. Bitte gib das Verzeichnis an, worin du "
                                   "Ultima-Online installiert hast, und klicke anschließend auf "
                                   "den grünen Kreis mit weißem Haken."}));
    EXPECT_EQ(readBytes(launcherFile("UOPfad.dat")), (gameFolder() + "\r\n").toUtf8());
    EXPECT_EQ(report->heading, "Installationspfad: " + gameFolder());
    EXPECT_EQ(result.game.path(), gameFolder());
    // No RUZivoduvLokal.txt yet: on to the patch cycle.
    EXPECT_EQ(result.kind, VersionCheckResult::Kind::Outdated);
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
        answer = [&](int) { return folder; };
        run();
        EXPECT_EQ(showings, 1);
        EXPECT_EQ(readBytes(launcherFile("UOPfad.dat")), "\xEF\xBB\xBF" + folder.toUtf8() + "\r\n");

        // The next start, on the same launcher folder.
        fresh();
        answer = [](int) { return std::nullopt; };
        const VersionCheckResult result = run();
        EXPECT_EQ(showings, 0);
        EXPECT_EQ(result.game.path(), folder);
        EXPECT_EQ(report->heading, "Installationspfad: " + folder);
        // On to the verification in that folder.
        EXPECT_EQ(result.kind, VersionCheckResult::Kind::Outdated);
    }
}

TEST_F(VersionCheckTest, StoredFolderWithoutSkillsMulOrEmptyPathFileAsksForTheFolder) {
    writeBytes(gameFile("Skills.mul"), "skills");
    for (const QByteArray& stored : {QByteArray("/nirgendwo/\r\n"), QByteArray()}) {
        SCOPED_TRACE(stored.toStdString());
        fresh();
        writeBytes(launcherFile("UOPfad.dat"), stored);
        answer = [&](int) { return gameFolder(); };
        const VersionCheckResult result = run();
        EXPECT_EQ(showings, 1);
        EXPECT_EQ(result.game.path(), gameFolder());
        EXPECT_EQ(result.kind, VersionCheckResult::Kind::Outdated);
    }
}

TEST_F(VersionCheckTest, NoFolderGivenEndsTheCheck) {
    const VersionCheckResult result = run();
    EXPECT_EQ(result.kind, VersionCheckResult::Kind::NoInstallPath);
    EXPECT_EQ(showings, 1);
    EXPECT_TRUE(report->alarm);
    EXPECT_EQ(report->status, "Kein Ultima-Online Installationspfad angegeben...Abbruch. Bitte "
                              "RU-Zivoduv neu starten.");
    EXPECT_EQ(result.failure.message, report->status);
    EXPECT_EQ(report->logLines,
              QStringList{"UO-Installationspfad wurde nicht eingegeben (Timer1)"});
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(QFile::exists(launcherFile("UOPfad.dat")));
}
