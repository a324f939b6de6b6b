// The ready window without a mouse: Tab through the marks and buttons, Space and Enter to work
// them, the focus frame only while the keyboard is in use, and what a screen reader learns of
// each control through Qt's accessibility interface.
#include "launcher_fixture.h"

#include "app/picture_control.h"
#include "platform/textfile.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace ruz;
using ruz::test::LauncherFixture;
using ruz::test::writeBytes;

namespace {

struct ReadyByKeyboard {
    LauncherFixture f;
    QStringList started;

    ReadyByKeyboard() {
        f.installGame();
        writeBytes(f.gameFile("RUZivoduvLokal.txt"), "2.5|client.exe|client1024.exe|\r\n");
        writeBytes(f.gameFile("client.exe"), "#!/bin/sh\n");
        writeBytes(f.gameFile("login.cfg"), "LoginServer=old.example,2593\r\n");
        f.window->setProgramStarter(
            [this](const QString& file, const QString&, const QString&, int) {
                started.append(file);
                return true;
            });
        app::MainWindow& w = *f.window;
        w.setStatusText("Deine installierte Version ist spielbereit.");
        w.gameLaunch().offer(GameFolder(f.gameFolder()), false);
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    }

    // The window gives its first control the focus when it becomes active (unframed); before
    // that, the first Tab does.
    void tabToFirst() {
        if (!QApplication::focusWidget())
            key(Qt::Key_Tab);
    }

    void key(Qt::Key k) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : f.window, k);
    }
};

QString name(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
}
QAccessible::Role role(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->role();
}
bool checked(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->state().checked;
}

TEST(KeyboardAccess, TabSpaceAndEnterChooseBauserverAndStartTheClient) {
    ReadyByKeyboard r;
    app::MainWindow& w = *r.f.window;
    r.tabToFirst();
    ASSERT_EQ(QApplication::focusWidget(), w.mainServerMark);
    r.key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.buildServerMark);
    r.key(Qt::Key_Space);
    EXPECT_EQ(w.gameLaunch().choice().server, launch::Server::Build);
    EXPECT_EQ(w.buildServerMark->picture().toImage(), w.markPictures[1].toImage());
    EXPECT_TRUE(checked(w.buildServerMark));
    EXPECT_FALSE(checked(w.mainServerMark));

    r.key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.testServerMark);
    r.key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.client1024Mark);
    r.key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.startButton);
    r.key(Qt::Key_Return);
    ASSERT_EQ(r.started.size(), 1);
    EXPECT_TRUE(r.started[0].endsWith("client.exe"));
    EXPECT_TRUE(ruz::test::readBytes(r.f.gameFile("login.cfg")).contains(",5006\r\n"));
    EXPECT_TRUE(r.f.errors.isEmpty());
}

TEST(KeyboardAccess, ScreenReadersLearnNameRoleAndChoice) {
    ReadyByKeyboard r;
    app::MainWindow& w = *r.f.window;
    const struct {
        QWidget* control;
        const char* name;
        QAccessible::Role role;
        bool checked;
    } controls[] = {
        {w.mainServerMark, "Hauptserver", QAccessible::RadioButton, true},
        {w.buildServerMark, "Bauserver", QAccessible::RadioButton, false},
        {w.testServerMark, "Testserver", QAccessible::RadioButton, false},
        {w.client1024Mark, "1024 Client", QAccessible::CheckBox, false},
        {w.startButton, "Start", QAccessible::Button, false},
        {w.settingsButton, "Optionen", QAccessible::Button, false},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(name(c.control), QString::fromUtf8(c.name));
        EXPECT_EQ(role(c.control), c.role) << c.name;
        EXPECT_EQ(checked(c.control), c.checked) << c.name;
        EXPECT_EQ(c.control->focusPolicy(), Qt::TabFocus) << c.name;
    }
    // The pictures that only decorate take no focus.
    EXPECT_EQ(w.leftEmblem->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(w.rightEmblem->focusPolicy(), Qt::NoFocus);
}

TEST(KeyboardAccess, TheFocusFrameShowsOnlyWhileTheKeyboardIsInUse) {
    ReadyByKeyboard r;
    app::MainWindow& w = *r.f.window;
    r.tabToFirst();
    // Focus that came with the window, not by the keyboard, draws no frame.
    const QImage atRest = w.buildServerMark->grab().toImage();
    w.mainServerMark->clearFocus();
    const QImage firstAtRest = w.mainServerMark->grab().toImage();
    w.mainServerMark->setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_EQ(w.mainServerMark->grab().toImage(), firstAtRest);
    r.key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.buildServerMark);
    EXPECT_NE(w.buildServerMark->grab().toImage(), atRest);
    // A click with the mouse: the mouse is in use again, and the frame goes.
    QTest::mouseClick(w.buildServerMark, Qt::LeftButton);
    // (The click chose Bauserver: its mark lights, with focus and without alike.)
    const QImage chosen = w.buildServerMark->grab().toImage();
    w.buildServerMark->clearFocus();
    EXPECT_EQ(w.buildServerMark->grab().toImage(), chosen);
    // Focus that comes by a click, not by the keyboard, draws no frame either.
    w.buildServerMark->setFocus(Qt::MouseFocusReason);
    const QImage clicked = w.buildServerMark->grab().toImage();
    w.buildServerMark->clearFocus();
    EXPECT_EQ(w.buildServerMark->grab().toImage(), clicked);
}

} // namespace
