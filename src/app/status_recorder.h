// The headless demo's recorder. With the environment variable RUZ_DEMO_RECORD=FOLDER set, every
// status text and the patch tool's output, as the update engine reports them, are printed to the
// standard output, and at each stage (a new first line of the status text) a picture of the window
// is saved into FOLDER, numbered in order; it is saved again once the stage has settled. With
// RUZ_DEMO_START=CAPTION set as well, once the update has ended ready it clicks the server caption
// ("Hauptserver", "Bauserver" or "Testserver") and then the start button. The question whether to
// install the game into an empty folder is pictured and answered with "Installieren". A failed
// update or launch ends the program a few seconds later with exit code 3, so that an unattended
// demo always ends.
// Runs on the user-interface thread.
#pragma once

#include <QObject>
#include <QString>

class QTimer;
class QWidget;

namespace ruz::patch {
struct UpdateOutcome;
}

namespace ruz::app {

class MainWindow;

class StatusRecorder : public QObject {
public:
    StatusRecorder(MainWindow& window, const QString& folder, const QString& startCaption);

private:
    void statusChanged(const QString& text);
    void updateEnded(const patch::UpdateOutcome& outcome);
    void saveStage();
    void pressStart();
    void answerInstallQuestion();
    void click(QWidget* widget);

    MainWindow& window_;
    QString folder_;
    QString startCaption_;
    QString lastText_;
    QString stageKey_;
    QString stageFile_;
    int stages_ = 0;
    bool startPressed_ = false;
    QTimer* settle_ = nullptr;
    QTimer* failureEnd_ = nullptr;
};

// Installs a recorder on the window when RUZ_DEMO_RECORD is set; does nothing otherwise.
void installStatusRecorder(MainWindow& window);

} // namespace ruz::app
