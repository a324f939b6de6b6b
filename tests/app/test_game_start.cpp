// The player's side of the ready window: choosing a server by clicking its caption, the
// "1024 Client" switch, and the start button rewriting the game's configuration and starting
// the client — with real clicks on the real window.
#include "launcher_fixture.h"

#include "app/picture_control.h"
#include "launch/scrambling.h"
#include "platform/textfile.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace ruz;
using ruz::test::LauncherFixture;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

// Sends the press straight to the widget at its centre, with no real pointer involved; the button
// is both the trigger and the only button held.
void press(QWidget* w, Qt::MouseButton button) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent event(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

void release(QWidget* w, Qt::MouseButton button) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // After the release no button is held, as after letting go of the only pressed button.
    QMouseEvent event(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    press(w, button);
    release(w, button);
}

// One recorded call of the program starter; show stays -1 until a call fills it.
struct Started {
    QString file, params, folder;
    int show = -1;
};

struct ReadyWindow {
    LauncherFixture f;
    QList<Started> started;

    // optionen becomes Optionen.dat; a null array writes no file, which gives the tests their
    // no-settings case.
    explicit ReadyWindow(const QByteArray& optionen) {
        f.installGame();
        // Version, normal client and 1024 client, separated by bars; the start button depends on
        // this file, as the missing-record test shows.
        writeBytes(f.gameFile("RUZivoduvLokal.txt"), "2.5|client.exe|client1024.exe|\r\n");
        writeBytes(f.gameFile("client.exe"), "#!/bin/sh\n");
        writeBytes(f.gameFile("client1024.exe"), "#!/bin/sh\n");
        writeBytes(f.gameFile("uo.cfg"), "AcctID=alt\r\nWindowMode=on\r\n");
        writeBytes(f.gameFile("login.cfg"), "LoginServer=old.example,2593\r\n");
        if (!optionen.isNull())
            writeBytes(f.launcherFile("Optionen.dat"), optionen);
        // Records each start request and reports success, instead of starting a process.
        f.window->setProgramStarter(
            [this](const QString& file, const QString& params, const QString& folder, int show) {
                started.append({file, params, folder, show});
                return true;
            });
        // The ready state as an update of a current game folder leaves it.
        f.window->setStatusText("Deine installierte Version ist spielbereit.");
        // Offers the folder as ready; before this offer the mark pictures do not react, as
        // CaptionsWorkBeforeTheReadyStateButThePicturesDoNot shows.
        f.window->gameLaunch().offer(GameFolder(f.gameFolder()), true);
        f.window->show();
    }
};

// The lines are the account, the scrambled password and the close-after-start flag, then fields
// these tests keep fixed.
QByteArray optionenFile(const QString& account, const QString& password, bool close) {
    return platform::joinLinesAnsi({account, launch::scramblePassword(password), close ? "1" : "0",
                                    "0", "0.0.0.0", "0", "", ""});
}

} // namespace

TEST(GameStart, BauserverThenStartWritesConfigsAndStartsThe1024Client) {
    ReadyWindow r(optionenFile("held", "geheim", false));
    app::MainWindow& w = *r.f.window;
    click(w.buildServerCaption); // the caption "Bauserver"
    // A mark shows markPictures[1] when chosen and markPictures[0] when not.
    EXPECT_EQ(w.buildServerMark->picture().toImage(), w.markPictures[1].toImage());
    EXPECT_EQ(w.mainServerMark->picture().toImage(), w.markPictures[0].toImage());
    click(w.startButton);
    ASSERT_EQ(r.started.size(), 1);
    EXPECT_TRUE(r.started[0].file.endsWith("client1024.exe"));
    EXPECT_EQ(r.started[0].params, "");
    EXPECT_EQ(r.started[0].folder, r.f.gameFolder());
    EXPECT_EQ(r.started[0].show, 1);
    // The account replaces the old AcctID, the other lines stay, and the scrambled password and
    // RememberAcctPW are appended.
    EXPECT_EQ(readBytes(r.f.gameFile("uo.cfg")),
              QByteArray("AcctID=held\r\nWindowMode=on\r\nAcctPassword=trurvz\r\n"
                         "RememberAcctPW=on\r\n"));
    const QByteArray login = readBytes(r.f.gameFile("login.cfg"));
    EXPECT_TRUE(login.startsWith(";Loginzeile generiert durch RU-Zivoduv\r\nLoginServer="));
    // The build server's line at port 5006 is written first, and the previous login line is kept
    // but commented out with a semicolon.
    EXPECT_TRUE(login.contains(",5006\r\n;LoginServer=old.example,2593\r\n"));
    // With the close flag "0", the window minimises after starting instead of closing.
    EXPECT_TRUE(w.isMinimized());
    EXPECT_TRUE(r.f.errors.isEmpty());
}

TEST(GameStart, The1024SwitchOffStartsTheNormalClientAndCloseAfterStartClosesTheWindow) {
    ReadyWindow r(optionenFile("held", "pw", true));
    app::MainWindow& w = *r.f.window;
    // The 1024 switch starts switched on, as the test on other buttons confirms, so one click
    // turns it off.
    click(w.client1024Mark);
    EXPECT_FALSE(w.gameLaunch().choice().client1024);
    EXPECT_EQ(w.client1024Mark->picture().toImage(), w.markPictures[0].toImage());
    click(w.startButton);
    ASSERT_EQ(r.started.size(), 1);
    EXPECT_TRUE(r.started[0].file.endsWith("client.exe"));
    // The close flag "1" hides the window after the start.
    EXPECT_FALSE(w.isVisible());
}

TEST(GameStart, WithoutSettingsFileTheAccountIsLeftAloneAndTheLauncherMinimises) {
    ReadyWindow r(QByteArray{});
    click(r.f.window->startButton);
    EXPECT_EQ(r.started.size(), 1);
    // Without Optionen.dat, uo.cfg stays unchanged byte for byte.
    EXPECT_EQ(readBytes(r.f.gameFile("uo.cfg")), QByteArray("AcctID=alt\r\nWindowMode=on\r\n"));
    EXPECT_TRUE(r.f.window->isMinimized());
}

TEST(GameStart, MissingLocalVersionRecordStartsNothing) {
    ReadyWindow r(QByteArray{});
    // Removed after the offer, so the record is only missed when the start button is clicked.
    QFile::remove(r.f.gameFile("RUZivoduvLokal.txt"));
    click(r.f.window->startButton);
    EXPECT_TRUE(r.started.isEmpty());
    EXPECT_TRUE(r.f.window->statusIsYellow());
    EXPECT_EQ(r.f.memo(), "Die Datei RUZivoduvlokal.txt fehlt in deiner UO-Installation. Starte "
                          "den RUZivoduv bitte einmal neu.");
    EXPECT_TRUE(r.f.logLines().last().endsWith(" Datei RUZivoduvlokal.txt fehlt lokal (Button1)"));
    EXPECT_FALSE(r.f.window->isMinimized());
}

TEST(GameStart, CaptionsWorkBeforeTheReadyStateButThePicturesDoNot) {
    LauncherFixture f;
    // This fixture never installs a game, so the window is still in its updating state.
    click(f.window->testServerCaption); // "Testserver" while still updating
    EXPECT_EQ(f.window->gameLaunch().choice().server, launch::Server::Test);
    // The mark picture stays inert until the ready offer.
    click(f.window->mainServerMark); // disabled: no effect
    EXPECT_EQ(f.window->gameLaunch().choice().server, launch::Server::Test);
}

TEST(GameStart, ButtonPicturesLookPressedWhileHeld) {
    ReadyWindow r(QByteArray{});
    app::MainWindow& w = *r.f.window;
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, w.settingsButton->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.settingsButton, &press);
    // buttonPictures holds start up, start pressed, settings up and settings pressed, at 0 to 3.
    EXPECT_EQ(w.settingsButton->picture().toImage(), w.buttonPictures[3].toImage());
    int shown = 0;
    // Set between press and release, because the click fires on release.
    w.setSettingsRunner([&] { ++shown; });
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.settingsButton->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.settingsButton, &release);
    EXPECT_EQ(w.settingsButton->picture().toImage(), w.buttonPictures[2].toImage());
    EXPECT_EQ(shown, 1); // the click opened the settings
}

TEST(GameStart, OnlyTheLeftButtonClicksButAnyButtonPressesTheButtonPictures) {
    ReadyWindow r(QByteArray{});
    app::MainWindow& w = *r.f.window;
    int settingsShown = 0;
    w.setSettingsRunner([&] { ++settingsShown; });
    // Right and middle buttons change the pictures but trigger no action.
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        press(w.startButton, button);
        EXPECT_EQ(w.startButton->picture().toImage(), w.buttonPictures[1].toImage()) << button;
        release(w.startButton, button);
        EXPECT_EQ(w.startButton->picture().toImage(), w.buttonPictures[0].toImage()) << button;
        click(w.settingsButton, button);
        EXPECT_EQ(w.settingsButton->picture().toImage(), w.buttonPictures[2].toImage()) << button;
        click(w.buildServerCaption, button); // "Bauserver"
        click(w.testServerMark, button);     // the mark of "Testserver"
        click(w.client1024Caption, button);  // "1024 Client"
    }
    EXPECT_TRUE(r.started.isEmpty());
    EXPECT_EQ(settingsShown, 0);
    // Both defaults survive: the main server and the 1024 client.
    EXPECT_EQ(w.gameLaunch().choice().server, launch::Server::Main);
    EXPECT_TRUE(w.gameLaunch().choice().client1024);

    // A right button let go while the left one is held does not spoil the left click.
    press(w.startButton, Qt::LeftButton);
    click(w.startButton, Qt::RightButton);
    EXPECT_TRUE(r.started.isEmpty());
    // The left release alone completes the click and starts the client exactly once.
    release(w.startButton, Qt::LeftButton);
    EXPECT_EQ(r.started.size(), 1);
}
