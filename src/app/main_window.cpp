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

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QTimer>

// The pictures are compiled into this library; their initialiser must run before the first use.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace ruz::app {

namespace {

QWidget* band(QWidget* parent, const char* name, const QRect& geometry, const QColor& colour) {
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    return w;
}

void setTextColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Text, colour);
        p.setColor(group, QPalette::WindowText, colour);
    }
    w->setPalette(p);
}

// A picture of the window's artwork: on a screen scaled beyond 100 % its drawing at twice the size
// (name@2x.png), so it stays sharp; at 100 % the picture itself, as it always was.
QPixmap artwork(const QString& path) {
    if (qApp->devicePixelRatio() > 1.0) {
        QString large = path;
        large.insert(large.lastIndexOf(u'.'), QStringLiteral("@2x"));
        QPixmap picture(large);
        if (!picture.isNull()) {
            picture.setDevicePixelRatio(2.0);
            return picture;
        }
    }
    return QPixmap(path);
}

} // namespace

// The window renders one engine at a time: the one of the start, or the one of a check of the game
// files that the player asked for.
void MainWindow::makeEngine(bool checkGameFiles) {
    // A later run keeps the pace of the first (tests quicken it).
    const patch::UpdatePace pace = engine_ ? engine_->pace() : patch::UpdatePace();
    engine_ = std::make_unique<patch::UpdateEngine>(
        patch::UpdateEngine::Setup{launcher_, downloadBase_,
                                   [this](const QString& whyAgain) -> std::optional<QString> {
                                       installPathDialog_->setWhyAskedAgain(whyAgain);
                                       return installPathDialog_->ask();
                                   },
                                   pace, checkGameFiles});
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

MainWindow::MainWindow(const QString& starterDir, const QStringList& arguments, QWidget* parent)
    : QWidget(parent) {
    initResources();
    loadTahoma();
    setObjectName(QStringLiteral("Hauptformular"));
    setWindowTitle(desktop_text::WindowTitle);
    setWindowIcon(QIcon(QStringLiteral(":/app-icon.png")));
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
            settingsDialog_->exec();
    };
    gameLaunch_ = std::make_unique<launch::GameLaunch>(
        launcher_, *this, *this, *this, [this] { settingsRunner_(); },
        [this](const QString& file, const QString& params, const QString& folder, int show) {
            return programStarter_(file, params, folder, show);
        });
    connectChoiceControls();
    desktop_ = std::make_unique<platform::DesktopSession>();
}

MainWindow::~MainWindow() = default;

void MainWindow::setDialogs(InstallPathDialog* installPathDialog, QDialog* settingsDialog) {
    installPathDialog_ = installPathDialog;
    settingsDialog_ = settingsDialog;
}

void MainWindow::buildBanner() {
    bannerPanel = band(this, "Panel1", QRect(0, 0, 604, 242), palette().color(QPalette::Window));
    banner = new QLabel(bannerPanel);
    banner->setObjectName(QStringLiteral("Image1"));
    banner->setGeometry(1, 1, 602, 240);
    banner->setScaledContents(true);
    banner->setPixmap(artwork(QStringLiteral(":/banner.png")));
    creditCaption = new QLabel(QString::fromUtf8(settings::CreditCaption), bannerPanel);
    creditCaption->setObjectName(QStringLiteral("Label6"));
    creditCaption->setGeometry(6, 225, 91, 11);
    creditCaption->setFont(tahoma(9));
    creditCaption->setAttribute(Qt::WA_TranslucentBackground);
    setTextColour(creditCaption, Qt::white);
}

PictureControl* MainWindow::markImage(const char* name, int x, int y) {
    auto* image = new PictureControl(choiceCentre);
    image->setObjectName(QLatin1String(name));
    image->setGeometry(x, y, 25, 25);
    image->setPicture(markPictures[0]);
    image->setEnabled(false);
    return image;
}

CaptionPanel* MainWindow::captionPanel(const char* name, const QString& caption, int x, int y,
                                       int w) {
    auto* panel = new CaptionPanel(caption, choiceCentre);
    panel->setObjectName(QLatin1String(name));
    panel->setGeometry(x, y, w, 19);
    panel->setFont(tahoma(13));
    return panel;
}

void MainWindow::buildChoiceBar() {
    choicePanel = band(this, "Panel2", QRect(0, 242, 604, 96), Qt::black);
    choiceBackground = new GradientPanel(choicePanel);
    choiceBackground->setObjectName(QStringLiteral("BVerlauf1"));
    choiceBackground->setGeometry(1, 1, 602, 94);
    choiceBackground->setDirection(Orientation::Horizontal);
    choiceBackground->setFromColour(clWhite);
    choiceBackground->setToColour(0x5C5C5C);
    choiceBackground->setStep(1);
    choiceBackground->setFramed(false);

    leftEmblem = new PictureControl(choiceBackground);
    leftEmblem->setObjectName(QStringLiteral("Image8"));
    leftEmblem->setGeometry(4, 23, 143, 47);
    leftEmblem->setPicture(artwork(QStringLiteral(":/emblem-left.png")));
    rightEmblem = new PictureControl(choiceBackground);
    rightEmblem->setObjectName(QStringLiteral("Image9"));
    rightEmblem->setGeometry(456, 23, 143, 47);
    rightEmblem->setPicture(artwork(QStringLiteral(":/emblem-right.png")));

    choiceCentre = new GradientPanel(choiceBackground);
    choiceCentre->setObjectName(QStringLiteral("BVerlauf2"));
    choiceCentre->setGeometry(150, 2, 302, 89);
    choiceCentre->setDirection(Orientation::Horizontal);
    choiceCentre->setFromColour(clGray);
    choiceCentre->setToColour(clWhite);
    choiceCentre->setStep(1);
    choiceCentre->setFramed(false);

    mainServerMark = markImage("Image2", 4, 5);
    buildServerMark = markImage("Image3", 4, 32);
    testServerMark = markImage("Image4", 4, 58);
    client1024Mark = markImage("Image5", 113, 32);
    mainServerMark->setControlRole(PictureControl::Role::Choice, QStringLiteral("Hauptserver"));
    buildServerMark->setControlRole(PictureControl::Role::Choice, QStringLiteral("Bauserver"));
    testServerMark->setControlRole(PictureControl::Role::Choice, QStringLiteral("Testserver"));
    client1024Mark->setControlRole(PictureControl::Role::Option, QStringLiteral("1024 Client"));
    mainServerCaption = captionPanel("Panel5", QStringLiteral("Hauptserver"), 32, 9, 75);
    buildServerCaption = captionPanel("Panel6", QStringLiteral("Bauserver"), 32, 36, 75);
    testServerCaption = captionPanel("Panel7", QStringLiteral("Testserver"), 32, 63, 75);
    client1024Caption = captionPanel("Panel8", QStringLiteral("1024 Client"), 141, 35, 68);

    auto* bevel1 = new Bevel(choiceCentre);
    bevel1->setObjectName(QStringLiteral("Bevel1"));
    bevel1->setGeometry(107, 9, 8, 76);
    auto* bevel2 = new Bevel(choiceCentre);
    bevel2->setObjectName(QStringLiteral("Bevel2"));
    bevel2->setGeometry(210, 9, 8, 76);

    startButton = new PictureControl(choiceCentre);
    startButton->setObjectName(QStringLiteral("Image6"));
    startButton->setGeometry(217, 6, 71, 38);
    startButton->setPicture(buttonPictures[0]);
    startButton->setEnabled(false);
    settingsButton = new PictureControl(choiceCentre);
    settingsButton->setObjectName(QStringLiteral("Image7"));
    settingsButton->setGeometry(217, 46, 71, 38);
    settingsButton->setPicture(buttonPictures[2]);
    settingsButton->setEnabled(false);
    startButton->setControlRole(PictureControl::Role::Button, QStringLiteral("Start"));
    settingsButton->setControlRole(PictureControl::Role::Button, QStringLiteral("Optionen"));
    // Tab goes through the choices, the option, then the buttons.
    setTabOrder(mainServerMark, buildServerMark);
    setTabOrder(buildServerMark, testServerMark);
    setTabOrder(testServerMark, client1024Mark);
    setTabOrder(client1024Mark, startButton);
    setTabOrder(startButton, settingsButton);
}

void MainWindow::connectChoiceControls() {
    auto handle = [this](auto* control, auto signal, void (MainWindow::*handler)()) {
        connect(control, signal, this,
                [this, handler] { platform::guarded([this, handler] { (this->*handler)(); }); });
    };
    handle(mainServerMark, &PictureControl::clicked, &MainWindow::mainServerMarkClicked);
    handle(buildServerMark, &PictureControl::clicked, &MainWindow::buildServerMarkClicked);
    handle(testServerMark, &PictureControl::clicked, &MainWindow::testServerMarkClicked);
    handle(client1024Mark, &PictureControl::clicked, &MainWindow::client1024MarkClicked);
    handle(startButton, &PictureControl::clicked, &MainWindow::startButtonClicked);
    handle(settingsButton, &PictureControl::clicked, &MainWindow::settingsButtonClicked);
    handle(mainServerCaption, &CaptionPanel::clicked, &MainWindow::mainServerMarkClicked);
    handle(buildServerCaption, &CaptionPanel::clicked, &MainWindow::buildServerMarkClicked);
    handle(testServerCaption, &CaptionPanel::clicked, &MainWindow::testServerMarkClicked);
    handle(client1024Caption, &CaptionPanel::clicked, &MainWindow::client1024MarkClicked);
    // Image6MouseDown/Up, Image7MouseDown/Up: the buttons look pressed while held.
    connect(startButton, &PictureControl::pressed, this,
            [this] { startButton->setPicture(buttonPictures[1]); });
    connect(startButton, &PictureControl::released, this,
            [this] { startButton->setPicture(buttonPictures[0]); });
    connect(settingsButton, &PictureControl::pressed, this,
            [this] { settingsButton->setPicture(buttonPictures[3]); });
    connect(settingsButton, &PictureControl::released, this,
            [this] { settingsButton->setPicture(buttonPictures[2]); });
}

void MainWindow::mainServerMarkClicked() {
    gameLaunch_->chooseMainServer();
}
void MainWindow::buildServerMarkClicked() {
    gameLaunch_->chooseBuildServer();
}
void MainWindow::testServerMarkClicked() {
    gameLaunch_->chooseTestServer();
}
void MainWindow::client1024MarkClicked() {
    gameLaunch_->toggleClient1024();
}
void MainWindow::startButtonClicked() {
    gameLaunch_->startGame();
}
void MainWindow::settingsButtonClicked() {
    gameLaunch_->showSettings();
}

void MainWindow::setProgramStarter(ProgramStarter starter) {
    programStarter_ = std::move(starter);
}

void MainWindow::setSettingsRunner(std::function<void()> runner) {
    settingsRunner_ = std::move(runner);
}

void MainWindow::buildProgressBand() {
    progressPanel = band(this, "Panel4", QRect(0, 338, 604, 11), palette().color(QPalette::Window));
    progressBar = new LedProgressBar(progressPanel);
    progressBar->setObjectName(QStringLiteral("BProgress1"));
    progressBar->setGeometry(1, 0, 603, 11);
    progressBar->setOrientation(Orientation::Horizontal);
    progressBar->setPanelLight(clSilver);
    progressBar->setPanelShadow(clGray);
    progressBar->setLedLight(0xFF8080);
    progressBar->setLedShadow(clRed);
    progressBar->setValue(100);
}

void MainWindow::buildStatusArea() {
    statusPanel = band(this, "Panel3", QRect(0, 349, 604, 107), Qt::black);
    statusHeading = new QLabel(statusPanel);
    statusHeading->setObjectName(QStringLiteral("Label4"));
    statusHeading->setGeometry(106, 7, 398, 13);
    statusHeading->setFont(tahoma(11));
    statusHeading->setAttribute(Qt::WA_TranslucentBackground);
    setTextColour(statusHeading, Qt::white);

    statusArea = new QPlainTextEdit(statusPanel);
    statusArea->setObjectName(QStringLiteral("Memo1"));
    statusArea->setGeometry(103, 22, 403, 68);
    statusArea->setFrameStyle(QFrame::NoFrame);
    statusArea->setReadOnly(true);
    statusArea->setFont(tahoma(11));
    statusArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    statusArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette memo = statusArea->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        memo.setColor(group, QPalette::Base, Qt::black);
    statusArea->setPalette(memo);
    setTextColour(statusArea, Qt::white);

    leftAnimation = new Animation(statusPanel);
    leftAnimation->setObjectName(QStringLiteral("Animate2"));
    leftAnimation->setGeometry(1, 1, 100, 105);
    rightAnimation = new Animation(statusPanel);
    rightAnimation->setObjectName(QStringLiteral("Animate1"));
    rightAnimation->setGeometry(503, 1, 100, 105);

    // The status area takes no input.
    statusPanel->setEnabled(false);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Sent before the window is mapped; a restore from the task bar comes spontaneously.
    if (!event->spontaneous())
        centreOnScreen(*this);
    if (shown_)
        return;
    shown_ = true;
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
    rightAnimation->openStrip(QStringLiteral(":/pferd.png"), 100, 200);
    rightAnimation->play(0, 4, 0);
    leftAnimation->openStrip(QStringLiteral(":/pferd2.png"), 100, 200);
    leftAnimation->play(0, 4, 0);
    engine_->start();
}

// Ready: the choice bar is offered. A failure where the settings may help (a proxy, say) offers
// the settings button; the status area shows the message already.
void MainWindow::renderOutcome(const patch::UpdateOutcome& outcome) {
    switch (outcome.kind) {
    case patch::UpdateOutcome::Kind::Ready:
        gameLaunch_->offer(outcome.game, outcome.client1024);
        QTimer::singleShot(0, this, [this] { updateEnded(false); });
        return;
    case patch::UpdateOutcome::Kind::Failed:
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

void MainWindow::showAlarm(const QString& text) {
    setStatusYellow();
    setStatusText(text);
    emit launchFailed();
}

void MainWindow::setProgress(int percent) {
    progressBar->setValue(percent);
    if (percent >= 100)
        endByteProgress();
}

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
        desktop_->setProgress(static_cast<double>(done) / static_cast<double>(total));
}

void MainWindow::endByteProgress() {
    if (!showingBytes_)
        return;
    showingBytes_ = false;
    meter_.reset();
    progressBar->setToolTip(QString());
    setWindowTitle(desktop_text::WindowTitle);
    desktop_->setProgress(std::nullopt);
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
    desktop_->setUrgent(true);
    desktop_->notify(failed ? desktop_text::FailedSummary : desktop_text::ReadySummary,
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

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && endReported_)
        desktop_->setUrgent(false);
}

void MainWindow::logBook(const QString& entry) {
    appendLogEntry(launcher_.logBook(), entry);
}

void MainWindow::setMarksEnabled(bool enabled) {
    for (PictureControl* mark : {mainServerMark, buildServerMark, testServerMark, client1024Mark})
        mark->setEnabled(enabled);
}

void MainWindow::setMarkOn(launch::Mark mark, bool on) {
    using launch::Mark;
    PictureControl* image = mark == Mark::Main    ? mainServerMark
                            : mark == Mark::Build ? buildServerMark
                            : mark == Mark::Test  ? testServerMark
                                                  : client1024Mark;
    image->clearPicture();
    image->setPicture(markPictures[on ? 1 : 0]);
    image->setChecked(on);
}

void MainWindow::setStartButtonEnabled(bool enabled) {
    startButton->setEnabled(enabled);
}

void MainWindow::setSettingsButtonEnabled(bool enabled) {
    settingsButton->setEnabled(enabled);
}

void MainWindow::closeWindow() {
    close();
}

void MainWindow::minimiseWindow() {
    showMinimized();
}

} // namespace ruz::app
