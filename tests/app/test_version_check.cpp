// The start-up version check with the real window, a real HTTP server on loopback and temporary
// launcher, game and Wine prefix folders.
#include "launcher_fixture.h"

#include "app/picture_control.h"
#include "core/version_check.h"
#include "support/http_test_server.h"
#include "support/proxy_fixture.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ruz;
using namespace Qt::StringLiterals;
using ruz::test::HttpTestServer;
using ruz::test::LauncherFixture;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

const char* ServerFile = "# Versionsdatei\r\n\r\n2.4|a|b|\r\n2.5|c|d|\r\n";

struct VersionCheckTest : ::testing::Test {
    HttpTestServer server;
    std::unique_ptr<LauncherFixture> f;

    void start(const char* serverFile = ServerFile) {
        if (serverFile)
            server.setFile("/RUZivoduvServer.txt", QByteArray(serverFile));
        f = std::make_unique<LauncherFixture>(QStringList{server.baseUrl()});
        f->installGame();
    }
    void run() { f->window->Timer1Timer(); }
    QString lastLogEntry() const {
        const QStringList lines = f->logLines();
        return lines.isEmpty() ? QString() : lines.last().mid(21);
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
    start();
    writeBytes(f->gameFile("RUZivoduvLokal.txt"), "2.5|x|y|\r\n");
    for (const char* leftover :
         {"CRC32liste.txt", "v1.crc", "patch1.zip", "patch1.pat", "DIDidorid.exe", "Optionen.dat"})
        writeBytes(f->launcherFile(leftover), "x");
    run();
    app::THauptformular& w = *f->window;
    EXPECT_EQ(f->memo(), "Deine installierte Version ist spielbereit.");
    EXPECT_FALSE(w.statusIsYellow());
    EXPECT_EQ(w.Label4->text(), "Installationspfad: " + f->gameFolder());
    EXPECT_TRUE(f->chainIdle());
    for (app::PictureControl* c : {w.Image2, w.Image3, w.Image4, w.Image5, w.Image6, w.Image7})
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_EQ(w.Image2->picture().toImage(), w.ImageList1[1].toImage());
    EXPECT_EQ(w.Image3->picture().toImage(), w.ImageList1[0].toImage());
    EXPECT_EQ(w.Image4->picture().toImage(), w.ImageList1[0].toImage());
    EXPECT_EQ(w.Image5->picture().toImage(), w.ImageList1[1].toImage());
    const SharedState& s = w.state();
    EXPECT_TRUE(s.SelMainServer && !s.SelBuildServer && !s.SelTestServer && s.Sel1024Client);
    EXPECT_EQ(s.VersionField2, "c");
    EXPECT_EQ(s.VersionField3, "d");
    EXPECT_EQ(QDir(f->starterDir()).entryList(QDir::Files),
              (QStringList{"Optionen.dat", "UOPfad.dat"}));
    EXPECT_TRUE(f->logLines().isEmpty());
    EXPECT_TRUE(f->errors.isEmpty());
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
    for (const Case& c : cases) {
        start();
        if (c.local)
            writeBytes(f->gameFile("RUZivoduvLokal.txt"), c.local);
        run();
        EXPECT_TRUE(f->window->Timer6->isActive()) << c.name;
        EXPECT_EQ(f->memo(), "Versionsdatei geladen. Prüfe auf Änderungen...") << c.name;
        EXPECT_FALSE(f->window->Image7->isEnabled()) << c.name;
        EXPECT_TRUE(QFile::exists(f->launcherFile("RUZivoduvServer.txt"))) << c.name;
        f->window->Timer6->stop();
    }
}

TEST_F(VersionCheckTest, ServerFileWithoutRecordsEqualsAnEmptyLocalVersion) {
    start("# nichts\r\n\r\n");
    writeBytes(f->gameFile("RUZivoduvLokal.txt"), "|x|y|\r\n");
    run();
    EXPECT_EQ(f->memo(), "Deine installierte Version ist spielbereit.");
}

TEST_F(VersionCheckTest, ServerFailuresShowTheirMessageAndLogLine) {
    struct Case {
        const char* folder; // below the server's root
        bool emptyFile;     // false: no file at all (404)
        QString memo;
        QString log;
    } cases[] = {
        {"leer/", true,
         "Fehler beim Laden der Versionsdatei...Abbruch. Bitte RU-Zivoduv neu starten.",
         "Versionsdatei RUZivoduvServer.txt ist auf dem Downloadserver nicht vorhanden oder leer "
         "(Timer1)"},
        {"falsch/", false, "Serververbindung nicht möglich. Eventuell falscher Serverpfad. Proxy?",
         "Verbindungsaufbau zum Server nicht möglich. Eventuell falscher Serverpfad. Proxy? "
         "(Timer1)"},
    };
    for (const Case& c : cases) {
        if (c.emptyFile)
            server.setFile(std::string("/") + c.folder + "RUZivoduvServer.txt", QByteArray());
        f = std::make_unique<LauncherFixture>(QStringList{server.baseUrl() + c.folder});
        f->installGame();
        run();
        EXPECT_TRUE(f->window->statusIsYellow()) << c.folder;
        EXPECT_EQ(f->memo(), c.memo) << c.folder;
        EXPECT_EQ(lastLogEntry(), c.log) << c.folder;
        EXPECT_TRUE(f->window->Image7->isEnabled()) << c.folder;
        EXPECT_FALSE(f->window->Image6->isEnabled()) << c.folder;
        EXPECT_TRUE(f->chainIdle()) << c.folder;
        EXPECT_FALSE(QFile::exists(f->launcherFile("RUZivoduvServer.txt"))) << c.folder;
    }
}

TEST_F(VersionCheckTest, UnreachableServerCountsAsAnEmptyVersionFile) {
    // A port where nothing listens.
    const int port = ruz::test::freeLoopbackPort();
    f = std::make_unique<LauncherFixture>(QStringList{QString("http://127.0.0.1:%1/").arg(port)});
    f->installGame();
    run();
    EXPECT_EQ(f->memo(),
              "Fehler beim Laden der Versionsdatei...Abbruch. Bitte RU-Zivoduv neu starten.");
    EXPECT_TRUE(f->window->Image7->isEnabled());
}

TEST_F(VersionCheckTest, ServerGoneBetweenSizeQueryAndDownload) {
    // A server that answers one HEAD request and then stops listening.
    const auto [listener, port] = ruz::test::listenOnLoopback(1);
    std::thread once([listener] {
        const int c = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        char buf[4096];
        (void)::recv(c, buf, sizeof buf, 0);
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 17\r\nConnection: close\r\n\r\n";
        (void)::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
        ::close(c);
    });
    f = std::make_unique<LauncherFixture>(QStringList{QString("http://127.0.0.1:%1/").arg(port)});
    f->installGame();
    run();
    once.join();
    EXPECT_EQ(f->memo(),
              "Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.");
    EXPECT_EQ(lastLogEntry(), "Verbindungsaufbau zum Server fehlgeschlagen (Timer1)");
    EXPECT_TRUE(f->window->Image7->isEnabled());
}

TEST_F(VersionCheckTest, VersionFileMissingOnDiskAfterTheDownload) {
    start(nullptr);
    const QString local = f->launcherFile("RUZivoduvServer.txt");
    server.setHandler("/RUZivoduvServer.txt",
                      [local](const httplib::Request& req, httplib::Response& res) {
                          if (req.method == "GET")
                              QFile::remove(local); // a virus scanner took it away
                          HttpTestServer::serve(req, res,
                                                std::make_shared<const ruz::test::ServedFile>(
                                                    ruz::test::ServedFile{QByteArray(ServerFile)}));
                      });
    run();
    EXPECT_TRUE(f->memo().startsWith("Die geladene Versionsdatei ist nicht vorhanden...Abbruch."));
    EXPECT_EQ(lastLogEntry(), "Versionsdatei RUZivoduvServer.txt ist auf der lokalen Platte nicht "
                              "vorhanden oder konnte nicht gespeichert werden (Timer1)");
    EXPECT_TRUE(f->window->Image7->isEnabled());
}

TEST_F(VersionCheckTest, DialogLoopUntilAFolderWithSkillsMulIsConfirmed) {
    server.setFile("/RUZivoduvServer.txt", QByteArray(ServerFile));
    f = std::make_unique<LauncherFixture>(QStringList{server.baseUrl()});
    // The game's registry entry in the Wine prefix pre-fills the field.
    const QString prefix = f->winePrefix.path();
    QDir().mkpath(prefix + "/drive_c/Spiele/UO");
    QDir().mkpath(prefix + "/dosdevices");
    QFile::link(prefix + "/drive_c", prefix + "/dosdevices/c:");
    writeBytes(
        prefix + "/system.reg",
        "WINE REGISTRY Version 2\n\n[Software\\\\Origin Worlds Online\\\\Ultima Online\\\\1.0] 1\n"
        "\"InstCDPath\"=\"C:\\\\Spiele\\\\UO\"\n");
    const QString empty = f->launcherDir.path() + "/kein-spiel";
    QDir().mkpath(empty);
    writeBytes(f->gameFile("Skills.mul"), "skills");
    QStringList prefilled;
    f->pathDialog->setAnswererForTests([&](app::TUOPfadangabe& d) {
        prefilled << d.Edit1->text();
        d.Edit1->setText(prefilled.size() == 1 ? empty : f->gameDir.path());
        d.ToolButton1Click();
    });
    run();
    EXPECT_EQ(prefilled.size(), 2); // shown again after the folder without Skills.mul
    EXPECT_EQ(prefilled.value(0), prefix + "/drive_c/Spiele/UO");
    EXPECT_EQ(prefilled.value(1), prefilled.value(0)); // the rejected entry is gone
    EXPECT_EQ(readBytes(f->launcherFile("UOPfad.dat")), (f->gameFolder() + "\r\n").toUtf8());
    EXPECT_EQ(f->window->Label4->text(), "Installationspfad: " + f->gameFolder());
    EXPECT_TRUE(f->window->state().PathConfirmed);
    EXPECT_TRUE(f->window->Timer6->isActive()); // no RUZivoduvLokal.txt yet
    f->window->Timer6->stop();
}

// A game folder below a home folder in another script: UOPfad.dat keeps the path exactly (as
// UTF-8 behind a byte-order mark, since Windows-1252 lacks its letters), and the next start finds
// the game there without asking again.
TEST_F(VersionCheckTest, GameFoldersInAnyScriptAreAskedForOnce) {
    for (const QString& name : {u"Пользователь/Игры/Ультима Онлайн"_s, u"玩家/游戏/网络创世纪"_s}) {
        SCOPED_TRACE(name.toStdString());
        start();
        QFile::remove(f->launcherFile("UOPfad.dat"));
        const QString folder = f->gameFolder() + name + u'/';
        writeBytes(folder + "Skills.mul", "skills");
        f->answerInstallPath([&](int) { return folder; });
        run();
        EXPECT_EQ(f->dialogShowings, 1);
        EXPECT_EQ(readBytes(f->launcherFile("UOPfad.dat")),
                  "\xEF\xBB\xBF" + folder.toUtf8() + "\r\n");
        f->window->Timer6->stop();

        // The next start, a new window on the same launcher folder.
        app::THauptformular next(f->launcherDir.path(), QStringList{server.baseUrl()});
        app::TUOPfadangabe dialog(next.state(), &next);
        next.setDialogs(&dialog, nullptr);
        int showings = 0;
        dialog.setAnswererForTests([&](app::TUOPfadangabe& d) {
            ++showings;
            d.ToolButton2Click();
        });
        next.Timer1Timer();
        EXPECT_EQ(showings, 0);
        EXPECT_EQ(next.state().UOPath, folder);
        EXPECT_EQ(next.Label4->text(), "Installationspfad: " + folder);
        EXPECT_TRUE(next.Timer6->isActive()); // on to the verification in that folder
        next.Timer6->stop();
    }
}

TEST_F(VersionCheckTest, StoredFolderWithoutSkillsMulOrEmptyPathFileShowsTheDialog) {
    for (const QByteArray& stored : {QByteArray("/nirgendwo/\r\n"), QByteArray()}) {
        start();
        writeBytes(f->launcherFile("UOPfad.dat"), stored);
        f->answerInstallPath([&](int) { return f->gameDir.path(); });
        run();
        EXPECT_EQ(f->dialogShowings, 1);
        EXPECT_EQ(f->window->state().UOPath, f->gameFolder());
        EXPECT_TRUE(f->window->Timer6->isActive());
        f->window->Timer6->stop();
    }
}

TEST_F(VersionCheckTest, CancelledDialogStopsWithoutAnyButton) {
    server.setFile("/RUZivoduvServer.txt", QByteArray(ServerFile));
    f = std::make_unique<LauncherFixture>(QStringList{server.baseUrl()});
    f->answerInstallPath([](int) { return QString(); });
    run();
    EXPECT_TRUE(f->window->statusIsYellow());
    EXPECT_EQ(f->memo(), "Kein Ultima-Online Installationspfad angegeben...Abbruch. Bitte "
                         "RU-Zivoduv neu starten.");
    EXPECT_EQ(lastLogEntry(), "UO-Installationspfad wurde nicht eingegeben (Timer1)");
    EXPECT_FALSE(f->window->state().ProcessOk);
    EXPECT_FALSE(f->window->Image7->isEnabled());
    EXPECT_TRUE(f->chainIdle());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(QFile::exists(f->launcherFile("UOPfad.dat")));
}

TEST_F(VersionCheckTest, WholeStartUpFromShowingTheWindow) {
    start();
    writeBytes(f->gameFile("RUZivoduvLokal.txt"), "2.5|x|y|\r\n");
    f->window->show();
    ASSERT_TRUE(LauncherFixture::waitUntil([&] { return f->window->Image6->isEnabled(); }));
    EXPECT_EQ(f->memo(), "Deine installierte Version ist spielbereit.");
}
