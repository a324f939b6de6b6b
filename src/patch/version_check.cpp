#include "patch/version_check.h"

#include "core/records.h"
#include "core/stage_texts.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace ruz::patch {

namespace {

const QString& VersionFile = LauncherFolder::ServerVersionFile;

// The player's messages and the log lines of the version check; the messages other stages show
// too come from stage_texts.h.
namespace text {

const QString NoPath = QStringLiteral(
    "Kein Ultima-Online Installationspfad angegeben...Abbruch. Bitte RU-Zivoduv neu starten.");
const QString NoPathLog = QStringLiteral("UO-Installationspfad wurde nicht eingegeben (Timer1)");
const QString Loaded = QStringLiteral("Versionsdatei geladen. Prüfe auf Änderungen...");

// The fetch of the version file. Its failures offer the settings (a proxy, say) and clean
// nothing up.
const FetchTexts Fetch{
    .missing = {stage_text::NoConnection,
                QStringLiteral("Verbindungsaufbau zum Server nicht möglich. Eventuell falscher "
                               "Serverpfad. Proxy? (Timer1)"),
                false},
    .noAnswer = {QStringLiteral("Fehler beim Laden der Versionsdatei...Abbruch. Bitte "
                                "RU-Zivoduv neu starten."),
                 QStringLiteral("Versionsdatei ") + VersionFile +
                     QStringLiteral(" ist auf dem Downloadserver nicht vorhanden oder leer "
                                    "(Timer1)"),
                 false},
    .broken = {stage_text::ConnectionFailed,
               QStringLiteral("Verbindungsaufbau zum Server fehlgeschlagen (Timer1)"), false},
    .notSaved =
        StageFailure{
            QStringLiteral("Die geladene Versionsdatei ist nicht vorhanden...Abbruch. Aus "
                           "irgendeinem Grunde konnten diese nicht auf deiner Festplatte "
                           "gespeichert werden. Versuche es bitte erneut, indem du RU-Zivoduv "
                           "als Administrator ausführst."),
            QStringLiteral("Versionsdatei ") + VersionFile +
                QStringLiteral(" ist auf der lokalen Platte nicht vorhanden oder konnte nicht "
                               "gespeichert werden (Timer1)"),
            false},
    .stage = QStringLiteral("Timer1"),
    .cleanUpOnRefusal = false,
};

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
        v.clientProgram = extrahiere(line, 2);
        v.client1024Program = extrahiere(line, 3);
    }
    return v;
}

// The stored game folder when it holds Skills.mul, else the one the player gives.
std::optional<GameFolder> VersionCheck::settleInstallPath() {
    const QString pathFile = context_.launcher.installPath();
    // A UOPfad.dat without any line counts as missing.
    if (platform::fileExists(pathFile)) {
        if (const auto stored = firstLine(pathFile)) {
            const GameFolder game(*stored);
            if (platform::fileExists(game.skills())) {
                context_.report.showHeading(stage_text::installPathLine(game.path()));
                return game;
            }
        }
    }
    for (;;) {
        const std::optional<QString> given =
            askInstallPath_ ? askInstallPath_() : std::optional<QString>();
        if (!given)
            return std::nullopt;
        const GameFolder game(*given);
        if (!platform::fileExists(game.skills()))
            continue;
        platform::saveLines(pathFile, {game.path()});
        context_.report.showHeading(stage_text::installPathLine(game.path()));
        return game;
    }
}

VersionCheckResult VersionCheck::run() {
    VersionCheckResult result;
    const std::optional<GameFolder> game = settleInstallPath();
    context_.checkpoint();
    if (!game) {
        result.kind = VersionCheckResult::Kind::NoInstallPath;
        result.failure = {text::NoPath, text::NoPathLog, false};
        reportFailure(context_, result.failure);
        return result;
    }
    result.game = *game;

    context_.report.showStatus(stage_text::Checking);
    const FetchResult fetched = context_.fetch.file(VersionFile, SmallFileLimit, text::Fetch);
    if (!fetched.fetched()) {
        result.failure = fetched.failure;
        reportFailure(context_, result.failure);
        return result;
    }

    const ServerVersion server = readServerVersion(platform::loadLines(fetched.localPath));
    result.server = server;
    context_.report.showStatus(text::Loaded);

    // A RUZivoduvLokal.txt without any line counts as a different version.
    result.kind = VersionCheckResult::Kind::Outdated;
    const QString localFile = game->localVersion();
    if (!platform::fileExists(localFile))
        return result;
    const auto localRecord = firstLine(localFile);
    if (!localRecord || extrahiere(*localRecord, 1) != server.version)
        return result;
    result.kind = VersionCheckResult::Kind::Current;
    return result;
}

} // namespace ruz::patch
