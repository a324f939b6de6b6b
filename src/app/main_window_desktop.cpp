// The desktop's view of the job: readable progress in the title, the task bar entry and a
// notification when the update ends while the player is elsewhere.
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

// The readable progress of the job under way: on the bar's tool tip, in the title and on the
// task bar entry.
void MainWindow::setByteProgress(qint64 done, qint64 total) {
    if (!clock_.isValid())
        clock_.start();
    const QString text = meter_.sample(clock_.elapsed(), done, total);
    showingBytes_ = true;
    endReported_ = false;
    progressBar->setToolTip(text);
    setWindowTitle(desktop_text::workingTitle(text));
    if (total > 0)
        desktop().setProgress(static_cast<double>(done) / static_cast<double>(total));
}

void MainWindow::endByteProgress() {
    if (!showingBytes_)
        return;
    showingBytes_ = false;
    meter_.reset();
    progressBar->setToolTip(QString());
    setWindowTitle(desktop_text::WindowTitle);
    desktop().setProgress(std::nullopt);
}

// The update has ended, ready or failed: a player in another window learns it from the task bar
// and a notification; a click on it brings the window back.
void MainWindow::updateEnded(bool failed) {
    if (endReported_)
        return;
    endReported_ = true;
    endByteProgress();
    if (isActiveWindow())
        return;
    desktop().setUrgent(true);
    desktop().notify(failed ? desktop_text::FailedSummary : desktop_text::ReadySummary,
                     statusText(), [this] { bringToFront(); });
}

void MainWindow::bringToFront() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::setDesktopSession(std::unique_ptr<platform::DesktopSession> session) {
    desktop_ = std::move(session);
}

// The player's session bus is connected to after the first frame (or by the first report, should
// one come before): the connection waits for the bus's answers.
platform::DesktopSession& MainWindow::desktop() {
    if (!desktop_)
        desktop_ = std::make_unique<platform::DesktopSession>();
    return *desktop_;
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && endReported_)
        desktop().setUrgent(false);
}

} // namespace ruz::app
