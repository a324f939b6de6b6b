// TUOPfadangabe: the modal dialog that asks the player for the game's installation folder,
// pre-filled from the game's registry entry.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ruz::app {

// The folder browser: a modal folder picker starting at the top of the file system. Returns the
// chosen folder's path or an empty text. Tests may replace it.
QString BrowseForFolder(QWidget* owner, const QString& title);
void setFolderBrowserForTests(std::function<QString(const QString& title)> browser);

class TUOPfadangabe : public QDialog {
    Q_OBJECT
public:
    explicit TUOPfadangabe(QWidget* parent = nullptr);

    // Shows the dialog modally. A test can answer it instead (the answerer runs after the
    // dialog's show step, and clicks or types as a player would).
    void ShowModal();
    void setAnswererForTests(std::function<void(TUOPfadangabe&)> answerer);

    // What the dialog says above the field: its request, or, when the folder given last was
    // refused, why (the version check's words) instead.
    void setWhyAskedAgain(const QString& whyAgain);

    quint8 PathAccepted() const { return pathAccepted_; }
    // The folder the player confirmed last, with its separator; empty before the first.
    const QString& chosenPath() const { return chosenPath_; }

    void FormShow();
    void Button1Click();
    void ToolButton1Click();
    void ToolButton2Click();

    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QLabel* Label1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString chosenPath_;
    quint8 pathAccepted_ = 0;
    std::function<void(TUOPfadangabe&)> answerer_;
};

} // namespace ruz::app
