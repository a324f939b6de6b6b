#include "core/version_check.h"

#include "core/download_base.h"
#include "core/ready_state.h"
#include "core/records.h"
#include "core/stage_texts.h"
#include "platform/paths.h"
#include "platform/pump.h"
#include "platform/textfile.h"

#include <QUrl>

#include <optional>

namespace ruz {

namespace {

const QString VersionFile = QStringLiteral("RUZivoduvServer.txt");

// The player's messages and the log lines of the version check; the messages other stages show
// too come from stage_texts.h.
namespace text {

using stage_text::Checking;
using stage_text::ConnectionFailed;
using stage_text::installPathLine;
using stage_text::NoConnection;
using stage_text::Ready;

const QString NoPath = QStringLiteral(
    "Kein Ultima-Online Installationspfad angegeben...Abbruch. Bitte RU-Zivoduv neu starten.");
const QString NoPathLog = QStringLiteral("UO-Installationspfad wurde nicht eingegeben (Timer1)");
const QString VersionFileFailed =
    QStringLiteral("Fehler beim Laden der Versionsdatei...Abbruch. Bitte RU-Zivoduv neu starten.");
const QString VersionFileFailedLog =
    QStringLiteral("Versionsdatei RUZivoduvServer.txt ist auf dem Downloadserver nicht vorhanden "
                   "oder leer (Timer1)");
const QString NoConnectionLog = QStringLiteral(
    "Verbindungsaufbau zum Server nicht möglich. Eventuell falscher Serverpfad. Proxy? (Timer1)");
const QString ConnectionFailedLog =
    QStringLiteral("Verbindungsaufbau zum Server fehlgeschlagen (Timer1)");
const QString NotSaved =
    QStringLiteral("Die geladene Versionsdatei ist nicht vorhanden...Abbruch. Aus irgendeinem "
                   "Grunde konnten diese nicht auf deiner Festplatte gespeichert werden. Versuche "
                   "es bitte erneut, indem du RU-Zivoduv als Administrator ausführst.");
const QString NotSavedLog =
    QStringLiteral("Versionsdatei RUZivoduvServer.txt ist auf der lokalen Platte nicht vorhanden "
                   "oder konnte nicht gespeichert werden (Timer1)");
const QString NoRecordLog = QStringLiteral(
    "Versionsdatei RUZivoduvServer.txt enthält keinen gültigen Versionseintrag (Timer1)");
// A download URL given on the command line that no file can be fetched from.
QString badDownloadBase(const QString& base, const QString& fault) {
    return QStringLiteral("Die Download-Adresse \"") + base + QStringLiteral("\" ist ungültig: ") +
           fault +
           QStringLiteral("...Abbruch. Bitte RU-Zivoduv mit einer Adresse wie "
                          "http://server/ordner/ starten.");
}
QString badDownloadBaseLog(const QString& base, const QString& fault) {
    return QStringLiteral("Ungültige Download-Adresse ") + base + QStringLiteral(": ") + fault +
           QStringLiteral(" (Timer1)");
}
const QString Loaded = QStringLiteral("Versionsdatei geladen. Prüfe auf Änderungen...");

} // namespace text

// The first line of a file, or nothing when the file holds no line at all.
std::optional<QString> firstLine(const QString& path) {
    const QStringList lines = platform::loadLines(path);
    if (lines.isEmpty())
        return std::nullopt;
    return lines.first();
}

} // namespace

ServerVersion readServerVersion(const QStringList& lines) {
    ServerVersion v;
    for (const QString& line : lines) {
        if (!isRecordLine(line))
            continue;
        v.found = true;
        v.version = extrahiere(line, 1);
        v.field2 = extrahiere(line, 2);
        v.field3 = extrahiere(line, 3);
    }
    return v;
}

VersionCheck::VersionCheck(SharedState& state, StatusLog& status, Downloads& downloads,
                           Chain& chain, ReadyChoice& choice, AskInstallPath askInstallPath,
                           ReleaseGuard* release)
    : state_(state), status_(status), downloads_(downloads), chain_(chain), choice_(choice),
      askInstallPath_(std::move(askInstallPath)), release_(release) {}

void VersionCheck::fail(const QString& message, const QString& logLine) {
    status_.setStatusYellow();
    status_.setStatusText(message);
    status_.logbuch(logLine);
    choice_.setSettingsButtonEnabled(true);
}

bool VersionCheck::settleInstallPath() {
    SharedState& s = state_;
    const QString pathFile = s.StarterDir + QStringLiteral("UOPfad.dat");
    // A UOPfad.dat without any line counts as missing.
    if (platform::fileExists(pathFile)) {
        if (const auto stored = firstLine(pathFile)) {
            // A folder written by hand without its final '/' is the same folder.
            s.UOPath = stored->isEmpty() ? *stored : platform::withTrailingSeparator(*stored);
            if (platform::fileExists(s.UOPath + QStringLiteral("Skills.mul"))) {
                status_.setInstallPathLine(text::installPathLine(s.UOPath));
                return true;
            }
        }
    } else {
        s.PathConfirmed = false;
    }
    while (!s.PathConfirmed) {
        if (!askInstallPath_()) {
            status_.setStatusYellow();
            status_.setStatusText(text::NoPath);
            status_.logbuch(text::NoPathLog);
            return false;
        }
        if (!platform::fileExists(s.UOPath + QStringLiteral("Skills.mul")))
            continue;
        platform::saveLines(pathFile, {s.UOPath});
        s.PathConfirmed = true;
        status_.setInstallPathLine(text::installPathLine(s.UOPath));
    }
    return true;
}

void VersionCheck::Timer1Timer() {
    SharedState& s = state_;
    s.ProcessOk = true;
    s.ProcessOk = settleInstallPath();
    platform::processMessages();
    if (!s.ProcessOk)
        return;

    status_.setStatusText(text::Checking);
    if (const QString fault = downloadBaseFault(s.DownloadBase); !fault.isEmpty()) {
        const QString shown = QUrl(s.DownloadBase).toDisplayString(QUrl::RemovePassword);
        fail(text::badDownloadBase(shown, fault), text::badDownloadBaseLog(shown, fault));
        return;
    }
    s.RemoteSize = downloads_.Ermittledownload(VersionFile);
    if (s.RemoteSize == 0) {
        fail(text::VersionFileFailed, text::VersionFileFailedLog);
        return;
    }
    if (s.RemoteSize == -1) {
        fail(text::NoConnection, text::NoConnectionLog);
        return;
    }
    const QString localCopy = s.StarterDir + VersionFile;
    if (!downloads_.HTTPDownloadFile(VersionFile, localCopy, SmallFileLimit)) {
        fail(text::ConnectionFailed, text::ConnectionFailedLog);
        return;
    }
    if (!platform::fileExists(localCopy)) {
        fail(text::NotSaved, text::NotSavedLog);
        return;
    }
    if (const auto refusal =
            refuseUnreleased(release_, VersionFile, localCopy, QStringLiteral("Timer1"))) {
        platform::removeFile(localCopy); // a refused file goes at once
        fail(refusal->message, refusal->logLine);
        return;
    }

    const ServerVersion server = readServerVersion(platform::loadLines(localCopy));
    if (!server.usable()) {
        cleanUpLauncherFolder(s.StarterDir);
        fail(text::VersionFileFailed, text::NoRecordLog);
        return;
    }
    s.VersionField2 = server.field2;
    s.VersionField3 = server.field3;
    status_.setStatusText(text::Loaded);

    // A RUZivoduvLokal.txt without any line counts as a different version.
    const QString localFile = s.UOPath + QStringLiteral("RUZivoduvLokal.txt");
    if (!platform::fileExists(localFile)) {
        chain_.armTimer(ChainTimer::Timer6);
        return;
    }
    const auto localRecord = firstLine(localFile);
    if (!localRecord || extrahiere(*localRecord, 1) != server.version) {
        chain_.armTimer(ChainTimer::Timer6);
        return;
    }

    cleanUpLauncherFolder(s.StarterDir);
    status_.setStatusText(text::Ready);
    showReadyChoice(s, choice_, true);
}

} // namespace ruz
