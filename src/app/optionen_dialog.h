// TOptionen, the settings dialog: account name and password for the game start, close after
// start, and the proxy through which the launcher reaches the download server. It reads and writes
// Optionen.dat in the launcher's folder (settings_file.h) and never touches the HTTP client: a new
// proxy setting takes effect at the next start of the launcher.
//
// One instance lives for the whole run and is shown modally any number of times; between shows
// its controls keep their contents and states. Every show refills them from the file (FormShow).
// Runs on the user-interface thread. Controls carry their names as object names ("Edit1",
// "NumberEdit5", "CheckBox2", "ToolButton1", ...).
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolBar;
class QToolButton;
class QWidget;

namespace ruz {
class TNumberEdit;
}

namespace ruz::app {

// Where the dialog learns the system's proxy: an integer flag (only 1 counts as on) and a text
// "host:port". Both may throw ruz::Error. The defaults read the platform's Internet Settings.
struct InternetSettingsReaders {
    std::function<qint32()> detectProxyEnabled;
    std::function<QString()> detectIEProxyServer;
};

class TOptionen : public QDialog {
    Q_OBJECT
public:
    explicit TOptionen(const QString& starterDir = QString(), QWidget* parent = nullptr);

    void setStarterDir(const QString& starterDir) { starterDir_ = starterDir; }
    QString starterDir() const { return starterDir_; }
    void setInternetSettingsReaders(InternetSettingsReaders readers);

    // Fills the controls from Optionen.dat (or the defaults when it is missing); a failure ends
    // the filling silently, what was filled stays. The focus then goes to Edit1. Runs on every
    // show.
    void FormShow();
    // The proxy toggle by CheckBox2's state. Runs on a click and whenever the state is changed in
    // code; inside FormShow its failure is swallowed, elsewhere it reaches the error box.
    void CheckBox2Click();
    // Confirm: writes the eight lines and closes. When the file cannot be written the error box
    // reports it and the dialog stays open.
    void ToolButton1Click();
    // Cancel: closes and writes nothing.
    void ToolButton2Click();
    // The support bundle: runs the writer the launcher set, which returns the bundle's path (or
    // throws ruz::Error), and names the path in a message.
    void ToolButton3Click();
    // "Spieldateien prüfen": writes the settings as confirm does, closes and asks for a check of
    // the game files (gameFilesCheckRequested). When the file cannot be written the error box
    // reports it, the dialog stays open and no check is asked for.
    void ToolButton4Click();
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
    void setCheckBox2(bool checked);
    void setProxyFieldsEnabled(bool enabled);

    QString starterDir_;
    InternetSettingsReaders readers_;

    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    SupportBundleWriter supportWriter_;
    std::function<void(const QString&)> showMessage_;
    QWidget* Panel1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLineEdit* Edit5 = nullptr;
    TNumberEdit* NumberEdit5 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
};

} // namespace ruz::app
