// The settings dialog's proxy box: ticking it takes the system's proxy over into the fields
// (launch/system_proxy.h), unticking it empties them; the fields are enabled and coloured by the
// box.
#include "app/settings_dialog.h"

#include "app/settings_dialog_look.h"
#include "controls/number_field.h"
#include "launch/settings_file.h"

#include <QCheckBox>
#include <QLineEdit>

#include <optional>

namespace ruz::app {

using settings_dialog::NoProxyHost;

void SettingsDialog::setInternetSettingsReaders(InternetSettingsReaders readers) {
    readers_ = std::move(readers);
}

void SettingsDialog::proxyToggled() {
    if (!proxyBox_->isChecked()) {
        setProxyFieldsEnabled(false);
        proxyPortField_->setValue(0);
        proxyUserField_->clear();
        proxyPasswordField_->clear();
        proxyHostField_->setText(NoProxyHost);
        return;
    }
    setProxyFieldsEnabled(true);
    if (const std::optional<launch::SystemProxy> proxy = launch::systemProxy(readers_)) {
        // The host is shown before the port is read: a port that is no number leaves it there.
        proxyHostField_->setText(proxy->host);
        proxyPortField_->setValue(launch::parseWholeNumber(proxy->port));
    } else {
        proxyPortField_->setValue(0);
        proxyHostField_->setText(NoProxyHost);
    }
}

void SettingsDialog::setProxyFieldsEnabled(bool enabled) {
    const QColor colour = enabled ? settings_dialog::windowColour() : settings_dialog::Silver;
    for (QWidget* field :
         {static_cast<QWidget*>(proxyPortField_), static_cast<QWidget*>(proxyUserField_),
          static_cast<QWidget*>(proxyPasswordField_), static_cast<QWidget*>(proxyHostField_)}) {
        settings_dialog::setFieldColour(field, colour);
        field->setEnabled(enabled);
    }
}

} // namespace ruz::app
