// The ready state's controls as the game launch sees them: the clicks on the marks and the two
// buttons, and what the launch asks of the window.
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

// Each of the six controls, and each of the four captions, reaches its handler through
// platform::guarded. A caption click runs the same handler as its mark, so clicking the word
// "Hauptserver" acts like clicking its box. The handlers dereference gameLaunch_ without a check.
void MainWindow::connectChoiceControls() {
    // Generic over the control type and its signal, with the handler passed as a member-function
    // pointer. The inner lambda captures that pointer by value, so each connection keeps its own
    // handler.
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
    // The start and settings buttons look pressed while held.
    connect(startButton, &PictureControl::pressed, this,
            [this] { startButton->setPicture(buttonPictures[1]); });
    // Per the header's order, buttonPictures holds 0 start up, 1 start pressed, 2 settings up and
    // 3 settings pressed. Release restores the up picture. These four connections run outside
    // platform::guarded.
    connect(startButton, &PictureControl::released, this,
            [this] { startButton->setPicture(buttonPictures[0]); });
    connect(settingsButton, &PictureControl::pressed, this,
            [this] { settingsButton->setPicture(buttonPictures[3]); });
    connect(settingsButton, &PictureControl::released, this,
            [this] { settingsButton->setPicture(buttonPictures[2]); });
}

// Each click handler only forwards to the game launch. The marks' looks are changed through
// setMarkOn, not here.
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

// Replaces the stored starter; any earlier one is dropped.
void MainWindow::setProgramStarter(ProgramStarter starter) {
    programStarter_ = std::move(starter);
}

void MainWindow::setSettingsRunner(std::function<void()> runner) {
    settingsRunner_ = std::move(runner);
}

// The order matters: the colour turns yellow, then the text is set, then the signal goes out.
// Anything connected to launchFailed therefore finds the alarm text in the status area and
// statusIsYellow() true.
void MainWindow::showAlarm(const QString& text) {
    setStatusYellow();
    setStatusText(text);
    emit launchFailed();
}

// The entry goes to the log book file of this launcher folder.
void MainWindow::logBook(const QString& entry) {
    appendLogEntry(launcher_.logBook(), entry);
}

// Only the four marks are switched; their captions and the two buttons keep their enabled state.
void MainWindow::setMarksEnabled(bool enabled) {
    for (PictureControl* mark : {mainServerMark, buildServerMark, testServerMark, client1024Mark})
        mark->setEnabled(enabled);
}

// Any mark other than Main, Build or Test falls through to the 1024-client mark.
void MainWindow::setMarkOn(launch::Mark mark, bool on) {
    using launch::Mark;
    PictureControl* image = mark == Mark::Main    ? mainServerMark
                            : mark == Mark::Build ? buildServerMark
                            : mark == Mark::Test  ? testServerMark
                                                  : client1024Mark;
    image->clearPicture();
    // markPictures[1] is the on picture, [0] the off one. setChecked keeps the control's checked
    // state in step with its picture.
    image->setPicture(markPictures[on ? 1 : 0]);
    image->setChecked(on);
}

void MainWindow::setStartButtonEnabled(bool enabled) {
    startButton->setEnabled(enabled);
}

void MainWindow::setSettingsButtonEnabled(bool enabled) {
    settingsButton->setEnabled(enabled);
}

// Goes through close(), so closeEvent runs.
void MainWindow::closeWindow() {
    close();
}

void MainWindow::minimiseWindow() {
    showMinimized();
}

} // namespace ruz::app
