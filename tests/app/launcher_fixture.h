// The real main window on temporary launcher and game folders, with a fixture Wine prefix and
// the top-level error box replaced by a recorder. Shared by the window-level tests.
#pragma once

#include "app/launcher.h"
#include "patch/update_engine.h"
#include "platform/error.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

namespace ruz::test {

class LauncherFixture {
public:
    explicit LauncherFixture(const QStringList& arguments = {}) {
        setenv("WINEPREFIX", QFile::encodeName(winePrefix.path()).constData(), 1);
        unsetenv("http_proxy");
        previousReporter =
            platform::setErrorReporter([this](const QString& message) { errors.append(message); });
        launcher = std::make_unique<app::Launcher>(launcherDir.path(), arguments);
        window = &launcher->window;
        pathDialog = &launcher->installPathDialog();
        // Broken requests are asked again after pauses of a few milliseconds, not seconds.
        window->engine().setRetryPauses({std::chrono::milliseconds(5),
                                         std::chrono::milliseconds(10),
                                         std::chrono::milliseconds(20)});
    }
    ~LauncherFixture() {
        launcher.reset();
        platform::setErrorReporter(previousReporter);
        unsetenv("WINEPREFIX");
    }

    QString starterDir() const { return launcherDir.path() + u'/'; }
    QString gameFolder() const { return gameDir.path() + u'/'; }
    QString launcherFile(const QString& name) const { return starterDir() + name; }
    QString gameFile(const QString& name) const { return gameFolder() + name; }

    // A game folder that the version check accepts, remembered in UOPfad.dat.
    void installGame() {
        writeBytes(gameFile("Skills.mul"), "skills");
        writeBytes(launcherFile("UOPfad.dat"), gameFolder().toUtf8() + "\r\n");
    }

    // Answers every showing of the install path dialog with this text (empty: cancel).
    void answerInstallPath(std::function<QString(int showing)> answer) {
        pathDialog->setAnswererForTests([this, answer](app::InstallPathDialog& d) {
            const QString text = answer(++dialogShowings);
            if (text.isNull()) {
                d.cancel();
                return;
            }
            d.pathField->setText(text);
            d.confirm();
        });
    }

    // Runs the event loop until the condition holds or the time is up.
    static bool waitUntil(const std::function<bool()>& condition, int ms = 20000) {
        return test::waitUntil(condition, ms);
    }

    // The update has ended (or never started).
    bool updateEnded() const { return !window->engine().running(); }

    // The update at a test's pace: no waiting between steps, no pause after a fatal error.
    void fastUpdate() {
        window->engine().setPace({std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                  std::chrono::milliseconds(0)});
    }

    // Runs a whole update at a test's pace, as the window starts it, until it ends.
    bool runUpdate() {
        fastUpdate();
        window->engine().start();
        return waitUntil([this] { return updateEnded(); }, 60000);
    }

    QString memo() const { return window->statusArea->toPlainText(); }
    QStringList logLines() const {
        if (!QFile::exists(launcherFile("Errorlog.dat")))
            return {};
        QStringList lines = QString::fromLatin1(readBytes(launcherFile("Errorlog.dat")))
                                .split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }

    QTemporaryDir launcherDir, gameDir, winePrefix;
    std::unique_ptr<app::Launcher> launcher;
    app::MainWindow* window = nullptr;
    app::InstallPathDialog* pathDialog = nullptr;
    QStringList errors;
    int dialogShowings = 0;

private:
    platform::ErrorReporter previousReporter;
};

} // namespace ruz::test
