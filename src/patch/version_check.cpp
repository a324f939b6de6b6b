/*
 * Decides which game folder an update works on and whether that folder is behind the shard. It
 * settles the folder first: either the stored folder, or one the player gives, with a possible
 * offer to install into it. It then checks the download address, fetches the shard's version file
 * and compares that file with the folder's version record. settleInstallPath leaves its findings
 * in install_ and installFailure_, which run() reads right after it. Each failure path hands its
 * StageFailure to reportFailure and returns it in the result.
 */
#include "patch/version_check.h"

#include "core/download_base.h"
#include "core/records.h"
#include "core/shard_records.h"
#include "core/stage_texts.h"
#include "core/url_passwords.h"
#include "patch/install_stage.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QUrl>

namespace ruz::patch {

namespace {

// The shard's version file name, fetched below and named in the log lines.
const QString& VersionFile = LauncherFolder::ServerVersionFile;

// The player's messages and the log lines of the version check; the messages other stages show
// too come from stage_texts.h.
namespace text {

const QString NoPath = QStringLiteral(
    "Kein Ultima-Online Installationspfad angegeben...Abbruch. Bitte RU-Zivoduv neu starten.");
const QString NoPathLog = QStringLiteral("UO-Installationspfad wurde nicht eingegeben (Timer1)");
const QString Loaded = QStringLiteral("Versionsdatei geladen. Prüfe auf Änderungen...");
const QString VersionFileFailed =
    QStringLiteral("Fehler beim Laden der Versionsdatei...Abbruch. Bitte RU-Zivoduv neu starten.");
const QString NoRecordLog = QStringLiteral("Versionsdatei ") + VersionFile +
                            QStringLiteral(" enthält keinen gültigen Versionseintrag (Timer1)");
// Why the install path is asked for again: the folder the player gave holds no Skills.mul.
QString notAGameFolder(const QString& folder) {
    // Becomes the reason shown when the install path dialog is opened again.
    return QStringLiteral("Im Verzeichnis \"") + folder + QStringLiteral("\" liegt keine ") +
           GameFolder::SkillsFile +
           QStringLiteral(", dort ist Ultima-Online also nicht installiert. Bitte gib das "
                          "Verzeichnis an, worin du Ultima-Online installiert hast, und klicke "
                          "anschließend auf den grünen Kreis mit weißem Haken.");
}
// A download URL given on the command line that no file can be fetched from.
QString badDownloadBase(const QString& base, const QString& fault) {
    // The address shown here is shownUrl's form of it, not the raw command-line value.
    return QStringLiteral("Die Download-Adresse \"") + base + QStringLiteral("\" ist ungültig: ") +
           fault +
           QStringLiteral("...Abbruch. Bitte RU-Zivoduv mit einer Adresse wie "
                          "http://server/ordner/ starten.");
}
QString badDownloadBaseLog(const QString& base, const QString& fault) {
    return QStringLiteral("Ungültige Download-Adresse ") + base + QStringLiteral(": ") + fault +
           QStringLiteral(" (Timer1)");
}

// The fetch of the version file. Its failures offer the settings (a proxy, say) and clean
// nothing up.
const FetchTexts Fetch{
    .missing = {stage_text::NoConnection,
                QStringLiteral("Verbindungsaufbau zum Server nicht möglich. Eventuell falscher "
                               "Serverpfad. Proxy? (Timer1)"),
                false},
    .noAnswer = {VersionFileFailed,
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
    // A file whose first line is empty still gives a value (an empty string), which differs from a
    // file with no line at all.
    const QStringList lines = platform::loadLines(path);
    if (lines.isEmpty())
        return std::nullopt;
    return lines.first();
}

} // namespace

// Every record line overwrites the fields, so the last record line in the file wins. With two
// record lines, the second one's version and programs stand, and found is true. Lines that are not
// records are skipped, so a file without any record line leaves found false.
ServerVersion readServerVersion(const QStringList& lines) {
    ServerVersion v;
    for (const QString& line : lines) {
        if (!isRecordLine(line))
            continue;
        v.found = true;
        const VersionRecord record = VersionRecord::parse(line);
        v.version = record.version;
        v.clientProgram = record.clientProgram;
        v.client1024Program = record.client1024Program;
    }
    return v;
}

// The stored game folder when it holds Skills.mul, else the one the player gives. A folder that
// is empty or missing (or that an earlier install has begun to fill) is taken where the game is
// installed into it.
std::optional<GameFolder> VersionCheck::settleInstallPath() {
    const QString pathFile = context_.launcher.installPath();
    // The reason passed to the dialog; it stays empty unless the stored folder's install offer ran
    // short of space.
    QString whyAgain;
    // A UOPfad.dat without any line counts as missing.
    if (platform::fileExists(pathFile)) {
        // An empty first line is kept as it is, without a separator appended, so the offer below
        // is skipped for it.
        if (const auto stored = firstLine(pathFile)) {
            // A folder written by hand without its final '/' is the same folder.
            const GameFolder game(stored->isEmpty() ? *stored
                                                    : platform::withTrailingSeparator(*stored));
            // The offer needs a callback and a non-empty path. It applies to a folder that is
            // empty or missing, or to one an earlier install has begun to fill, so an interrupted
            // install is offered again.
            if (offerInstall_ && !game.path().isEmpty() &&
                (installUnderWay(context_.launcher, game) || isEmptyOrMissingFolder(game.path()))) {
                const InstallAnswer answer = offerInstall_(game);
                // An accepted install returns the folder without the Skills.mul check, since there
                // is nothing to find yet. The path is already stored, so nothing is saved.
                if (answer.kind == InstallAnswer::Kind::Install) {
                    install_ = true;
                    context_.report.showHeading(stage_text::installPathLine(game.path()));
                    return game;
                }
                // With no dialog to ask again, the shortage is kept for run() to report in place
                // of the missing-path message. With a dialog, its message becomes the reason for
                // asking.
                if (answer.kind == InstallAnswer::Kind::TooLittleSpace) {
                    if (!askInstallPath_) {
                        installFailure_ = answer.failure;
                        return std::nullopt;
                    }
                    whyAgain = answer.failure.message;
                }
            }
            // A declined offer, or a folder that was not offered, falls through to here. The
            // stored folder is accepted only when Skills.mul is in it, and is not saved again.
            if (platform::fileExists(game.skills())) {
                context_.report.showHeading(stage_text::installPathLine(game.path()));
                return game;
            }
        }
    }
    // The loop repeats until the player gives a folder holding Skills.mul, or accepts an install.
    // Without a dialog, or when the player gives nothing, it ends with nothing.
    for (;;) {
        const std::optional<QString> given =
            askInstallPath_ ? askInstallPath_(whyAgain) : std::optional<QString>();
        if (!given)
            return std::nullopt;
        const GameFolder game(*given);
        if (!platform::fileExists(game.skills())) {
            // This reason is set before the offer, and a shortage of space replaces it. A declined
            // offer therefore asks again with this text.
            whyAgain = text::notAGameFolder(game.path());
            if (offerInstall_ && !game.path().isEmpty() && isEmptyOrMissingFolder(game.path())) {
                const InstallAnswer answer = offerInstall_(game);
                if (answer.kind == InstallAnswer::Kind::TooLittleSpace)
                    whyAgain = answer.failure.message;
                if (answer.kind == InstallAnswer::Kind::Install) {
                    install_ = true;
                    // The path is saved before the install, so that the next run finds it stored
                    // and offers the unfinished install again.
                    platform::saveLines(pathFile, {game.path()});
                    context_.report.showHeading(stage_text::installPathLine(game.path()));
                    return game;
                }
            }
            continue;
        }
        platform::saveLines(pathFile, {game.path()});
        context_.report.showHeading(stage_text::installPathLine(game.path()));
        return game;
    }
}

VersionCheckResult VersionCheck::run() {
    VersionCheckResult result;
    const std::optional<GameFolder> game = settleInstallPath();
    // A cancel during the dialog ends the check here, before anything is fetched.
    context_.checkpoint();
    // A recorded shortage of space takes precedence over the plain missing-path failure, and the
    // result's kind is not changed.
    if (!game && installFailure_) {
        result.failure = *installFailure_;
        reportFailure(context_, result.failure);
        return result;
    }
    if (!game) {
        result.kind = VersionCheckResult::Kind::NoInstallPath;
        result.failure = {text::NoPath, text::NoPathLog, false};
        reportFailure(context_, result.failure);
        return result;
    }
    result.game = *game;
    result.install = install_;

    context_.report.showStatus(stage_text::Checking);
    // The address is checked before the fetch, so a malformed address is reported as such and not
    // as a connection failure.
    if (const QString fault = downloadBaseFault(downloadBase_); !fault.isEmpty()) {
        const QString shown = shownUrl(downloadBase_);
        result.failure = {text::badDownloadBase(shown, fault),
                          text::badDownloadBaseLog(shown, fault), false};
        reportFailure(context_, result.failure);
        return result;
    }
    const FetchResult fetched = context_.fetch.file(VersionFile, SmallFileLimit, text::Fetch);
    if (!fetched.fetched()) {
        result.failure = fetched.failure;
        reportFailure(context_, result.failure);
        return result;
    }

    // The version is read from the saved local copy of the fetched file.
    const ServerVersion server = readServerVersion(platform::loadLines(fetched.localPath));
    if (!server.usable()) {
        result.failure = {text::VersionFileFailed, text::NoRecordLog, true};
        reportFailure(context_, result.failure);
        return result;
    }
    result.server = server;
    context_.report.showStatus(text::Loaded);

    // A RUZivoduvLokal.txt without any line counts as a different version.
    result.kind = VersionCheckResult::Kind::Outdated;
    const QString localFile = game->localVersion();
    if (!platform::fileExists(localFile))
        return result;
    const auto localRecord = firstLine(localFile);
    // Only the version is compared; the record's client programs are not. For example, a local
    // record of version 4 against a shard version of 5 stays Outdated, while 5 against 5 becomes
    // Current.
    if (!localRecord || VersionRecord::parse(*localRecord).version != server.version)
        return result;
    result.kind = VersionCheckResult::Kind::Current;
    return result;
}

} // namespace ruz::patch
