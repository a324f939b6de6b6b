// How the window shows the update's events and outcome: the status area, its heading and the
// bar.
#include "app/main_window.h"

#include "app/fonts.h"
#include "app/install_path_dialog.h"
#include "app/picture_control.h"
#include "build_settings.h"
#include "controls/animation.h"
#include "controls/gradient_panel.h"
#include "controls/led_progress_bar.h"
#include "controls/screen_centre.h"
#include "core/desktop_texts.h"
#include "core/download_base.h"
#include "core/folders.h"
#include "core/logbook.h"
#include "launch/game_launch.h"
#include "patch/update_engine.h"
#include "platform/desktop_session.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/pump.h"
#include "platform/shell.h"

#include "app/window_look.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QTimer>

namespace ruz::app {

// The window renders one engine at a time: the one of the start, or the one of a check of the game
// files that the player asked for.
void MainWindow::makeEngine(bool checkGameFiles) {
    // A later run keeps the pace of the first (tests quicken it).
    const patch::UpdatePace pace = engine_ ? engine_->pace() : patch::UpdatePace();
    engine_ = std::make_unique<patch::UpdateEngine>(
        patch::UpdateEngine::Setup{launcher_, downloadBase_,
                                   [this](const QString& whyAgain) -> std::optional<QString> {
                                       InstallPathDialog& dialog = installPathDialog_();
                                       dialog.setWhyAskedAgain(whyAgain);
                                       return dialog.ask();
                                   },
                                   pace, checkGameFiles});
    // An empty folder that the shard's file store can install the game into: the player is asked.
    engine_->setInstallQuestion([this](const patch::InstallOffer& offer) {
        return askToInstall(this, patch::installQuestion(offer));
    });
    connect(engine_.get(), &patch::UpdateEngine::statusShown, this,
            [this](const QString& text, bool alarm) {
                if (alarm)
                    setStatusYellow();
                setStatusText(text);
            });
    connect(engine_.get(), &patch::UpdateEngine::headingShown, statusHeading, &QLabel::setText);
    connect(engine_.get(), &patch::UpdateEngine::toolOutput, this,
            [this](const QStringList& lines) {
                QString text;
                for (const QString& line : lines)
                    text += line + QStringLiteral("\r\n");
                showStatusOutput(text);
            });
    connect(engine_.get(), &patch::UpdateEngine::progressed, this, [this](const Progress& p) {
        if (p.bytesDone >= 0 && p.percent != 100)
            setByteProgress(p.bytesDone, p.bytesTotal);
        if (p.percent != Progress::BarUnchanged)
            setProgress(p.percent);
    });
    connect(engine_.get(), &patch::UpdateEngine::finished, this,
            [this](const patch::UpdateOutcome& outcome) { renderOutcome(outcome); });
}

// A new run of the update that verifies the game files whatever the version record says and mends
// what differs; the choice bar waits until it has ended. Only once an update has ended: the
// settings dialog, which asks for it, is offered only then.
void MainWindow::checkGameFiles() {
    if (engine_->running())
        return;
    setMarksEnabled(false);
    setStartButtonEnabled(false);
    setSettingsButtonEnabled(false);
    yellow_ = false;
    setTextColour(statusArea, Qt::white);
    endReported_ = false;
    makeEngine(true);
    engine_->start();
}

// Ready: the choice bar is offered. A failure where the settings may help (a proxy, say) offers
// the settings button; the status area shows the message already. An error that no stage words
// goes to the error box, as any error that reaches the window's top-level guard.
void MainWindow::renderOutcome(const patch::UpdateOutcome& outcome) {
    switch (outcome.kind) {
    case patch::UpdateOutcome::Kind::Ready:
        gameLaunch_->offer(outcome.game, outcome.client1024);
        QTimer::singleShot(0, this, [this] { updateEnded(false); });
        return;
    case patch::UpdateOutcome::Kind::Failed:
        if (outcome.unexpected)
            platform::reportError(outcome.message);
        if (outcome.settingsOffered)
            setSettingsButtonEnabled(true);
        QTimer::singleShot(0, this, [this] { updateEnded(true); });
        return;
    case patch::UpdateOutcome::Kind::NeedsInstallPath:
        QTimer::singleShot(0, this, [this] { updateEnded(true); });
        return;
    case patch::UpdateOutcome::Kind::Cancelled:
        return;
    }
}

void MainWindow::setStatusText(const QString& text) {
    // A message shows from its first line, even after tool output scrolled the memo down.
    statusArea->clear();
    statusArea->verticalScrollBar()->setValue(0);
    statusArea->setPlainText(text);
}

QString MainWindow::statusText() const {
    return statusArea->toPlainText();
}

void MainWindow::showStatusOutput(const QString& text) {
    // The output's last line ending opens no empty line below it.
    statusArea->setPlainText(text.endsWith(QStringLiteral("\r\n")) ? text.chopped(2) : text);
    statusArea->moveCursor(QTextCursor::End);
    statusArea->ensureCursorVisible();
}

void MainWindow::setStatusYellow() {
    yellow_ = true;
    setTextColour(statusArea, QColor(255, 255, 0));
}

void MainWindow::setProgress(int percent) {
    progressBar->setValue(percent);
    if (percent >= 100)
        endByteProgress();
}

} // namespace ruz::app
