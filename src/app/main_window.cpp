#include "app/main_window.h"

#include "app/fonts.h"
#include "app/install_path_dialog.h"
#include "app/picture_control.h"
#include "app/window_look.h"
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

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>

// The pictures are compiled into this library; their initialiser must run before the first use.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace ruz::app {

MainWindow::MainWindow(const QString& starterDir, const QStringList& arguments, QWidget* parent)
    : QWidget(parent) {
    initResources();
    loadTahoma();
    setObjectName(QStringLiteral("Hauptformular"));
    setWindowTitle(desktop_text::WindowTitle);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(604, 456);
    setFont(tahoma(11));
    setAutoFillBackground(true);

    launcher_ = LauncherFolder(platform::withTrailingSeparator(starterDir));
    const QString firstArgument = arguments.value(0);
    downloadBase_ = downloadBaseFrom(firstArgument);

    markPictures[0] = artwork(QStringLiteral(":/mark-off.png"));
    markPictures[1] = artwork(QStringLiteral(":/mark-on.png"));
    buttonPictures[0] = artwork(QStringLiteral(":/start-up.png"));
    buttonPictures[1] = artwork(QStringLiteral(":/start-pressed.png"));
    buttonPictures[2] = artwork(QStringLiteral(":/settings-up.png"));
    buttonPictures[3] = artwork(QStringLiteral(":/settings-pressed.png"));

    buildBanner();
    buildChoiceBar();
    buildProgressBand();
    buildStatusArea();

    makeEngine(false);

    programStarter_ = platform::startDetachedProgram;
    settingsRunner_ = [this] {
        if (settingsDialog_)
            settingsDialog_().exec();
    };
    gameLaunch_ = std::make_unique<launch::GameLaunch>(
        launcher_, *this, *this, *this, [this] { settingsRunner_(); },
        [this](const QString& file, const QString& params, const QString& folder, int show) {
            return programStarter_(file, params, folder, show);
        });
    connectChoiceControls();
    // The icon's picture format is looked up, and the session bus connected to, after the first
    // frame.
    connect(this, &MainWindow::firstFramePainted, this, [this] {
        setWindowIcon(QIcon(QStringLiteral(":/app-icon.png")));
        desktop();
    });
}

MainWindow::~MainWindow() = default;

QStringList MainWindow::firstFrameArtwork() {
    return {QStringLiteral(":/mark-off.png"),     QStringLiteral(":/mark-on.png"),
            QStringLiteral(":/start-up.png"),     QStringLiteral(":/start-pressed.png"),
            QStringLiteral(":/settings-up.png"),  QStringLiteral(":/settings-pressed.png"),
            QStringLiteral(":/banner.png"),       QStringLiteral(":/emblem-left.png"),
            QStringLiteral(":/emblem-right.png"), QStringLiteral(":/pferd.png"),
            QStringLiteral(":/pferd2.png")};
}

void MainWindow::setDialogs(std::function<InstallPathDialog&()> installPathDialog,
                            std::function<QDialog&()> settingsDialog) {
    installPathDialog_ = std::move(installPathDialog);
    settingsDialog_ = std::move(settingsDialog);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The platform window's first exposure paints and flushes the first frame.
    if (!painted_ && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        painted_ = true;
        // Queued: the frame reaches the screen first.
        QTimer::singleShot(0, this, [this] { emit firstFramePainted(); });
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Sent before the window is mapped; a restore from the task bar comes spontaneously.
    if (!event->spontaneous())
        centreOnScreen(*this);
    if (shown_)
        return;
    shown_ = true;
    if (QWindow* platformWindow = windowHandle())
        platformWindow->installEventFilter(this);
    platform::guarded([this] { startOnFirstShow(); });
}

// Closing the window ends the program: the update stops where it is, and a stage at work ends at
// its next checkpoint instead of going on unseen. A patch tool at work finishes its step.
void MainWindow::closeEvent(QCloseEvent* event) {
    engine_->cancel(patch::ToolOnCancel::LetFinish);
    QWidget::closeEvent(event);
}

void MainWindow::startOnFirstShow() {
    statusArea->clear();
    rightAnimation->openStrip(artwork(QStringLiteral(":/pferd.png")), 100, 200);
    rightAnimation->play(0, 4, 0);
    leftAnimation->openStrip(artwork(QStringLiteral(":/pferd2.png")), 100, 200);
    leftAnimation->play(0, 4, 0);
    engine_->start();
}

} // namespace ruz::app
