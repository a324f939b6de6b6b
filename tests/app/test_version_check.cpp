// The start-up version check through the real window: the install path dialog it shows and what
// the window shows when no folder is given. A real HTTP server on loopback, temporary launcher,
// game and Wine prefix folders. What the check itself does is tested without a window in
// tests/patch/test_version_check.cpp, its failures on the server's side in
// tests/patch/test_update_engine.cpp.
#include "launcher_fixture.h"

#include "app/picture_control.h"
#include "support/http_test_server.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace ruz;
using ruz::test::HttpTestServer;
using ruz::test::LauncherFixture;
using ruz::test::writeBytes;

namespace {

struct VersionCheckTest : ::testing::Test {
    HttpTestServer server;
    std::unique_ptr<LauncherFixture> f;

    void SetUp() override {
        server.setFile("/RUZivoduvServer.txt",
                       QByteArray("# Versionsdatei\r\n\r\n2.4|a|b|\r\n2.5|c|d|\r\n"));
        f = std::make_unique<LauncherFixture>(QStringList{server.baseUrl()});
    }
};

} // namespace

// The dialog comes pre-filled from the game's registry entry in the Wine prefix, and comes again,
// freshly filled, after a folder without Skills.mul; the confirmed folder shows under the bar.
TEST_F(VersionCheckTest, DialogComesAgainFreshlyFilledUntilAFolderWithSkillsMulIsConfirmed) {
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
    QStringList said;
    f->pathDialog->setAnswererForTests([&](app::InstallPathDialog& d) {
        prefilled << d.pathField->text();
        said << d.requestLabel->text();
        d.pathField->setText(prefilled.size() == 1 ? empty : f->gameDir.path());
        d.confirm();
    });
    ASSERT_TRUE(f->runUpdate());
    EXPECT_EQ(prefilled.size(), 2); // shown again after the folder without Skills.mul
    EXPECT_EQ(prefilled.value(0), prefix + "/drive_c/Spiele/UO");
    EXPECT_EQ(prefilled.value(1), prefilled.value(0)); // the rejected entry is gone
    // The second showing says why it comes again, in place of its request.
    ASSERT_EQ(said.size(), 2);
    EXPECT_TRUE(said[0].startsWith("Bitte hier im Feld das Verzeichnis angeben"))
        << said[0].toStdString();
    EXPECT_TRUE(said[1].startsWith("Im Verzeichnis \"" + empty + "/\" liegt keine Skills.mul"))
        << said[1].toStdString();
    EXPECT_EQ(f->window->statusHeading->text(), "Installationspfad: " + f->gameFolder());
}

// A cancelled dialog: the status area turns yellow with the message, the log book beside the
// launcher gets its line, and no button is usable.
TEST_F(VersionCheckTest, CancelledDialogShowsTheMessageInYellowWithoutAnyButton) {
    f->answerInstallPath([](int) { return QString(); });
    ASSERT_TRUE(f->runUpdate());
    app::MainWindow& w = *f->window;
    EXPECT_EQ(f->dialogShowings, 1);
    EXPECT_TRUE(w.statusIsYellow());
    EXPECT_EQ(w.statusArea->palette().color(QPalette::Text), QColor(255, 255, 0));
    EXPECT_EQ(f->memo(), "Kein Ultima-Online Installationspfad angegeben...Abbruch. Bitte "
                         "RU-Zivoduv neu starten.");
    const QStringList log = f->logLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.first().mid(21), "UO-Installationspfad wurde nicht eingegeben (Timer1)");
    for (app::PictureControl* c : {w.mainServerMark, w.buildServerMark, w.testServerMark,
                                   w.client1024Mark, w.startButton, w.settingsButton})
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_TRUE(f->updateEnded());
}
