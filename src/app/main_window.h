// MainWindow: the launcher's one main window and one front end of the update engine. It holds
// the controls, starts the update when it is first shown and renders the engine's events and
// outcome; the ready state's clicks go to the game launch, which it answers with the status area,
// the choice bar and the window steps. Everything runs on the user-interface thread.
//
// One idea per file: main_window_layout.cpp places the controls, main_window_update_view.cpp shows
// the update's events, main_window_desktop.cpp tells the desktop the progress and the end, and
// main_window_game_start.cpp answers the game launch.
#pragma once

#include "core/folders.h"
#include "core/progress_text.h"
#include "launch/game_launch.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QTimer;

namespace ruz {
class LedProgressBar;
class GradientPanel;
class Animation;
} // namespace ruz

namespace ruz::platform {
class DesktopSession;
} // namespace ruz::platform

namespace ruz::patch {
class UpdateEngine;
struct UpdateOutcome;
} // namespace ruz::patch

namespace ruz::app {

class PictureControl;
class CaptionPanel;
class InstallPathDialog;

class MainWindow : public QWidget,
                   public launch::StatusLog,
                   public launch::ReadyChoice,
                   public launch::GameWindow {
    Q_OBJECT
public:
    // The launcher folder and the command line's first argument (the download base
    // URL when not empty).
    MainWindow(const QString& starterDir, const QStringList& arguments, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The artwork the window reads before its first frame, in the order it reads it (for an
    // ArtworkAhead).
    static QStringList firstFrameArtwork();

    // The two dialogs of the process entry, built by the providers when first needed.
    void setDialogs(std::function<InstallPathDialog&()> installPathDialog,
                    std::function<QDialog&()> settingsDialog);

    const LauncherFolder& launcherFolder() const { return launcher_; }
    const QString& downloadBase() const { return downloadBase_; }
    patch::UpdateEngine& engine() { return *engine_; }
    launch::GameLaunch& gameLaunch() { return *gameLaunch_; }

    // The status area: its whole text, shown from its first line; a tool's output, scrolled so
    // that its last line shows; the alarm colour, kept for the rest of the run; the bar and the
    // bytes behind it (total -1: not known).
    void setStatusText(const QString& text);
    QString statusText() const;
    void showStatusOutput(const QString& text);
    void setStatusYellow();
    void setProgress(int percent);
    void setByteProgress(qint64 done, qint64 total);

    // StatusLog (the launch's)
    void showAlarm(const QString& text) override;
    void logBook(const QString& entry) override;
    // ReadyChoice
    void setMarksEnabled(bool enabled) override;
    void setMarkOn(launch::Mark mark, bool on) override;
    void setStartButtonEnabled(bool enabled) override;
    void setSettingsButtonEnabled(bool enabled) override;
    // GameWindow
    void closeWindow() override;
    void minimiseWindow() override;

    // The first showing: the animations start, and so does the update.
    void startOnFirstShow();
    // The settings dialog's "Spieldateien prüfen": the game folder is verified against the
    // shard's version now, whatever RUZivoduvLokal.txt says, and mended where it differs.
    void checkGameFiles();
    // How an update's end shows: the choice bar when it is ready, the settings button after a
    // failure where a setting may help, and the desktop's notice when the player is elsewhere.
    void renderOutcome(const patch::UpdateOutcome& outcome);

    // The player's clicks on the marks, their captions and the two buttons.
    void mainServerMarkClicked();
    void buildServerMarkClicked();
    void testServerMarkClicked();
    void client1024MarkClicked();
    void startButtonClicked();
    void settingsButtonClicked();

    // Testing seams: what starts the game client (startDetachedProgram by default) and what shows
    // the settings dialog (a modal showing by default).
    using ProgramStarter = launch::ProgramStarter;
    void setProgramStarter(ProgramStarter starter);
    void setSettingsRunner(std::function<void()> runner);
    // The desktop session the window reports its progress and its end to (the player's session
    // bus by default).
    void setDesktopSession(std::unique_ptr<platform::DesktopSession> session);

    // A second start on the same launcher folder asks for the window: it comes to the front.
    void bringToFront();

    // Controls by their roles; their object names stay the ones the shard's staff know them by
    // ("Image6" the start button, "Memo1" the status area, ...), and tests find them by those too.
    QWidget* bannerPanel = nullptr;
    QLabel* banner = nullptr;
    QLabel* creditCaption = nullptr;
    QWidget* choicePanel = nullptr;
    GradientPanel* choiceBackground = nullptr;
    GradientPanel* choiceCentre = nullptr;
    PictureControl* mainServerMark = nullptr;
    PictureControl* buildServerMark = nullptr;
    PictureControl* testServerMark = nullptr;
    PictureControl* client1024Mark = nullptr;
    PictureControl* startButton = nullptr;
    PictureControl* settingsButton = nullptr;
    PictureControl* leftEmblem = nullptr;
    PictureControl* rightEmblem = nullptr;
    CaptionPanel* mainServerCaption = nullptr;
    CaptionPanel* buildServerCaption = nullptr;
    CaptionPanel* testServerCaption = nullptr;
    CaptionPanel* client1024Caption = nullptr;
    QWidget* progressPanel = nullptr;
    LedProgressBar* progressBar = nullptr;
    QWidget* statusPanel = nullptr;
    QLabel* statusHeading = nullptr;
    QPlainTextEdit* statusArea = nullptr;
    Animation* rightAnimation = nullptr;
    Animation* leftAnimation = nullptr;

    // markPictures (marks off/on) and buttonPictures (start up/pressed, settings up/pressed).
    QPixmap markPictures[2];
    QPixmap buttonPictures[4];

    bool statusIsYellow() const { return yellow_; }

signals:
    // A launch has failed; the status area shows why.
    void launchFailed();
    // The window's first frame has reached the screen; what it does not show can be made now.
    void firstFramePainted();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void makeEngine(bool checkGameFiles);
    void buildBanner();
    void buildChoiceBar();
    void buildProgressBand();
    void buildStatusArea();
    PictureControl* markImage(const char* name, int x, int y);
    CaptionPanel* captionPanel(const char* name, const QString& caption, int x, int y, int w);
    void connectChoiceControls();
    void updateEnded(bool failed);
    void endByteProgress();
    platform::DesktopSession& desktop();

    LauncherFolder launcher_;
    QString downloadBase_;
    bool yellow_ = false;
    bool shown_ = false;
    std::unique_ptr<patch::UpdateEngine> engine_;
    std::unique_ptr<launch::GameLaunch> gameLaunch_;
    ProgramStarter programStarter_;
    std::function<void()> settingsRunner_;
    std::function<InstallPathDialog&()> installPathDialog_;
    std::function<QDialog&()> settingsDialog_;
    bool painted_ = false;
    std::unique_ptr<platform::DesktopSession> desktop_;
    ProgressMeter meter_;
    QElapsedTimer clock_;
    bool showingBytes_ = false;
    bool endReported_ = false;
};

} // namespace ruz::app
