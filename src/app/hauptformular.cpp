/*
 * Builds the launcher's fixed-size main window from absolutely placed bands: banner, choice bar,
 * progress band and status area. It wires the window to an update engine and a game-launch
 * controller. The engine starts on the first show. Its signals drive the heading, the status memo
 * and the bar; byte counts also drive the tool tip, the title and the task-bar progress. Its
 * outcome either offers the choice bar through GameLaunch or ends the run. Clicks reach GameLaunch
 * through platform::guarded, and GameLaunch calls back into the window to set marks, buttons and
 * alarms. A desktop session carries urgency and notifications when a run ends while the window is
 * inactive.
 */
#include "app/hauptformular.h"

#include "app/fonts.h"
#include "app/install_path_dialog.h"
#include "app/picture_control.h"
#include "build_settings.h"
#include "controls/animate.h"
#include "controls/bprogress.h"
#include "controls/bverlauf.h"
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
    // Q_INIT_RESOURCE must be used outside any namespace, which is why this sits in a file-scope
    // function that the constructor calls first.
    Q_INIT_RESOURCE(resources);
}

namespace ruz::app {

namespace {

// Makes a plain child widget painted in one colour through the Window role. Without
// autoFillBackground that colour would not be painted.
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

// Sets Text (read by the memo) and WindowText (read by labels) in all three groups. The colour
// must hold when disabled, because Panel3 disables its children.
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
            // A ratio of 2 makes Qt draw the double-size picture at its logical size.
            picture.setDevicePixelRatio(2.0);
            return picture;
        }
    }
    return QPixmap(path);
}

} // namespace

// The window renders one engine at a time: the one of the start, or the one of a check of the game
// files that the player asked for.
void THauptformular::makeEngine(bool checkGameFiles) {
    // A later run keeps the pace of the first (tests quicken it).
    const patch::UpdatePace pace = engine_ ? engine_->pace() : patch::UpdatePace();
    // Assigning destroys the previous engine, and Qt drops its signal connections with it.
    engine_ = std::make_unique<patch::UpdateEngine>(
        patch::UpdateEngine::Setup{launcher_, downloadBase_,
                                   [this](const QString& whyAgain) -> std::optional<QString> {
                                       // installPathDialog_ must have been set through setDialogs
                                       // before the engine asks. The callback returns nullopt
                                       // unless PathAccepted() is 1.
                                       installPathDialog_->setWhyAskedAgain(whyAgain);
                                       installPathDialog_->ShowModal();
                                       if (installPathDialog_->PathAccepted() != 1)
                                           return std::nullopt;
                                       return installPathDialog_->chosenPath();
                                   },
                                   pace, checkGameFiles});
    connect(engine_.get(), &patch::UpdateEngine::statusShown, this,
            [this](const QString& text, bool alarm) {
                if (alarm)
                    setStatusYellow();
                setStatusText(text);
            });
    connect(engine_.get(), &patch::UpdateEngine::headingShown, Label4, &QLabel::setText);
    connect(engine_.get(), &patch::UpdateEngine::toolOutput, this,
            [this](const QStringList& lines) {
                // Joins the lines with CRLF; showStatusOutput removes the final one.
                QString text;
                for (const QString& line : lines)
                    text += line + QStringLiteral("\r\n");
                showStatusOutput(text);
            });
    connect(engine_.get(), &patch::UpdateEngine::progressed, this, [this](const Progress& p) {
        // Byte text is shown only while a count is known and the bar is not at 100 %, where
        // setProgress ends it. BarUnchanged leaves the bar as it is.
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
void THauptformular::checkGameFiles() {
    // A request during a run is ignored.
    if (engine_->running())
        return;
    setMarksEnabled(false);
    setStartButtonEnabled(false);
    setSettingsButtonEnabled(false);
    // Resets the alarm colour and endReported_ so the new run starts white and its end is reported
    // again.
    yellow_ = false;
    setTextColour(Memo1, Qt::white);
    endReported_ = false;
    makeEngine(true);
    engine_->start();
}

THauptformular::THauptformular(const QString& starterDir, const QStringList& arguments,
                               QWidget* parent)
    : QWidget(parent) {
    initResources();
    loadTahoma();
    setObjectName(QStringLiteral("Hauptformular"));
    setWindowTitle(desktop_text::WindowTitle);
    setWindowIcon(QIcon(QStringLiteral(":/app-icon.png")));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // 604 × 456 is the bands' total: heights 242 + 96 + 11 + 107 = 456.
    setFixedSize(604, 456);
    setFont(tahoma(11));
    setAutoFillBackground(true);

    launcher_ = LauncherFolder(platform::withTrailingSeparator(starterDir));
    const QString firstArgument = arguments.value(0);
    // With no arguments, value(0) gives an empty string.
    downloadBase_ = downloadBaseFrom(firstArgument);

    // ImageList1 holds a mark, off (0) and on (1). ImageList2 holds up and pressed pairs: start
    // 0/1, settings 2/3.
    ImageList1[0] = artwork(QStringLiteral(":/mark-off.png"));
    ImageList1[1] = artwork(QStringLiteral(":/mark-on.png"));
    ImageList2[0] = artwork(QStringLiteral(":/start-up.png"));
    ImageList2[1] = artwork(QStringLiteral(":/start-pressed.png"));
    ImageList2[2] = artwork(QStringLiteral(":/settings-up.png"));
    ImageList2[3] = artwork(QStringLiteral(":/settings-pressed.png"));

    buildBanner();
    buildChoiceBar();
    buildProgressBand();
    buildStatusArea();

    // The engine exists before gameLaunch_ but is not started until FormShow.
    makeEngine(false);

    // GameLaunch reaches programStarter_ and settingsRunner_ through lambdas, so replacements set
    // later by setProgramStarter and setSettingsRunner still take effect.
    programStarter_ = platform::startDetachedProgram;
    settingsRunner_ = [this] {
        // settingsDialog_ stays null until setDialogs; until then nothing opens.
        if (settingsDialog_)
            settingsDialog_->exec();
    };
    // This window serves as three of GameLaunch's collaborators.
    gameLaunch_ = std::make_unique<launch::GameLaunch>(
        launcher_, *this, *this, *this, [this] { settingsRunner_(); },
        [this](const QString& file, const QString& params, const QString& folder, int show) {
            return programStarter_(file, params, folder, show);
        });
    connectChoiceControls();
    // setDesktopSession can replace this session.
    desktop_ = std::make_unique<platform::DesktopSession>();
}

THauptformular::~THauptformular() = default;

void THauptformular::setDialogs(TUOPfadangabe* installPathDialog, QDialog* settingsDialog) {
    installPathDialog_ = installPathDialog;
    // Both are kept as given and read later by the install-path callback and the settings runner.
    settingsDialog_ = settingsDialog;
}

void THauptformular::buildBanner() {
    Panel1 = band(this, "Panel1", QRect(0, 0, 604, 242), palette().color(QPalette::Window));
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(1, 1, 602, 240);
    Image1->setScaledContents(true);
    // Scaled into 602 × 240, leaving the band's one-pixel edge visible.
    Image1->setPixmap(artwork(QStringLiteral(":/banner.png")));
    Label6 = new QLabel(QString::fromUtf8(settings::CreditCaption), Panel1);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setGeometry(6, 225, 91, 11);
    Label6->setFont(tahoma(9));
    Label6->setAttribute(Qt::WA_TranslucentBackground);
    setTextColour(Label6, Qt::white);
}

// Marks start off and disabled until setMarksEnabled(true) enables them.
PictureControl* THauptformular::markImage(const char* name, int x, int y) {
    auto* image = new PictureControl(BVerlauf2);
    image->setObjectName(QLatin1String(name));
    image->setGeometry(x, y, 25, 25);
    image->setPicture(ImageList1[0]);
    image->setEnabled(false);
    return image;
}

CaptionPanel* THauptformular::captionPanel(const char* name, const QString& caption, int x, int y,
                                           int w) {
    auto* panel = new CaptionPanel(caption, BVerlauf2);
    panel->setObjectName(QLatin1String(name));
    panel->setGeometry(x, y, w, 19);
    panel->setFont(tahoma(13));
    return panel;
}

void THauptformular::buildChoiceBar() {
    Panel2 = band(this, "Panel2", QRect(0, 242, 604, 96), Qt::black);
    BVerlauf1 = new TBVerlauf(Panel2);
    BVerlauf1->setObjectName(QStringLiteral("BVerlauf1"));
    // The outer gradient fills Panel2. The inner BVerlauf2 (302 wide at x 150) sits between the
    // emblems at x 4 and x 456.
    BVerlauf1->setGeometry(1, 1, 602, 94);
    BVerlauf1->setRichtung(torientation::Horizontal);
    BVerlauf1->setVonfarbe(clWhite);
    BVerlauf1->setBisfarbe(0x5C5C5C);
    BVerlauf1->setRaster(1);
    BVerlauf1->setRahmen(false);

    Image8 = new PictureControl(BVerlauf1);
    Image8->setObjectName(QStringLiteral("Image8"));
    Image8->setGeometry(4, 23, 143, 47);
    Image8->setPicture(artwork(QStringLiteral(":/emblem-left.png")));
    Image9 = new PictureControl(BVerlauf1);
    Image9->setObjectName(QStringLiteral("Image9"));
    Image9->setGeometry(456, 23, 143, 47);
    Image9->setPicture(artwork(QStringLiteral(":/emblem-right.png")));

    BVerlauf2 = new TBVerlauf(BVerlauf1);
    BVerlauf2->setObjectName(QStringLiteral("BVerlauf2"));
    BVerlauf2->setGeometry(150, 2, 302, 89);
    BVerlauf2->setRichtung(torientation::Horizontal);
    BVerlauf2->setVonfarbe(clGray);
    BVerlauf2->setBisfarbe(clWhite);
    BVerlauf2->setRaster(1);
    BVerlauf2->setRahmen(false);

    Image2 = markImage("Image2", 4, 5);
    Image3 = markImage("Image3", 4, 32);
    Image4 = markImage("Image4", 4, 58);
    Image5 = markImage("Image5", 113, 32);
    Image2->setControlRole(PictureControl::Role::Choice, QStringLiteral("Hauptserver"));
    Image3->setControlRole(PictureControl::Role::Choice, QStringLiteral("Bauserver"));
    Image4->setControlRole(PictureControl::Role::Choice, QStringLiteral("Testserver"));
    Image5->setControlRole(PictureControl::Role::Option, QStringLiteral("1024 Client"));
    Panel5 = captionPanel("Panel5", QStringLiteral("Hauptserver"), 32, 9, 75);
    Panel6 = captionPanel("Panel6", QStringLiteral("Bauserver"), 32, 36, 75);
    Panel7 = captionPanel("Panel7", QStringLiteral("Testserver"), 32, 63, 75);
    Panel8 = captionPanel("Panel8", QStringLiteral("1024 Client"), 141, 35, 68);

    auto* bevel1 = new Bevel(BVerlauf2);
    bevel1->setObjectName(QStringLiteral("Bevel1"));
    bevel1->setGeometry(107, 9, 8, 76);
    auto* bevel2 = new Bevel(BVerlauf2);
    bevel2->setObjectName(QStringLiteral("Bevel2"));
    bevel2->setGeometry(210, 9, 8, 76);

    Image6 = new PictureControl(BVerlauf2);
    Image6->setObjectName(QStringLiteral("Image6"));
    Image6->setGeometry(217, 6, 71, 38);
    Image6->setPicture(ImageList2[0]);
    Image6->setEnabled(false);
    Image7 = new PictureControl(BVerlauf2);
    Image7->setObjectName(QStringLiteral("Image7"));
    Image7->setGeometry(217, 46, 71, 38);
    Image7->setPicture(ImageList2[2]);
    Image7->setEnabled(false);
    Image6->setControlRole(PictureControl::Role::Button, QStringLiteral("Start"));
    Image7->setControlRole(PictureControl::Role::Button, QStringLiteral("Optionen"));
    // Tab goes through the choices, the option, then the buttons.
    setTabOrder(Image2, Image3);
    setTabOrder(Image3, Image4);
    setTabOrder(Image4, Image5);
    setTabOrder(Image5, Image6);
    setTabOrder(Image6, Image7);
}

void THauptformular::connectChoiceControls() {
    // Each click runs its handler inside platform::guarded, so a failure there goes to the
    // installed error reporter.
    auto handle = [this](auto* control, auto signal, void (THauptformular::*handler)()) {
        connect(control, signal, this,
                [this, handler] { platform::guarded([this, handler] { (this->*handler)(); }); });
    };
    handle(Image2, &PictureControl::clicked, &THauptformular::Image2Click);
    handle(Image3, &PictureControl::clicked, &THauptformular::Image3Click);
    handle(Image4, &PictureControl::clicked, &THauptformular::Image4Click);
    handle(Image5, &PictureControl::clicked, &THauptformular::Image5Click);
    handle(Image6, &PictureControl::clicked, &THauptformular::Image6Click);
    handle(Image7, &PictureControl::clicked, &THauptformular::Image7Click);
    // The captions lead to the same handlers as their marks, so a click on the text counts as a
    // click on the mark.
    handle(Panel5, &CaptionPanel::clicked, &THauptformular::Image2Click);
    handle(Panel6, &CaptionPanel::clicked, &THauptformular::Image3Click);
    handle(Panel7, &CaptionPanel::clicked, &THauptformular::Image4Click);
    handle(Panel8, &CaptionPanel::clicked, &THauptformular::Image5Click);
    // Image6MouseDown/Up, Image7MouseDown/Up: the buttons look pressed while held.
    connect(Image6, &PictureControl::pressed, this, [this] { Image6->setPicture(ImageList2[1]); });
    connect(Image6, &PictureControl::released, this, [this] { Image6->setPicture(ImageList2[0]); });
    connect(Image7, &PictureControl::pressed, this, [this] { Image7->setPicture(ImageList2[3]); });
    connect(Image7, &PictureControl::released, this, [this] { Image7->setPicture(ImageList2[2]); });
}

void THauptformular::Image2Click() {
    gameLaunch_->chooseMainServer();
}
void THauptformular::Image3Click() {
    gameLaunch_->chooseBuildServer();
}
void THauptformular::Image4Click() {
    gameLaunch_->chooseTestServer();
}
void THauptformular::Image5Click() {
    gameLaunch_->toggleClient1024();
}
void THauptformular::Image6Click() {
    gameLaunch_->startGame();
}
void THauptformular::Image7Click() {
    gameLaunch_->showSettings();
}

void THauptformular::setProgramStarter(ProgramStarter starter) {
    programStarter_ = std::move(starter);
}

void THauptformular::setSettingsRunner(std::function<void()> runner) {
    settingsRunner_ = std::move(runner);
}

void THauptformular::buildProgressBand() {
    // The progress band: 11 pixels high at y 338.
    Panel4 = band(this, "Panel4", QRect(0, 338, 604, 11), palette().color(QPalette::Window));
    BProgress1 = new TBProgress(Panel4);
    BProgress1->setObjectName(QStringLiteral("BProgress1"));
    BProgress1->setGeometry(1, 0, 603, 11);
    BProgress1->setAusrichtung(tausricht::Horizontal);
    BProgress1->setPanel_Licht(clSilver);
    BProgress1->setPanel_Schatten(clGray);
    BProgress1->setLED_Licht(0x8080FF);
    BProgress1->setLED_Schatten(clRed);
    // The bar starts full.
    BProgress1->setWert(100);
}

void THauptformular::buildStatusArea() {
    // The status area fills y 349 to 456.
    Panel3 = band(this, "Panel3", QRect(0, 349, 604, 107), Qt::black);
    Label4 = new QLabel(Panel3);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(106, 7, 398, 13);
    Label4->setFont(tahoma(11));
    Label4->setAttribute(Qt::WA_TranslucentBackground);
    setTextColour(Label4, Qt::white);

    Memo1 = new QPlainTextEdit(Panel3);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(103, 22, 403, 68);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setReadOnly(true);
    Memo1->setFont(tahoma(11));
    // No scroll bars; showStatusOutput scrolls by moving the cursor.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette memo = Memo1->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        memo.setColor(group, QPalette::Base, Qt::black);
    Memo1->setPalette(memo);
    setTextColour(Memo1, Qt::white);

    Animate2 = new TAnimate(Panel3);
    Animate2->setObjectName(QStringLiteral("Animate2"));
    Animate2->setGeometry(1, 1, 100, 105);
    Animate1 = new TAnimate(Panel3);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setGeometry(503, 1, 100, 105);

    // The status area takes no input.
    Panel3->setEnabled(false);
}

void THauptformular::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Sent before the window is mapped; a restore from the task bar comes spontaneously.
    if (!event->spontaneous())
        centreOnScreen(*this);
    // shown_ lets FormShow run on the first show alone; later shows, such as a restore from
    // minimised, stop here.
    if (shown_)
        return;
    shown_ = true;
    // Guarded, so a failure while starting reaches the error box.
    platform::guarded([this] { FormShow(); });
}

// Closing the window ends the program: the update stops where it is, and a stage at work ends at
// its next checkpoint instead of going on unseen. A patch tool at work finishes its step.
void THauptformular::closeEvent(QCloseEvent* event) {
    // Cancels before the base handler; the window closes either way.
    engine_->cancel(patch::ToolOnCancel::LetFinish);
    QWidget::closeEvent(event);
}

void THauptformular::FormShow() {
    Memo1->clear();
    Animate1->openStrip(QStringLiteral(":/pferd.png"), 100, 200);
    Animate1->play(0, 4, 0);
    Animate2->openStrip(QStringLiteral(":/pferd2.png"), 100, 200);
    Animate2->play(0, 4, 0);
    // The engine starts after the animations, so they run during the update.
    engine_->start();
}

// Ready: the choice bar is offered. A failure where the settings may help (a proxy, say) offers
// the settings button; the status area shows the message already.
void THauptformular::renderOutcome(const patch::UpdateOutcome& outcome) {
    switch (outcome.kind) {
    case patch::UpdateOutcome::Kind::Ready:
        // The game is offered at once. updateEnded waits for a zero timer, so it runs from the
        // event loop after this slot returns.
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
        // A cancelled run reports no end and sends no notification.
        return;
    }
}

void THauptformular::setStatusText(const QString& text) {
    // A message shows from its first line, even after tool output scrolled the memo down.
    Memo1->clear();
    Memo1->verticalScrollBar()->setValue(0);
    Memo1->setPlainText(text);
}

QString THauptformular::statusText() const {
    return Memo1->toPlainText();
}

void THauptformular::showStatusOutput(const QString& text) {
    // The output's last line ending opens no empty line below it.
    Memo1->setPlainText(text.endsWith(QStringLiteral("\r\n")) ? text.chopped(2) : text);
    Memo1->moveCursor(QTextCursor::End);
    Memo1->ensureCursorVisible();
}

void THauptformular::setStatusYellow() {
    yellow_ = true;
    // The memo stays yellow until checkGameFiles sets it white again.
    setTextColour(Memo1, QColor(255, 255, 0));
}

void THauptformular::showAlarm(const QString& text) {
    setStatusYellow();
    setStatusText(text);
    // launchFailed is emitted after the text is shown.
    emit launchFailed();
}

void THauptformular::setProgress(int percent) {
    BProgress1->setWert(percent);
    // At 100 or more, the byte display ends.
    if (percent >= 100)
        endByteProgress();
}

// The readable progress of the job under way: on the bar's tool tip, in the title and on the
// task bar entry.
void THauptformular::setByteProgress(qint64 done, qint64 total) {
    // The clock starts at the first byte sample and is not restarted here, so meter_ gets time
    // since that sample.
    if (!clock_.isValid())
        clock_.start();
    const QString text = meter_.sample(clock_.elapsed(), done, total);
    showingBytes_ = true;
    // Clearing endReported_ lets the end of this job be reported.
    endReported_ = false;
    BProgress1->setToolTip(text);
    setWindowTitle(desktop_text::workingTitle(text));
    // With no known total, the task-bar progress is left as it was and no division by zero
    // happens.
    if (total > 0)
        desktop_->setProgress(static_cast<double>(done) / static_cast<double>(total));
}

void THauptformular::endByteProgress() {
    // Does nothing unless bytes are showing, so repeated 100 % updates are harmless.
    if (!showingBytes_)
        return;
    showingBytes_ = false;
    meter_.reset();
    BProgress1->setToolTip(QString());
    setWindowTitle(desktop_text::WindowTitle);
    desktop_->setProgress(std::nullopt);
}

// The update has ended, ready or failed: a player in another window learns it from the task bar
// and a notification; a click on it brings the window back.
void THauptformular::updateEnded(bool failed) {
    // Reports once per run; checkGameFiles and setByteProgress clear the flag.
    if (endReported_)
        return;
    endReported_ = true;
    endByteProgress();
    // A player already in this window gets no urgency and no notification.
    if (isActiveWindow())
        return;
    desktop_->setUrgent(true);
    // The notification repeats the memo's text; a click on it calls bringToFront.
    desktop_->notify(failed ? desktop_text::FailedSummary : desktop_text::ReadySummary,
                     statusText(), [this] { bringToFront(); });
}

void THauptformular::bringToFront() {
    // Restores a minimised window before raising it, since raise() alone does not unminimise.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void THauptformular::setDesktopSession(std::unique_ptr<platform::DesktopSession> session) {
    desktop_ = std::move(session);
}

void THauptformular::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Urgency set by updateEnded is cleared when the player comes back to the window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && endReported_)
        desktop_->setUrgent(false);
}

void THauptformular::logBook(const QString& entry) {
    appendLogEntry(launcher_.logBook(), entry);
}

void THauptformular::setMarksEnabled(bool enabled) {
    for (PictureControl* mark : {Image2, Image3, Image4, Image5})
        mark->setEnabled(enabled);
}

void THauptformular::setMarkOn(launch::Mark mark, bool on) {
    using launch::Mark;
    // Main maps to Image2, Build to Image3, Test to Image4, and any other mark to Image5.
    PictureControl* image = mark == Mark::Main    ? Image2
                            : mark == Mark::Build ? Image3
                            : mark == Mark::Test  ? Image4
                                                  : Image5;
    image->clearPicture();
    image->setPicture(ImageList1[on ? 1 : 0]);
    // The checked state follows the picture.
    image->setChecked(on);
}

void THauptformular::setStartButtonEnabled(bool enabled) {
    Image6->setEnabled(enabled);
}

void THauptformular::setSettingsButtonEnabled(bool enabled) {
    Image7->setEnabled(enabled);
}

void THauptformular::closeWindow() {
    close();
}

void THauptformular::minimiseWindow() {
    showMinimized();
}

} // namespace ruz::app
