// SettingsDialog, the settings dialog: account name and password for the game start, close after
// start, and the proxy through which the launcher reaches the download server. It reads and writes
// Optionen.dat in the launcher's folder (settings_file.h) and never touches the HTTP client: a new
// proxy setting takes effect at the next start of the launcher.
//
// The form is settings_dialog.cpp; filling it from Optionen.dat and writing the file
// settings_dialog_file.cpp; the proxy box and the system's proxy settings_dialog_proxy.cpp; the
// support bundle button settings_dialog_support.cpp.
//
// One instance lives for the whole run and is shown modally any number of times; between shows
// its controls keep their contents and states. Every show refills them from the file (refill).
// Runs on the user-interface thread. The controls' object names are the ones staff and tests find
// them by ("Edit1" the account name, "NumberEdit5" the proxy port, "ToolButton1" confirm, ...).
#pragma once

#include "launch/system_proxy.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolBar;
class QToolButton;
class QWidget;

namespace ruz {
class NumberField;
}

namespace ruz::app {

// Where the dialog learns the system's proxy; the platform's Internet Settings by default.
using launch::InternetSettingsReaders;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(const QString& starterDir = QString(), QWidget* parent = nullptr);

    void setStarterDir(const QString& starterDir) { starterDir_ = starterDir; }
    QString starterDir() const { return starterDir_; }
    void setInternetSettingsReaders(InternetSettingsReaders readers);

    // Fills the controls from Optionen.dat (or the defaults when it is missing); a failure ends
    // the filling silently, what was filled stays. The focus then goes to accountNameField_. Runs
    // on every show.
    void refill();
    // The proxy toggle by proxyBox_'s state. Runs on a click and whenever the state is changed in
    // code; inside refill its failure is swallowed, elsewhere it reaches the error box.
    void proxyToggled();
    // Confirm: writes the eight lines and closes. When the file cannot be written the error box
    // reports it and the dialog stays open.
    void confirm();
    // Cancel: closes and writes nothing.
    void cancel();
    // The support bundle: runs the writer the launcher set, which returns the bundle's path (or
    // throws ruz::Error), and names the path in a message.
    void writeSupportBundle();
    // "Spieldateien prüfen": writes the settings as confirm does, closes and asks for a check of
    // the game files (gameFilesCheckRequested). When the file cannot be written the error box
    // reports it, the dialog stays open and no check is asked for.
    void checkGameFiles();
    using SupportBundleWriter = std::function<QString()>;
    void setSupportBundleWriter(SupportBundleWriter writer);
    // Testing seam: what shows the message (a message box by default).
    void setMessageShower(std::function<void(const QString&)> shower);

signals:
    // The player asked for the game files to be checked and mended; the dialog has closed.
    void gameFilesCheckRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void fillFromSettingsFile();
    void saveSettings();
    void setProxyBox(bool checked);
    void setProxyFieldsEnabled(bool enabled);

    QString starterDir_;
    InternetSettingsReaders readers_;

    QToolBar* toolBar_ = nullptr;
    QToolButton* confirmButton_ = nullptr;
    QToolButton* cancelButton_ = nullptr;
    QToolButton* supportButton_ = nullptr;
    QToolButton* checkButton_ = nullptr;
    SupportBundleWriter supportWriter_;
    std::function<void(const QString&)> showMessage_;
    QWidget* panel_ = nullptr;
    QLineEdit* accountNameField_ = nullptr;
    QLineEdit* passwordField_ = nullptr;
    QCheckBox* closeAfterStartBox_ = nullptr;
    QCheckBox* proxyBox_ = nullptr;
    QLineEdit* proxyHostField_ = nullptr;
    NumberField* proxyPortField_ = nullptr;
    QLineEdit* proxyUserField_ = nullptr;
    QLineEdit* proxyPasswordField_ = nullptr;
};

} // namespace ruz::app
