// The settings dialog's support bundle button: writes the bundle through the launcher's writer
// and names where it went.
#include "app/settings_dialog.h"

#include "core/desktop_texts.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>

namespace ruz::app {

void SettingsDialog::setSupportBundleWriter(SupportBundleWriter writer) {
    supportWriter_ = std::move(writer);
}

void SettingsDialog::setMessageShower(std::function<void(const QString&)> shower) {
    showMessage_ = std::move(shower);
}

// Without a writer the button does nothing.
void SettingsDialog::writeSupportBundle() {
    if (!supportWriter_)
        return;
    QString message;
    {
        const QCursor wait(Qt::WaitCursor);
        QApplication::setOverrideCursor(wait);
        try {
            // The writer's return value goes into the success text; a thrown std::exception
            // becomes the failure text instead.
            message = desktop_text::supportWritten(supportWriter_());
        } catch (const std::exception& e) {
            message = desktop_text::supportFailed(QString::fromUtf8(e.what()));
        }
        // Reached on both paths, since the exception is caught inside the block.
        QApplication::restoreOverrideCursor();
    }
    // A shower set through setMessageShower replaces the message box.
    if (showMessage_)
        showMessage_(message);
    else
        QMessageBox::information(this, desktop_text::WindowTitle, message);
}

} // namespace ruz::app
