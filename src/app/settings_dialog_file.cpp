// The settings dialog and Optionen.dat: filling the form from the file, and the file the confirm
// button writes from the form.
#include "app/settings_dialog.h"

#include "app/settings_dialog_look.h"
#include "controls/number_field.h"
#include "core/records.h"
#include "launch/scrambling.h"
#include "launch/settings_file.h"
#include "platform/paths.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace ruz::app {

using settings_dialog::NoProxyHost;

void SettingsDialog::fillFromSettingsFile() {
    const QString path = launch::settingsFilePath(starterDir_);
    if (!platform::fileExists(path)) {
        accountNameField_->clear();
        passwordField_->clear();
        closeAfterStartBox_->setChecked(false);
        setProxyBox(false);
        proxyPortField_->setValue(0);
        proxyUserField_->clear();
        proxyPasswordField_->clear();
        proxyHostField_->setText(NoProxyHost);
        return;
    }
    // The fields are filled in the file's order; a file cut short or a port that is no whole
    // number ends the filling there, and the fields filled so far stay.
    const SettingsFile file = SettingsFile::read(path);
    if (!file.holds(0))
        return;
    accountNameField_->setText(file.accountName);
    if (!file.holds(1))
        return;
    passwordField_->setText(launch::unscramblePassword(file.scrambledPassword));
    if (!file.holds(2))
        return;
    closeAfterStartBox_->setChecked(file.closeAfterStart);
    if (!file.holds(3))
        return;
    // The toggle runs before the proxy fields are filled, so the stored values win over what it
    // read from the system.
    setProxyBox(file.proxyEnabled);
    if (!file.holds(4))
        return;
    proxyHostField_->setText(file.proxyHost);
    if (!file.holds(5))
        return;
    proxyPortField_->setValue(launch::parseWholeNumber(file.proxyPort));
    if (!file.holds(6))
        return;
    proxyUserField_->setText(file.proxyUser);
    if (!file.holds(7))
        return;
    proxyPasswordField_->setText(file.proxyPassword);
}

// Sets the box as the file says and runs the toggle when the state changes; the toggle's failure
// goes to the caller (the show's catch-all), not to the error box.
void SettingsDialog::setProxyBox(bool checked) {
    if (proxyBox_->isChecked() == checked)
        return;
    {
        const QSignalBlocker blocker(proxyBox_);
        proxyBox_->setChecked(checked);
    }
    proxyToggled();
}

// The values as the fields show them, written as the confirm button writes them. Throws
// ruz::Error when the file cannot be written.
void SettingsDialog::saveSettings() {
    launch::SettingsValues values;
    values.accountName = accountNameField_->text();
    values.password = passwordField_->text();
    values.closeAfterStart = closeAfterStartBox_->isChecked();
    values.proxyEnabled = proxyBox_->isChecked();
    values.proxyHost = proxyHostField_->text();
    // As displayed: digits just typed are taken before the field reformats them.
    values.proxyPort = proxyPortField_->text();
    values.proxyUser = proxyUserField_->text();
    values.proxyPassword = proxyPasswordField_->text();
    launch::settingsFile(values).write(launch::settingsFilePath(starterDir_));
}

} // namespace ruz::app
