/*
 * Tests the main window: its fixed size and the geometry of each named control, the colours of its
 * panels and LED bar, its state at the first showing, where its download base comes from, the
 * proxy read from the settings file, the rendered pixels, and how the status area scrolls. Most
 * tests give the install path dialog an empty answer at every showing and then show the window,
 * which starts the update engine.
 */
#include "launcher_fixture.h"

#include "app/picture_control.h"
#include "controls/animation.h"
#include "controls/gradient_panel.h"
#include "controls/led_progress_bar.h"
#include "core/download_base.h"
#include "platform/http_client.h"

#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace ruz;
using ruz::test::LauncherFixture;
using ruz::test::writeBytes;

TEST(MainWindow, LayoutMatchesTheForm) {
    LauncherFixture f;
    app::MainWindow& w = *f.window;
    EXPECT_EQ(w.windowTitle(), "RU-Zivoduv 2.5");
    EXPECT_EQ(w.size(), QSize(604, 456));
    // A minimum size equal to the maximum size is what keeps the window from being resized.
    EXPECT_EQ(w.minimumSize(), w.maximumSize()); // not resizable
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);

    struct Expected {
        const char* name;
        QRect geometry;
    } controls[] = {
        {"Panel1", {0, 0, 604, 242}},     {"Image1", {1, 1, 602, 240}},
        {"Label6", {6, 225, 91, 11}},     {"Panel2", {0, 242, 604, 96}},
        {"BVerlauf1", {1, 1, 602, 94}},   {"Image8", {4, 23, 143, 47}},
        {"Image9", {456, 23, 143, 47}},   {"BVerlauf2", {150, 2, 302, 89}},
        {"Image2", {4, 5, 25, 25}},       {"Image3", {4, 32, 25, 25}},
        {"Image4", {4, 58, 25, 25}},      {"Image5", {113, 32, 25, 25}},
        {"Panel5", {32, 9, 75, 19}},      {"Panel6", {32, 36, 75, 19}},
        {"Panel7", {32, 63, 75, 19}},     {"Panel8", {141, 35, 68, 19}},
        {"Bevel1", {107, 9, 8, 76}},      {"Bevel2", {210, 9, 8, 76}},
        {"Image6", {217, 6, 71, 38}},     {"Image7", {217, 46, 71, 38}},
        {"Panel4", {0, 338, 604, 11}},    {"BProgress1", {1, 0, 603, 11}},
        {"Panel3", {0, 349, 604, 107}},   {"Label4", {106, 7, 398, 13}},
        {"Memo1", {103, 22, 403, 68}},    {"Animate2", {1, 1, 100, 105}},
        {"Animate1", {503, 1, 100, 105}},
    };
    // findChild searches all descendants by object name, but each geometry is checked relative to
    // the control's own parent; Image1, for example, sits at 1,1 inside Panel1.
    for (const Expected& e : controls) {
        auto* c = w.findChild<QWidget*>(QString::fromLatin1(e.name));
        ASSERT_NE(c, nullptr) << e.name;
        EXPECT_EQ(c->geometry(), e.geometry) << e.name;
    }
    EXPECT_EQ(w.mainServerCaption->caption(), "Hauptserver");
    EXPECT_EQ(w.buildServerCaption->caption(), "Bauserver");
    EXPECT_EQ(w.testServerCaption->caption(), "Testserver");
    EXPECT_EQ(w.client1024Caption->caption(), "1024 Client");
    // Colours are compared as 0xRRGGBB integers.
    EXPECT_EQ(w.choiceBackground->fromColour(), 0xFFFFFFu);
    EXPECT_EQ(w.choiceBackground->toColour(), 0x5C5C5Cu);
    EXPECT_EQ(w.choiceCentre->fromColour(), 0x808080u);
    EXPECT_EQ(w.choiceCentre->toColour(), 0xFFFFFFu);
    EXPECT_EQ(w.progressBar->ledLight(), 0xFF8080u);
    EXPECT_EQ(w.progressBar->ledShadow(), 0xFF0000u);
    // The update's pace: the version check after 500 ms, every later step after 1000 ms.
    EXPECT_EQ(w.engine().pace().first, std::chrono::milliseconds(500));
    EXPECT_EQ(w.engine().pace().others, std::chrono::milliseconds(1000));
}

TEST(MainWindow, OpensCentredOnTheScreen) {
    LauncherFixture f;
    f.answerInstallPath([](int) { return QString(); });
    app::MainWindow& w = *f.window;
    w.show();
    EXPECT_EQ(w.geometry().center(), w.screen()->availableGeometry().center());
}

TEST(MainWindow, OpensWithFullBarEmptyStatusAndEverythingDisabled) {
    LauncherFixture f;
    f.answerInstallPath([](int) { return QString(); });
    app::MainWindow& w = *f.window;
    // The engine starts only when the window is shown, which is why it is checked before show()
    // here and again afterwards.
    EXPECT_FALSE(w.engine().running());
    w.show();
    EXPECT_EQ(w.progressBar->value(), 100);
    EXPECT_EQ(w.statusArea->toPlainText(), "");
    EXPECT_EQ(w.statusHeading->text(), "");
    EXPECT_TRUE(w.rightAnimation->active());
    EXPECT_TRUE(w.leftAnimation->active());
    for (QWidget* c :
         {static_cast<QWidget*>(w.mainServerMark), static_cast<QWidget*>(w.buildServerMark),
          static_cast<QWidget*>(w.testServerMark), static_cast<QWidget*>(w.client1024Mark),
          static_cast<QWidget*>(w.startButton), static_cast<QWidget*>(w.settingsButton)})
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    for (QWidget* c :
         {static_cast<QWidget*>(w.mainServerCaption), static_cast<QWidget*>(w.buildServerCaption),
          static_cast<QWidget*>(w.testServerCaption), static_cast<QWidget*>(w.client1024Caption)})
        EXPECT_TRUE(c->isEnabled());
    EXPECT_FALSE(w.statusPanel->isEnabled());
    // The update has started; its version check follows half a second later.
    EXPECT_TRUE(w.engine().running());
    EXPECT_EQ(w.statusArea->toPlainText(), "");
}

TEST(MainWindow, DownloadBaseFromTheFirstArgumentElseTheBuiltInDefault) {
    // An empty argument list and an empty first argument both fall back to the built-in default.
    EXPECT_EQ(LauncherFixture(QStringList{}).window->downloadBase(), defaultDownloadBase());
    EXPECT_EQ(LauncherFixture(QStringList{""}).window->downloadBase(), defaultDownloadBase());
    EXPECT_TRUE(defaultDownloadBase().startsWith("http://"));
    EXPECT_TRUE(defaultDownloadBase().endsWith("/downloads/dididorid_neu/"));
    // A URL written without its final '/' gets it: file names are appended to it.
    EXPECT_EQ(LauncherFixture(QStringList{"http://h/x", "ignored"}).window->downloadBase(),
              "http://h/x/");
    // A URL that already ends in '/' does not get a second one.
    EXPECT_EQ(LauncherFixture(QStringList{"http://h/x/"}).window->downloadBase(), "http://h/x/");
    LauncherFixture f;
    EXPECT_TRUE(f.window->launcherFolder().path().endsWith('/'));
    EXPECT_EQ(f.window->launcherFolder().path(), f.starterDir());
}

TEST(MainWindow, ProxyLinesOfTheSettingsFileGoIntoTheHttpClientOnShow) {
    LauncherFixture f;
    f.answerInstallPath([](int) { return QString(); });
    // The fifth to eighth lines give host, port, user and password, in that order.
    writeBytes(f.launcherFile("Optionen.dat"),
               "a\r\nb\r\n0\r\n1\r\nproxy.lan\r\n3128\r\nuser\r\npass\r\n");
    // The proxy is still empty before show(), so the settings file is read when the window is
    // shown, not when it is built.
    EXPECT_TRUE(f.window->engine().http().proxy().host.isEmpty());
    f.window->show();
    const platform::HttpProxy& p = f.window->engine().http().proxy();
    EXPECT_EQ(p.host, "proxy.lan");
    EXPECT_EQ(p.port, 3128);
    EXPECT_EQ(p.user, "user");
    EXPECT_EQ(p.password, "pass");
}

TEST(MainWindow, RendersBannerGradientAndFullBar) {
    LauncherFixture f;
    f.answerInstallPath([](int) { return QString(); });
    f.window->show();
    const QImage shot = f.window->grab().toImage();
    // The choice bar's gradient runs from white at its top row to 0x5E5E5E at its last.
    const QPoint bar = f.window->choiceBackground->mapTo(f.window, QPoint(300, 0));
    // The sampled column is 300 - 150 + 2 = 152 pixels into the choice bar, in window coordinates.
    EXPECT_EQ(QColor(shot.pixel(bar.x() - 150 + 2, bar.y())), QColor(255, 255, 255));
    EXPECT_EQ(QColor(shot.pixel(bar.x() - 150 + 2, bar.y() + 93)), QColor(0x5E, 0x5E, 0x5E));
    // The LED bar is full: lit up to x = 583 of the bar (exclusive).
    const QPoint led = f.window->progressBar->mapTo(f.window, QPoint(0, 0));
    // Column 582 is the last lit column, since 583 is exclusive; row 3 lies inside the bar's
    // 11-pixel height.
    EXPECT_EQ(QColor(shot.pixel(led.x() + 582, led.y() + 3)), QColor(255, 128, 128));
    // The status area is black.
    EXPECT_EQ(QColor(shot.pixel(300, 450)), QColor(Qt::black));
    // When RUZ_SCREENSHOT names a file, the rendered window is saved there so it can be looked at
    // by hand.
    if (const char* out = std::getenv("RUZ_SCREENSHOT"))
        shot.save(QString::fromLocal8Bit(out));
}

TEST(MainWindow, PatchToolOutputScrollsToItsLastLineWhileMessagesShowFromTheTop) {
    LauncherFixture f;
    f.answerInstallPath([](int) { return QString(); });
    f.window->show();
    QStringList lines;
    for (int i = 1; i <= 20; ++i)
        lines << QString("Zeile %1").arg(i);
    const QString output = lines.join("\r\n") + "\r\n";
    QPlainTextEdit* memo = f.window->statusArea;
    // processEvents lets the pending layout and scrolling finish first; cursorForPosition then
    // names the text block at height y in the viewport.
    auto lineAt = [memo](int y) {
        QCoreApplication::processEvents();
        return memo->cursorForPosition(QPoint(2, y)).block().text();
    };
    // Four pixels above the bottom edge of the viewport, so the sample falls inside the last
    // visible line.
    const int bottom = memo->viewport()->height() - 4;
    // Tool output is scrolled so that its last line, "Zeile 20", sits at the bottom.
    f.window->showStatusOutput(output);
    EXPECT_EQ(lineAt(bottom), "Zeile 20");
    // The same 20 lines set as a status message start at the top, with "Zeile 1".
    f.window->setStatusText(output);
    EXPECT_EQ(lineAt(2), "Zeile 1");
}
