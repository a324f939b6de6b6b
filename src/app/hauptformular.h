// THauptformular: the launcher's one main window, the hub of the program's shared state and one
// front end of the update engine. It holds the controls and the update chain; each stage's logic
// lives with its subsystem and reaches the window through the stage roles it answers (status and
// log book, the choice bar, the window steps of the launch). Everything runs on the user-interface
// thread.
#pragma once

#include "core/progress_text.h"
#include "core/shared_state.h"
#include "core/stage_roles.h"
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
class TBProgress;
class TBVerlauf;
class TAnimate;
} // namespace ruz

namespace ruz::platform {
class DesktopSession;
class HttpClient;
class TDosCommand;
} // namespace ruz::platform

namespace ruz::zip {
class TVRZip;
}

namespace ruz::patch {
class UpdateChain;
}

namespace ruz::app {

class PictureControl;
class CaptionPanel;
class TUOPfadangabe;

class THauptformular : public QWidget,
                       public StatusLog,
                       public ReadyChoice,
                       public launch::GameWindow {
    Q_OBJECT
public:
    // FormCreate: the launcher folder and the command line's first argument (the download base
    // URL when not empty).
    THauptformular(const QString& starterDir, const QStringList& arguments,
                   QWidget* parent = nullptr);
    ~THauptformular() override;

    // The two dialogs of the process entry, created after the window.
    void setDialogs(TUOPfadangabe* installPathDialog, QDialog* settingsDialog);

    SharedState& state() { return state_; }
    patch::UpdateChain& chain() { return *chain_; }

    // StatusLog
    void setStatusText(const QString& text) override;
    QString statusText() const override;
    void showStatusOutput(const QString& text) override;
    void setStatusYellow() override;
    void setInstallPathLine(const QString& text) override;
    void setProgress(int wert) override;
    void setByteProgress(qint64 done, qint64 total) override;
    void logbuch(const QString& message) override;
    // ReadyChoice
    void setMarksEnabled(bool enabled) override;
    void setMarkOn(Mark mark, bool on) override;
    void setStartButtonEnabled(bool enabled) override;
    void setSettingsButtonEnabled(bool enabled) override;
    // GameWindow
    void closeWindow() override;
    void minimiseWindow() override;

    // Event handlers, named as the shard staff know them.
    void FormShow();
    void Timer1Timer();
    void Timer6Timer();
    void Timer5Timer();
    void Timer3Timer();

    // The player's clicks on the marks, their captions and the two buttons.
    void Image2Click();
    void Image3Click();
    void Image4Click();
    void Image5Click();
    void Image6Click();
    void Image7Click();

    // Testing seams: what starts the game client (ExecuteFile by default) and what shows the
    // settings dialog (a modal showing by default).
    using ProgramStarter = launch::ProgramStarter;
    void setProgramStarter(ProgramStarter starter);
    void setSettingsRunner(std::function<void()> runner);
    // The desktop session the window reports its progress and its end to (the player's session
    // bus by default).
    void setDesktopSession(std::unique_ptr<platform::DesktopSession> session);

    // A second start on the same launcher folder asks for the window: it comes to the front.
    void bringToFront();

    platform::HttpClient& IdHTTP1();
    zip::TVRZip& VRZip1();
    platform::TDosCommand& DosCommand1();

    // Controls, named as on the original form (tests find them by object name too).
    QWidget* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label6 = nullptr;
    QWidget* Panel2 = nullptr;
    TBVerlauf* BVerlauf1 = nullptr;
    TBVerlauf* BVerlauf2 = nullptr;
    PictureControl* Image2 = nullptr;
    PictureControl* Image3 = nullptr;
    PictureControl* Image4 = nullptr;
    PictureControl* Image5 = nullptr;
    PictureControl* Image6 = nullptr;
    PictureControl* Image7 = nullptr;
    PictureControl* Image8 = nullptr;
    PictureControl* Image9 = nullptr;
    CaptionPanel* Panel5 = nullptr;
    CaptionPanel* Panel6 = nullptr;
    CaptionPanel* Panel7 = nullptr;
    CaptionPanel* Panel8 = nullptr;
    QWidget* Panel4 = nullptr;
    TBProgress* BProgress1 = nullptr;
    QWidget* Panel3 = nullptr;
    QLabel* Label4 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    TAnimate* Animate1 = nullptr;
    TAnimate* Animate2 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer3 = nullptr;
    QTimer* Timer5 = nullptr;
    QTimer* Timer6 = nullptr;

    // ImageList1 (marks off/on) and ImageList2 (start up/pressed, settings up/pressed).
    QPixmap ImageList1[2];
    QPixmap ImageList2[4];

    bool statusIsYellow() const { return yellow_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildBanner();
    void buildChoiceBar();
    void buildProgressBand();
    void buildStatusArea();
    void takeTimers();
    PictureControl* markImage(const char* name, int x, int y);
    CaptionPanel* captionPanel(const char* name, const QString& caption, int x, int y, int w);
    void connectChoiceControls();
    void updateEnded(bool failed);
    void endByteProgress();

    SharedState state_;
    bool yellow_ = false;
    bool shown_ = false;
    std::unique_ptr<patch::UpdateChain> chain_;
    std::unique_ptr<launch::GameLaunch> gameLaunch_;
    ProgramStarter programStarter_;
    std::function<void()> settingsRunner_;
    TUOPfadangabe* installPathDialog_ = nullptr;
    QDialog* settingsDialog_ = nullptr;
    std::unique_ptr<platform::DesktopSession> desktop_;
    ProgressMeter meter_;
    QElapsedTimer clock_;
    bool showingBytes_ = false;
    bool endReported_ = false;
};

} // namespace ruz::app
