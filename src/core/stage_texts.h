// The player's texts that more than one stage of the update shows, each defined once. Every
// stage keeps its own log lines (they name the stage) and the texts only it shows.
#pragma once

#include <QString>

namespace ruz::stage_text {

// The end of a run that leaves a playable installation.
inline const QString Ready = QStringLiteral("Deine installierte Version ist spielbereit.");

// The first line of the status area while the installation is checked.
inline const QString Checking = QStringLiteral("*** Prüfung der installierten Version ***");

// A size query that found no server to ask.
inline const QString NoConnection =
    QStringLiteral("Serververbindung nicht möglich. Eventuell falscher Serverpfad. Proxy?");

// A download that failed after its size query had succeeded.
inline const QString ConnectionFailed =
    QStringLiteral("Fehler bei der Serververbindung...Abbruch. Bitte RU-Zivoduv neu starten.");

// The heading line above the status area for the game folder in use.
inline QString installPathLine(const QString& uoPath) {
    return QStringLiteral("Installationspfad: ") + uoPath;
}

} // namespace ruz::stage_text
