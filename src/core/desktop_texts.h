// The player's texts of the launcher on the desktop: the second start, the notifications at the
// end of an update and the support bundle. The window and `ruz-tool` show them alike.
#pragma once

#include <QString>

namespace ruz::desktop_text {

// The window's title at rest; while the update works the readable progress goes before it.
inline const QString WindowTitle = QStringLiteral("RU-Zivoduv 2.5");
inline QString workingTitle(const QString& progress) {
    return progress + QStringLiteral(" – ") + WindowTitle;
}

// `ruz-tool update` on a launcher folder whose window is open: the window keeps the folder until
// it is closed, also when it rests ready.
inline const QString WindowOpen = QStringLiteral(
    "In diesem Ordner arbeitet bereits ein RU-Zivoduv. Bitte schließe zuerst sein Fenster.");

// A second start on a launcher folder that another launcher or `ruz-tool update` works in.
inline const QString AlreadyRunning =
    QStringLiteral("In diesem Ordner arbeitet bereits ein RU-Zivoduv. Bitte warten, bis es "
                   "fertig ist.");

// The notifications when the update ends while the window is in the background.
inline const QString ReadySummary = QStringLiteral("RU-Zivoduv ist spielbereit");
inline const QString FailedSummary = QStringLiteral("RU-Zivoduv: Aktualisierung fehlgeschlagen");

// The settings dialog's third button and its result.
inline const QString SupportButtonHint = QStringLiteral("Support-Paket erstellen");
inline QString supportWritten(const QString& path) {
    return QStringLiteral("Das Support-Paket wurde gespeichert:\n%1\n\nEs enthält kein Passwort. "
                          "Schicke es bitte an das Team.")
        .arg(path);
}
inline QString supportFailed(const QString& reason) {
    return QStringLiteral("Das Support-Paket konnte nicht erstellt werden: %1").arg(reason);
}

} // namespace ruz::desktop_text
