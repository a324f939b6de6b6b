// The top-level error box: what the player sees when a handler meets a failure that no stage
// words for him. Installed once at start as the reporter of platform::guarded().
#pragma once

#include <QString>

class QMessageBox;

namespace ruz::app {

// Builds the box: the application title, an error icon, the message and one OK button.
QMessageBox* makeErrorBox(const QString& message);

// Makes guarded() show the box modally and the hourglass use the real cursor.
void installTopLevelErrorBox();

} // namespace ruz::app
