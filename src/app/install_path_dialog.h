// InstallPathDialog: the modal dialog that asks the player for the game's installation folder,
// pre-filled from the game's registry entry.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ruz::app {

// The folder browser: a modal folder picker starting at the top of the file system. Returns the
// chosen folder's path or an empty text. Tests may replace it.
QString browseForFolder(QWidget* owner, const QString& title);
void setFolderBrowserForTests(std::function<QString(const QString& title)> browser);

// Asks the player, modally, whether the game is to be installed from the server into the folder
// the question names (patch::installQuestion): true for "Installieren".
bool askToInstall(QWidget* owner, const QString& question);

class InstallPathDialog : public QDialog {
    Q_OBJECT
public:
    explicit InstallPathDialog(QWidget* parent = nullptr);

    // Shows the dialog modally and returns its answer. A test can answer it instead (the answerer
    // runs after the dialog's show step, and clicks or types as a player would).
    std::optional<QString> ask();
    void setAnswererForTests(std::function<void(InstallPathDialog&)> answerer);

    // What the dialog says above the field: its request, or, when the folder given last was
    // refused, why (the version check's words) instead.
    void setWhyAskedAgain(const QString& whyAgain);

    // The answer of the showing under way or the last one: the folder confirmed, with its
    // separator; nothing when the player cancelled or has not confirmed yet.
    const std::optional<QString>& answer() const { return answer_; }
    // The folder the player confirmed last, with its separator; empty before the first.
    const QString& chosenPath() const { return chosenPath_; }

    void prefill();
    void browse();
    void confirm();
    void cancel();

    QLineEdit* pathField = nullptr;
    QPushButton* browseButton = nullptr;
    QToolButton* confirmButton = nullptr;
    QToolButton* cancelButton = nullptr;
    QLabel* requestLabel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString chosenPath_;
    std::optional<QString> answer_;
    std::function<void(InstallPathDialog&)> answerer_;
};

} // namespace ruz::app
