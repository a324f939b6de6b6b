// The launcher's windows as a player meets them on an X desktop: the real program as a child
// process on the test's Xvfb (no window manager places anything there), its windows found, read
// and clicked through the X server with xdotool, as the mouse and keyboard would.
#include "e2e_support.h"

#include "app/settings_dialog.h"
#include "platform/textfile.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QRect>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace ruz;
using namespace ruz::test;

void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}

namespace {

// The test's Xvfb screen (e2e_main.cpp).
const QRect Screen(0, 0, 1024, 768);

const QString MainCaption = "RU-Zivoduv 2.5";
const QString PathCaption = "Ultima Online Installationspfad";
const QString SettingsCaption = "Optionen RUZivoduv";

struct XWindow {
    QString name;
    QRect geometry;
};

RunResult xdotool(const QStringList& args) {
    return run("xdotool", args, 20000);
}

// The mapped top-level windows of a process, with their titles and their places on the screen
// as the X server has them.
QList<XWindow> visibleWindows(qint64 pid) {
    QList<XWindow> windows;
    const RunResult found = xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)});
    for (const QString& id : found.out.split('\n', Qt::SkipEmptyParts)) {
        XWindow w;
        w.name = xdotool({"getwindowname", id}).out.chopped(1);
        int x = 0, y = 0, width = 0, height = 0;
        for (const QString& line : xdotool({"getwindowgeometry", "--shell", id}).out.split('\n')) {
            const QString value = line.section('=', 1);
            if (line.startsWith("X="))
                x = value.toInt();
            else if (line.startsWith("Y="))
                y = value.toInt();
            else if (line.startsWith("WIDTH="))
                width = value.toInt();
            else if (line.startsWith("HEIGHT="))
                height = value.toInt();
        }
        w.geometry = QRect(x, y, width, height);
        windows.append(w);
    }
    return windows;
}

QString describe(const QList<XWindow>& windows) {
    QStringList lines;
    for (const XWindow& w : windows)
        lines << QStringLiteral("\"%1\" at %2,%3 %4x%5")
                     .arg(w.name)
                     .arg(w.geometry.x())
                     .arg(w.geometry.y())
                     .arg(w.geometry.width())
                     .arg(w.geometry.height());
    return lines.join('\n');
}

// A window of its own size in the middle of the screen.
QRect centred(const QSize& size) {
    return QRect(QPoint((Screen.width() - size.width()) / 2, (Screen.height() - size.height()) / 2),
                 size);
}

// Where a control's middle lies in its window, taken from an unmapped instance of that window.
QPoint middleIn(QWidget* window, QWidget* control) {
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    const QPoint at = control->mapTo(window, control->rect().center());
    window->hide();
    return at;
}

// A click of the given button at a point of the screen, through the X server.
void clickAt(const QPoint& at, int button) {
    const RunResult r = xdotool({"mousemove", "--sync", QString::number(at.x()),
                                 QString::number(at.y()), "click", QString::number(button)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

class WindowManners : public ::testing::Test {
protected:
    void TearDown() override {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished();
        }
    }

    void start(const DemoShard& shard, const QString& url) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("WINEPREFIX", prefix.path()); // no registry entry: the path field starts empty
        env.insert("RUZ_DEMO_RECORD", pictures.path()); // prints each status text
        env.remove("RUZ_DEMO_START");
        env.insert("RUZ_DEMO_CLIENT_REPORT", report.filePath("client.txt"));
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        launcher.setProcessEnvironment(env);
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&launcher, &QProcess::readyRead, &launcher,
                         [this] { out += QString::fromUtf8(launcher.readAll()); });
        launcher.start(shard.launcher() + "RUZivoduv", {url});
    }

    // Waits until a window of the launcher has this title; every window then on the screen.
    std::optional<XWindow> waitForWindow(const QString& name, QList<XWindow>* all = nullptr) {
        std::optional<XWindow> found;
        QList<XWindow> windows;
        waitUntil(
            [&] {
                windows = visibleWindows(launcher.processId());
                for (const XWindow& w : windows)
                    if (w.name == name)
                        found = w;
                return found.has_value() || launcher.state() == QProcess::NotRunning;
            },
            30000);
        if (all)
            *all = windows;
        if (!found)
            ADD_FAILURE() << "no window \"" << name.toStdString() << "\""
                          << (launcher.state() == QProcess::NotRunning ? " (the launcher ended)"
                                                                       : "")
                          << "; windows:\n"
                          << describe(windows).toStdString() << "\nlauncher output:\n"
                          << out.toStdString();
        return found;
    }

    bool waitForGone(const QString& name) {
        return waitUntil(
            [&] {
                for (const XWindow& w : visibleWindows(launcher.processId()))
                    if (w.name == name)
                        return false;
                return true;
            },
            20000);
    }

    QTemporaryDir prefix, pictures, report;
    QProcess launcher;
    QString out;
};

TEST_F(WindowManners, CentredWindowsUnderTheirOwnCaptionsAndClicksOfTheLeftButtonOnly) {
    DemoShard shard;
    Nginx nginx(shard.download());
    // No stored game folder: the version check asks for it. The game is current, so the answer
    // leads straight to the ready state.
    QFile::remove(shard.launcher() + "UOPfad.dat");
    platform::saveLines(shard.game() + "RUZivoduvLokal.txt", {"2.5|client.exe|client1024.exe|"});

    // The controls' places inside their windows.
    app::MainWindow form(shard.launcher(), {});
    app::InstallPathDialog pathForm;
    app::SettingsDialog settingsForm(shard.launcher());
    const QPoint edit = middleIn(&pathForm, pathForm.pathField);
    const QPoint confirm = middleIn(&pathForm, pathForm.confirmButton);
    auto* cancelButton = settingsForm.findChild<QToolButton*>("ToolButton2");
    ASSERT_NE(cancelButton, nullptr);
    const QPoint cancel = middleIn(&settingsForm, cancelButton);
    const QPoint startButton = form.startButton->mapTo(&form, form.startButton->rect().center());
    const QPoint settingsButton =
        form.settingsButton->mapTo(&form, form.settingsButton->rect().center());
    const QPoint buildServer =
        form.buildServerCaption->mapTo(&form, form.buildServerCaption->rect().center());

    start(shard, nginx.url());
    QList<XWindow> windows;
    const auto pathDialog = waitForWindow(PathCaption, &windows);
    ASSERT_TRUE(pathDialog);
    EXPECT_EQ(pathDialog->geometry, centred({433, 189}));
    std::optional<XWindow> main;
    for (const XWindow& w : windows)
        if (w.name == MainCaption)
            main = w;
    ASSERT_TRUE(main) << describe(windows).toStdString();
    EXPECT_EQ(main->geometry, centred({604, 456}));
    EXPECT_EQ(windows.size(), 2) << describe(windows).toStdString();

    // Type the folder and press Enter in the field: no folder browser opens (it would take the
    // following click on confirm for itself), and the confirm button goes on.
    clickAt(pathDialog->geometry.topLeft() + edit, 1);
    ASSERT_EQ(xdotool({"type", "--delay", "2", shard.game()}).exitCode, 0);
    ASSERT_EQ(xdotool({"key", "Return"}).exitCode, 0);
    clickAt(pathDialog->geometry.topLeft() + confirm, 1);
    ASSERT_TRUE(waitUntil([&] { return out.contains("* " + ReadyText); }, 30000))
        << out.toStdString() << "\nwindows:\n"
        << describe(visibleWindows(launcher.processId())).toStdString();
    EXPECT_EQ(fileLines(shard.launcher() + "UOPfad.dat"), QStringList{shard.game()});

    // Right clicks on the start picture and on "Bauserver" do nothing: the launcher neither starts
    // the game (it would close after the start) nor changes the server.
    const QPoint origin = main->geometry.topLeft();
    clickAt(origin + startButton, 3);
    clickAt(origin + buildServer, 3);
    clickAt(origin + settingsButton, 1);
    const auto settings = waitForWindow(SettingsCaption);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->geometry, centred({463, 476}));
    clickAt(settings->geometry.topLeft() + cancel, 1);
    ASSERT_TRUE(waitForGone(SettingsCaption));

    clickAt(origin + startButton, 1);
    ASSERT_TRUE(launcher.waitForFinished(30000)) << out.toStdString();
    EXPECT_EQ(launcher.exitCode(), 0);
    const QString clientReport = report.filePath("client.txt");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(clientReport).size() > 0; }, 20000));
    const QStringList client = QString::fromUtf8(readBytes(clientReport)).split('\n');
    EXPECT_TRUE(client.contains("Loginserver: LoginServer=login.theqm.example,5005"))
        << client.join('\n').toStdString();
}

} // namespace
