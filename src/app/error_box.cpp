/*
 * Builds the application's critical message box and hooks it up as platform::guarded()'s error
 * reporter. It also maps the busy-cursor hooks onto Qt's override cursor.
 */
#include "app/error_box.h"

#include "platform/error.h"
#include "platform/pump.h"

#include <QApplication>
#include <QMessageBox>

namespace ruz::app {

QMessageBox* makeErrorBox(const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("RU-Zivoduv 2.5"), message,
                                QMessageBox::Ok, QApplication::activeWindow());
    // The box deletes itself once closed, so the reporter's exec() leaves nothing to free.
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

void installTopLevelErrorBox() {
    platform::setErrorReporter([](const QString& message) { makeErrorBox(message)->exec(); });
    platform::setBusyCursorHooks([] { QApplication::setOverrideCursor(Qt::WaitCursor); },
                                 [] { QApplication::restoreOverrideCursor(); });
}

} // namespace ruz::app
