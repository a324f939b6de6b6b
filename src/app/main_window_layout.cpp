// The window's controls: where each stands, its picture, colours and font.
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

namespace {

// Makes a named, solid-coloured child widget. Without setAutoFillBackground the palette's Window
// colour would not be painted.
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

} // namespace

void MainWindow::buildBanner() {
    // The bands stack top to bottom in a 604-wide window: banner 0–242, choice bar 242–338,
    // progress 338–349 and status 349–456, with no gaps between them.
    bannerPanel = band(this, "Panel1", QRect(0, 0, 604, 242), palette().color(QPalette::Window));
    banner = new QLabel(bannerPanel);
    banner->setObjectName(QStringLiteral("Image1"));
    // Inset 1 px on each side (602×240 in 604×242), so a 1 px frame of the panel colour shows
    // round the banner.
    banner->setGeometry(1, 1, 602, 240);
    // The picture is stretched to 602×240, whatever its own size.
    banner->setScaledContents(true);
    banner->setPixmap(artwork(QStringLiteral(":/banner.png")));
    creditCaption = new QLabel(QString::fromUtf8(settings::CreditCaption), bannerPanel);
    creditCaption->setObjectName(QStringLiteral("Label6"));
    // Sits in the banner's lower left corner, 225+11 = 236, inside the 240-high banner. The
    // translucent background lets the banner show through behind the white text.
    creditCaption->setGeometry(6, 225, 91, 11);
    creditCaption->setFont(tahoma(9));
    creditCaption->setAttribute(Qt::WA_TranslucentBackground);
    setTextColour(creditCaption, Qt::white);
}

// Each mark is 25×25 on the centre panel. It takes markPictures[0] at this call, so the off
// picture must already be loaded. It starts disabled until setMarksEnabled turns it on.
PictureControl* MainWindow::markImage(const char* name, int x, int y) {
    auto* image = new PictureControl(choiceCentre);
    image->setObjectName(QLatin1String(name));
    image->setGeometry(x, y, 25, 25);
    image->setPicture(markPictures[0]);
    image->setEnabled(false);
    return image;
}

// Captions are 19 px high and placed on the centre panel.
CaptionPanel* MainWindow::captionPanel(const char* name, const QString& caption, int x, int y,
                                       int w) {
    auto* panel = new CaptionPanel(caption, choiceCentre);
    panel->setObjectName(QLatin1String(name));
    panel->setGeometry(x, y, w, 19);
    panel->setFont(tahoma(13));
    return panel;
}

void MainWindow::buildChoiceBar() {
    // A black band, with the gradient inset 1 px inside it, gives the choice bar a black frame.
    choicePanel = band(this, "Panel2", QRect(0, 242, 604, 96), Qt::black);
    choiceBackground = new GradientPanel(choicePanel);
    choiceBackground->setObjectName(QStringLiteral("BVerlauf1"));
    choiceBackground->setGeometry(1, 1, 602, 94);
    choiceBackground->setDirection(Orientation::Horizontal);
    choiceBackground->setFromColour(clWhite);
    choiceBackground->setToColour(0x5C5C5C);
    choiceBackground->setStep(1);
    choiceBackground->setFramed(false);

    // The emblems stand at x 4 and x 456, each 143 wide, ending at 147 and 599. That leaves room
    // for the centre panel from x 150 to x 452 between them.
    leftEmblem = new PictureControl(choiceBackground);
    leftEmblem->setObjectName(QStringLiteral("Image8"));
    leftEmblem->setGeometry(4, 23, 143, 47);
    leftEmblem->setPicture(artwork(QStringLiteral(":/emblem-left.png")));
    rightEmblem = new PictureControl(choiceBackground);
    rightEmblem->setObjectName(QStringLiteral("Image9"));
    rightEmblem->setGeometry(456, 23, 143, 47);
    rightEmblem->setPicture(artwork(QStringLiteral(":/emblem-right.png")));

    // The centre panel is 302 wide from x 150, so it runs to x 452, just clear of the right emblem
    // at 456.
    choiceCentre = new GradientPanel(choiceBackground);
    choiceCentre->setObjectName(QStringLiteral("BVerlauf2"));
    choiceCentre->setGeometry(150, 2, 302, 89);
    choiceCentre->setDirection(Orientation::Horizontal);
    choiceCentre->setFromColour(clGray);
    choiceCentre->setToColour(clWhite);
    choiceCentre->setStep(1);
    choiceCentre->setFramed(false);

    // The servers form a column at x 4, with y 5, 32 and 58. The 1024-client mark stands at x 113,
    // right of the first bevel (x 107–115).
    mainServerMark = markImage("Image2", 4, 5);
    buildServerMark = markImage("Image3", 4, 32);
    testServerMark = markImage("Image4", 4, 58);
    client1024Mark = markImage("Image5", 113, 32);
    // The three server marks get the Choice role; the 1024-client mark gets the Option role.
    mainServerMark->setControlRole(PictureControl::Role::Choice, QStringLiteral("Hauptserver"));
    buildServerMark->setControlRole(PictureControl::Role::Choice, QStringLiteral("Bauserver"));
    testServerMark->setControlRole(PictureControl::Role::Choice, QStringLiteral("Testserver"));
    client1024Mark->setControlRole(PictureControl::Role::Option, QStringLiteral("1024 Client"));
    // Captions start at x 32, just right of the 25-px marks (4+25 = 29). Each sits a few pixels
    // below its mark's top: 5→9, 32→36, 58→63.
    mainServerCaption = captionPanel("Panel5", QStringLiteral("Hauptserver"), 32, 9, 75);
    buildServerCaption = captionPanel("Panel6", QStringLiteral("Bauserver"), 32, 36, 75);
    testServerCaption = captionPanel("Panel7", QStringLiteral("Testserver"), 32, 63, 75);
    client1024Caption = captionPanel("Panel8", QStringLiteral("1024 Client"), 141, 35, 68);

    // The two bevels, at x 107 and x 210, divide the centre into three columns: the servers, the
    // 1024 option and the buttons.
    auto* bevel1 = new Bevel(choiceCentre);
    bevel1->setObjectName(QStringLiteral("Bevel1"));
    bevel1->setGeometry(107, 9, 8, 76);
    auto* bevel2 = new Bevel(choiceCentre);
    bevel2->setObjectName(QStringLiteral("Bevel2"));
    bevel2->setGeometry(210, 9, 8, 76);

    // Both buttons are 71×38 at x 217, right of the second bevel. Start runs from y 6 to 44 and
    // settings from y 46 to 84, inside the panel's 89 px. Both start disabled.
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
    // Tab order follows the marks top to bottom, then the option, then start and settings.
    setTabOrder(buildServerMark, testServerMark);
    setTabOrder(testServerMark, client1024Mark);
    setTabOrder(client1024Mark, startButton);
    setTabOrder(startButton, settingsButton);
}

void MainWindow::buildProgressBand() {
    progressPanel = band(this, "Panel4", QRect(0, 338, 604, 11), palette().color(QPalette::Window));
    progressBar = new LedProgressBar(progressPanel);
    progressBar->setObjectName(QStringLiteral("BProgress1"));
    // x 1 plus width 603 reaches x 604, so the bar ends flush with the panel's right edge.
    progressBar->setGeometry(1, 0, 603, 11);
    progressBar->setOrientation(Orientation::Horizontal);
    progressBar->setPanelLight(clSilver);
    progressBar->setPanelShadow(clGray);
    progressBar->setLedLight(0xFF8080);
    progressBar->setLedShadow(clRed);
    // The bar starts full.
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
    // The area lies between the two 100-wide animations, under the heading.
    statusArea->setGeometry(103, 22, 403, 68);
    statusArea->setFrameStyle(QFrame::NoFrame);
    statusArea->setReadOnly(true);
    statusArea->setFont(tahoma(11));
    // Scrolling is done only by code: setStatusText scrolls to the top and showStatusOutput
    // scrolls to the end.
    statusArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    statusArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette memo = statusArea->palette();
    // The Base colour is set for all three groups. The panel is disabled at the end of this
    // method, and the Disabled group would otherwise give the area a different background.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        memo.setColor(group, QPalette::Base, Qt::black);
    statusArea->setPalette(memo);
    setTextColour(statusArea, Qt::white);

    // One animation stands at each side of the status panel, 100×105, from x 1 and from x 503.
    leftAnimation = new Animation(statusPanel);
    leftAnimation->setObjectName(QStringLiteral("Animate2"));
    leftAnimation->setGeometry(1, 1, 100, 105);
    rightAnimation = new Animation(statusPanel);
    rightAnimation->setObjectName(QStringLiteral("Animate1"));
    rightAnimation->setGeometry(503, 1, 100, 105);

    // The status area takes no input.
    statusPanel->setEnabled(false);
}

} // namespace ruz::app
