// The install path dialog's offer to install the game into an empty folder from the shard's file
// store, through the real window: the question it asks and what follows each answer. A real HTTP
// server on loopback serves a small shard written by ruz-tool (mkcrc, store).
#include "launcher_fixture.h"

#include "support/http_test_server.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>

using namespace ruz;
using ruz::test::HttpTestServer;
using ruz::test::LauncherFixture;
using ruz::test::readBytes;
using ruz::test::snapshot;
using ruz::test::writeBytes;

namespace {

struct InstallOfferTest : ::testing::Test {
    QTemporaryDir shard;
    HttpTestServer server;
    std::unique_ptr<LauncherFixture> f;
    QString original() const { return shard.path() + "/original/"; }
    QString download() const { return shard.path() + "/download/"; }
    // The questions asked, and the answer given to each.
    QStringList questions;
    bool install = true;
    QTimer answerer;

    void SetUp() override {
        writeBytes(original() + "Skills.mul", "skills");
        writeBytes(original() + "art.mul", QByteArray(50000, 'a'));
        writeBytes(download() + "RUZivoduvServer.txt", "1.0|client.exe|client1024.exe|\r\n");
        writeBytes(download() + "CRC32liste.txt", "A|a.crc|1||A|1.0|\r\n");
        ASSERT_EQ(test::runRuzTool({"mkcrc", "-o", download() + "a.crc", original()}).exitCode, 0);
        ASSERT_EQ(test::runRuzTool({"store", original(), download()}).exitCode, 0);
        serveShard();
        f = std::make_unique<LauncherFixture>(QStringList{server.baseUrl()});
        // The question is a modal box: answered from the event loop once it shows.
        QObject::connect(&answerer, &QTimer::timeout, &answerer, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            questions << box->text();
            box->findChild<QPushButton*>(install ? "installButton" : "noInstallButton")->click();
        });
        answerer.start(5);
    }

    void serveShard() {
        for (const auto& [name, bytes] : snapshot(download()))
            server.setFile(("/" + name).toStdString(), bytes);
    }
};

} // namespace

// A folder that does not exist yet: the player is asked, with how much is fetched and how much
// space the game needs, and the game is installed there; the window ends ready.
TEST_F(InstallOfferTest, AConfirmedNewFolderIsInstalledAfterOneQuestion) {
    const QString folder = f->starterDir() + "Spiele/UO/";
    f->answerInstallPath([&](int showing) { return showing == 1 ? folder : QString(); });
    ASSERT_TRUE(f->runUpdate());
    EXPECT_EQ(f->dialogShowings, 1);
    ASSERT_EQ(questions.size(), 1)
        << f->memo().toStdString() << f->logLines().join('\n').toStdString();
    EXPECT_TRUE(questions[0].startsWith("Im Verzeichnis \"" + folder +
                                        "\" ist Ultima-Online noch nicht installiert."))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains(" geladen, das Spiel braucht 48,8 KB auf der Festplatte"))
        << questions[0].toStdString();
    EXPECT_EQ(f->memo(), "Deine installierte Version ist spielbereit.");
    std::map<QString, QByteArray> expected = snapshot(original());
    expected["RUZivoduvLokal.txt"] = "1.0|client.exe|client1024.exe|\r\n";
    expected["uo.cfg"] = "";
    expected["login.cfg"] = "";
    EXPECT_EQ(snapshot(folder), expected);
    EXPECT_EQ(readBytes(f->launcherFile("UOPfad.dat")), folder.toUtf8() + "\r\n");
    EXPECT_TRUE(f->errors.isEmpty()) << f->errors.join('\n').toStdString();
}

// Where nothing is installed the dialog comes again as it always has, saying the folder holds no
// Skills.mul: the player declines the question; the folder holds other files (no question); the
// store lacks a file of the current version (no question).
TEST_F(InstallOfferTest, WithoutAnInstallTheDialogComesAgainAsBefore) {
    enum class Case { Declined, OtherFiles, StoreLacksAFile };
    for (const Case c : {Case::Declined, Case::OtherFiles, Case::StoreLacksAFile}) {
        SCOPED_TRACE(int(c));
        f = std::make_unique<LauncherFixture>(QStringList{server.baseUrl()});
        questions.clear();
        install = c != Case::Declined;
        const QString folder = f->starterDir() + "leer/";
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c == Case::OtherFiles)
            writeBytes(folder + "notiz.txt", "meins");
        if (c == Case::StoreLacksAFile) {
            for (const QString& name :
                 QDir(download() + "RUZivoduvSpeicher").entryList(QDir::Files))
                if (name.endsWith("-6.gz"))
                    server.setHandler(
                        ("/RUZivoduvSpeicher/" + name).toStdString(),
                        [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        }
        QStringList said;
        f->pathDialog->setAnswererForTests([&](app::InstallPathDialog& d) {
            said << d.requestLabel->text();
            if (said.size() == 1) {
                d.pathField->setText(folder);
                d.confirm();
            } else {
                d.cancel();
            }
        });
        ASSERT_TRUE(f->runUpdate());
        EXPECT_EQ(questions.size(), c == Case::Declined ? 1 : 0);
        ASSERT_EQ(said.size(), 2);
        EXPECT_TRUE(said[1].startsWith("Im Verzeichnis \"" + folder + "\" liegt keine Skills.mul"))
            << said[1].toStdString();
        EXPECT_TRUE(f->window->statusIsYellow());
        EXPECT_EQ(snapshot(folder).size(), c == Case::OtherFiles ? 1u : 0u);
        EXPECT_FALSE(QFile::exists(f->launcherFile("RUZivoduvInstallation.dat")));
        serveShard();
    }
}
