#include "patch/patch_cycle.h"

#include "core/download/download_service.h"
#include "core/download_folder.h"
#include "core/file_names.h"
#include "core/folders.h"
#include "core/launcher_cleanup.h"
#include "core/records.h"
#include "core/shard_records.h"
#include "core/stage_texts.h"
#include "core/unpacked_folders.h"
#include "patch/checked_files.h"
#include "patch/crc_file.h"
#include "patch/launcher_files.h"
#include "patch/update_engine.h"
#include "patch/verification.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/pump.h"
#include "platform/shell.h"
#include "platform/textfile.h"
#include "zip/zip_reader.h"

#include <exception>

namespace ruz::patch {

namespace {

const QString& CrcListFile = LauncherFolder::CrcListFile;

// The player's messages and the log lines of the two steps. Every log line names "Timer6", the
// follow-up step's included; "Serverbindung ... (Timer5)" of the list download is the staff's
// long-standing wording and stays as it is. The messages other stages show too come from
// stage_texts.h.
namespace text {

using stage_text::ConnectionFailed;
using stage_text::NoConnection;
using stage_text::Ready;

const QString NotReady =
    QStringLiteral("Diese Version ist noch nicht spielbereit und muss noch gepatched werden. Es "
                   "werden Dateien heruntergeladen...Bitte warten.");
const QString StillNotReady =
    QStringLiteral("Diese Version ist immer noch nicht spielbereit und muss weiter gepatched "
                   "werden. Es werden Dateien heruntergeladen...Bitte warten.");

QString installedVersion(const QString& version) {
    return QStringLiteral("Die derzeitige UO-Version ist ") + version;
}

const QString NoConnectionLog = QStringLiteral(
    "Verbindungsaufbau zum Server nicht möglich. Eventuell falscher Serverpfad. Proxy? (Timer6)");
const QString CrcListHeading =
    QStringLiteral("*** Fehler in der Datei ") + CrcListFile + QStringLiteral(" ***\r\n");
const QString AskStaff =
    QStringLiteral("Bitte kontaktiere einen Staffler von TheQM zwecks Prüfung des Fehlers.");

const QString CrcListFailedFirewall = QStringLiteral(
    "Fehler beim Laden der CRC32liste...Abbruch. Bitte RU-Zivoduv neu starten. Kontrolliere bitte, "
    "ob deine Firewall den Port 80 freigegeben hat, da sonst wichtige Prüfdateien nicht "
    "heruntergeladen werden können. Solltest du an einem Proxyserver angebunden sein, so prüfe "
    "bitte unter Optionen die Proxyeinstellungen.");
const QString CrcListFailedLog = QStringLiteral("Download der CRC32liste fehlgeschlagen (Timer6)");
const QString ListConnectionFailedLog = QStringLiteral("Serverbindung fehlgeschlagen (Timer5)");
const QString CrcFilesMissing = QStringLiteral(
    "*** Fehler in den CRC32-Dateien ***\r\nDie geladenen CRC32-Codes sind nicht vorhanden. Aus "
    "irgendeinem Grunde konnten diese nicht auf deiner Festplatte gespeichert werden. Versuche es "
    "bitte erneut, indem du RU-Zivoduv als Administrator ausführst.");
const QString CrcFilesMissingLog =
    QStringLiteral("Fehler beim Speichern der CRC32liste lokal (Timer6)");
const QString NoBaseVersion = QStringLiteral(
    "*** Fehler in der Version ***\r\nDeine installierte UO-Version entspricht nicht einer für "
    "TheQM benötigten Grundinstallation damit TheQM ordnungsgemäß gestartet werden kann. Bitte "
    "deinstalliere zunächst deine jetzige Ultima Online Installation und installiere diese dann "
    "erneut von CD. Starte anschließend den RU-Zivoduv noch einmal.");
const QString NoBaseVersionLog =
    QStringLiteral("Version nicht in benötigter Grundversion vorhanden (Timer6)");
const QString CrcListBrokenLog = QStringLiteral("CRC32liste fehlerhaft (Timer6)");
const QString CrcListFailed =
    QStringLiteral("Fehler beim Laden der CRC32liste...Abbruch. Bitte RU-Zivoduv neu starten.");
const QString ConnectionFailedLog = QStringLiteral("Serververbindung fehlgeschlagen (Timer6)");
const QString ToolMissing = QStringLiteral(
    "Der DIDidorid ist in der Patchdatei nicht enthalten...Abbruch. Bitte informiere den Staff "
    "darüber. Eine weitere Installation ist derzeit nicht möglich.");
const QString ToolMissingLog =
    LauncherFolder::PatchToolFile + QStringLiteral(" nicht in Zip Datei enthalten (Timer6)");

// The CRC list's faults that name a file or a version: the heading, the fault, the request to
// tell the staff.
QString crcListFault(const QString& fault) {
    return CrcListHeading + fault + AskStaff;
}
QString invalidCrcFileName(const QString& name) {
    return crcListFault(QStringLiteral("Die CRC32liste nennt eine CRC32-Datei mit dem ungültigen "
                                       "Namen \"") +
                        name + QStringLiteral("\". "));
}
QString invalidCrcFileNameLog(const QString& name) {
    return QStringLiteral("Ungültiger Dateiname ") + name +
           QStringLiteral(" in der CRC32liste (Timer6)");
}
QString invalidPatchName(const QString& name) {
    return crcListFault(
        QStringLiteral("Die CRC32liste nennt eine Patchdatei mit dem ungültigen Namen \"") + name +
        QStringLiteral("\". "));
}
QString invalidPatchNameLog(const QString& name) {
    return QStringLiteral("Ungültiger Patchname ") + name +
           QStringLiteral(" in der CRC32liste (Timer6)");
}
QString nextVersionMissing(const QString& version) {
    return crcListFault(QStringLiteral("Die Version \"") + version +
                        QStringLiteral("\", die der letzte Patch hergestellt hat, ist in der "
                                       "CRC32liste nicht eingetragen. "));
}
QString nextVersionMissingLog(const QString& version) {
    return QStringLiteral("Nachfolgeversion ") + version +
           QStringLiteral(" nicht in der CRC32liste (Timer6)");
}
QString versionCircle(const QString& version) {
    return crcListFault(QStringLiteral("Die Version \"") + version +
                        QStringLiteral("\" wurde in diesem Durchlauf bereits gepatched, die "
                                       "Versionsfolge der CRC32liste führt im Kreis. "));
}
QString versionCircleLog(const QString& version) {
    return QStringLiteral("Versionsfolge der CRC32liste kehrt zu ") + version +
           QStringLiteral(" zurück (Timer6)");
}

// The patch archive's faults; `name` is the archive as the stage names it.
QString patchFailed(const QString& name) {
    return QStringLiteral("Fehler beim Laden der Patchdatei ") + name +
           QStringLiteral("...Abbruch. Bitte RU-Zivoduv neu starten.");
}
QString patchFailedLog(const QString& name) {
    return QStringLiteral("Download der Patchdatei ") + name +
           QStringLiteral(" fehlgeschlagen (Timer6)");
}
QString archiveMissing(const QString& name) {
    return QStringLiteral("Fehler: Die Datei ") + name +
           QStringLiteral(" wurde nicht geladen...Abbruch. Bitte RU-Zivoduv neu starten.");
}
QString archiveMissingLog(const QString& name) {
    return QStringLiteral("Datei ") + name + QStringLiteral(" lokal nicht vorhanden (Timer6)");
}
QString unpackFailed(const QString& name) {
    return QStringLiteral("Fehler beim extrahieren der Datei ") + name +
           QStringLiteral("...Abbruch. Bitte Staff benachrichtigen!");
}
// Written before the stage's line, with the archive component's reason (overlap, size budget,
// name, CRC, a file beside the launcher).
QString unpackRefusedLog(const QString& name, const QString& why) {
    return QStringLiteral("Die Datei %1 wurde nicht entpackt: %2").arg(name, why);
}

QString strayEntry(const QString& entry) {
    return QStringLiteral("Das Archiv enthält \"%1\" neben dem Starter; erlaubt sind dort nur "
                          "das Patch-Programm und die .pat-Datei des Schritts.")
        .arg(entry);
}

QString unpackFailedLog(const QString& name) {
    return QStringLiteral("Extrahieren der Datei ") + name +
           QStringLiteral(" fehlgeschlagen (Timer6)");
}

// An archive that mirrors sent in part or whole and that did not unpack: which server sent which
// pieces, before it comes again from the download folder alone.
QString mirroredArchiveBrokenLog(const QString& name, const QString& why, const QString& sentBy) {
    return QStringLiteral("Die Patchdatei %1 ist fehlerhaft (%2); geliefert haben sie: %3. Sie "
                          "wird noch einmal vom Downloadserver geladen (Timer6)")
        .arg(name, why, sentBy);
}

// An archive resumed from kept bytes that did not check out.
QString startOverLog(const QString& name) {
    return QStringLiteral("Die fortgesetzte Patchdatei ") + name +
           QStringLiteral(" ist fehlerhaft und wird von Anfang an neu geladen (Timer6)");
}

// A version CRC file with a line that is no entry.
QString malformedCrcFile(const MalformedEntry& e) {
    return QStringLiteral("*** Fehler in den CRC32-Dateien ***\r\nDie CRC32-Datei \"") +
           e.fileName + QStringLiteral("\" enthält in Zeile ") + QString::number(e.lineNumber) +
           QStringLiteral(" keinen gültigen Eintrag. ") + AskStaff;
}
QString malformedCrcFileLog(const MalformedEntry& e) {
    return QStringLiteral("Fehlerhafte Zeile ") + QString::number(e.lineNumber) +
           QStringLiteral(" in ") + e.fileName + QStringLiteral(": ") + e.fault +
           QStringLiteral(" (Timer6)");
}

// The game folder after the last patch step does not hold the version the steps should have
// made (a patch tool that failed without saying so).
QString notPatched(const QString& version) {
    return QStringLiteral("*** Fehler nach dem Patchen ***\r\nDeine UO-Installation entspricht "
                          "nach dem Patchen nicht der Version ") +
           version +
           QStringLiteral(". Der Patch wurde nicht vollständig eingespielt...Abbruch. Bitte "
                          "RU-Zivoduv neu starten. Tritt der Fehler erneut auf, kontaktiere bitte "
                          "den Staff.");
}
QString notPatchedLog(const QString& version, const QStringList& files) {
    // The first files name the fault; a whole game's list would drown the log book.
    constexpr qsizetype Shown = 20;
    QString named = files.mid(0, Shown).join(QStringLiteral(", "));
    if (files.size() > Shown)
        named += QStringLiteral(" und %1 weitere").arg(files.size() - Shown);
    return QStringLiteral("Nach dem Patchen weichen Dateien von Version ") + version +
           QStringLiteral(" ab: ") + named + QStringLiteral(" (Timer6)");
}

// The fetches of the CRC list, of a version CRC file and of a patch archive.
const FetchTexts CrcListFetch{
    .missing = {NoConnection, NoConnectionLog, false},
    .noAnswer = {CrcListFailedFirewall, CrcListFailedLog, false},
    .broken = {ConnectionFailed, ListConnectionFailedLog, false},
    .notSaved = std::nullopt,
    .stage = QStringLiteral("Timer6"),
    .cleanUpOnRefusal = true,
};
const FetchTexts CrcFileFetch{
    .missing = {NoConnection, NoConnectionLog, true},
    .noAnswer = {CrcListFailed, CrcListFailedLog, true},
    .broken = {ConnectionFailed, ConnectionFailedLog, true},
    .notSaved = std::nullopt,
    .stage = QStringLiteral("Timer6"),
    .cleanUpOnRefusal = true,
};
FetchTexts patchFetch(const QString& name) {
    return {
        .missing = {NoConnection, NoConnectionLog, true},
        .noAnswer = {patchFailed(name), patchFailedLog(name), true},
        .broken = {ConnectionFailed, ConnectionFailedLog, true},
        .notSaved = std::nullopt,
        .stage = QStringLiteral("Timer6"),
        .cleanUpOnRefusal = true,
    };
}

} // namespace text

} // namespace

std::optional<QString> findVersionLine(const QStringList& list, const QString& version) {
    for (const QString& line : list) {
        // Comment lines too, as the launcher always has.
        if (CrcListRecord::parse(line).version == version)
            return line;
    }
    return std::nullopt;
}

QString localVersionLine(const QString& record, const QString& clientProgram,
                         const QString& client1024Program) {
    return VersionRecord{CrcListRecord::parse(record).recordedVersion, clientProgram,
                         client1024Program}
        .format();
}

PatchCycle::PatchCycle(const StageContext& context, GameFolder game, ServerVersion server)
    : context_(context), game_(std::move(game)), server_(std::move(server)) {}

CycleStep PatchCycle::fail(const StageFailure& failure) {
    reportFailure(context_, failure);
    return {CycleStep::Kind::Failed, QString(), failure};
}

CycleStep PatchCycle::firstStep() {
    UpdateReport& report = context_.report;
    const FetchResult listFetch =
        context_.fetch.file(CrcListFile, SmallFileLimit, text::CrcListFetch);
    if (!listFetch.fetched())
        return fail(listFetch.failure);

    QStringList list = platform::loadLines(listFetch.localPath);
    if (const auto failure = fetchCrcFiles(list))
        return fail(*failure);

    InstallationCheck check(context_.launcher, game_, &report, context_.checkpoint);
    if (!check.allCrcFilesPresent(list))
        return fail({text::CrcFilesMissing, text::CrcFilesMissingLog, true});
    if (const auto malformed =
            findMalformedEntry(list, context_.launcher.path(), context_.checkpoint))
        return fail(
            {text::malformedCrcFile(*malformed), text::malformedCrcFileLog(*malformed), true});
    QString version = check.installedVersion(list);
    bool repaired = false;
    if (version.isEmpty() && repair_) {
        const RepairResult repair = repair_(check, list);
        if (repair.kind == RepairResult::Kind::Failed)
            return fail(repair.failure);
        version = repair.version;
        repaired = !version.isEmpty();
    }
    if (version.isEmpty())
        return fail({text::NoBaseVersion, text::NoBaseVersionLog, true});

    report.showStatus(text::installedVersion(version));
    const std::optional<QString> record = findVersionLine(list, version);
    if (!record)
        return fail({text::crcListFault(QString()), text::CrcListBrokenLog, false});
    // As after the patch steps: the version is recorded only once the game folder holds it.
    if (repaired) {
        if (const auto failure = reachedVersionMissing(*record))
            return fail(*failure);
    }
    // The playable flag is read two ways: only "0" says "not ready" here, only "1" finishes at
    // once; any other value shows as ready and still fetches the version's patch.
    const CrcListRecord fields = CrcListRecord::parse(*record);
    report.showStatus(fields.isNotReady() ? text::NotReady : text::Ready);
    list.clear();

    if (fields.isPlayable())
        return finish(*record);
    patchedVersions_ = {version};
    const QString& patchName = fields.patch;
    if (patchName.isEmpty()) {
        // No archive for this step: the patch tool must already lie beside the launcher.
        return handOverIfToolPresent(*record);
    }
    return fetchPatch(*record, patchName, ArchiveNaming::WithEnding);
}

std::optional<StageFailure> PatchCycle::fetchCrcFiles(const QStringList& list) {
    for (const QString& line : list) {
        if (isRecordLine(line)) {
            const QString name = CrcListRecord::parse(line).crcFile;
            // Fetched beside the launcher: never under one of the launcher's own names.
            if (!isPlainFileName(name) || LauncherFolder::isLauncherFile(name))
                return StageFailure{text::invalidCrcFileName(name),
                                    text::invalidCrcFileNameLog(name), true};
            const FetchResult fetched =
                context_.fetch.file(name, SmallFileLimit, text::CrcFileFetch);
            if (!fetched.fetched())
                return fetched.failure;
        }
        context_.checkpoint();
    }
    return std::nullopt;
}

CycleStep PatchCycle::nextStep(const QString& patchedRecord) {
    const QStringList list = platform::loadLines(context_.launcher.crcList());
    const QString next = CrcListRecord::parse(patchedRecord).nextVersion;
    const std::optional<QString> record = findVersionLine(list, next);
    // Without its line the record would stay as it is and the same patch would run again and
    // again.
    if (!record)
        return fail({text::nextVersionMissing(next), text::nextVersionMissingLog(next), true});

    const CrcListRecord fields = CrcListRecord::parse(*record);
    if (!fields.isNotReady()) {
        if (const auto failure = reachedVersionMissing(*record))
            return fail(*failure);
        context_.report.showHeading(stage_text::installPathLine(game_.path()));
        context_.report.showStatus(text::Ready);
        return finish(*record);
    }
    // A version already patched in this run means the list's versions lead in a circle.
    if (patchedVersions_.contains(next))
        return fail({text::versionCircle(next), text::versionCircleLog(next), true});
    patchedVersions_.insert(next);
    context_.report.showStatus(text::StillNotReady);
    return fetchPatch(*record, fields.patch, ArchiveNaming::WithoutEnding);
}

CycleStep PatchCycle::fetchPatch(const QString& record, const QString& p, ArchiveNaming naming) {
    const LauncherFolder& launcher = context_.launcher;
    // The patch name becomes local file names and an item of the patch tool's command line; it
    // and the archive and patch file named after it never take one of the launcher's own names.
    if (!isPlainFileName(p) || LauncherFolder::isLauncherFileOrStem(p))
        return fail({text::invalidPatchName(p), text::invalidPatchNameLog(p), true});

    // Bytes kept from an earlier run may have been replaced on disk: an archive that went on from
    // them and does not check out (against the release list, or its own CRCs) is fetched once
    // more from the start before it counts as broken.
    // An archive that a mirror sent and that does not unpack comes once more from the download
    // folder alone.
    const bool resumed = hasPartialDownload(launcher.path(), p);
    bool fromFolderOnly = false;
    for (int attempt = 1;; ++attempt) {
        const bool mayRefetch = resumed && attempt == 1;
        const FetchResult fetched =
            fromFolderOnly
                ? context_.fetch.fileFromDownloadFolder(p, NoSizeLimit, text::patchFetch(p))
                : context_.fetch.file(p, NoSizeLimit, text::patchFetch(p));
        if (!fetched.fetched()) {
            if (mayRefetch && fetched.kind == FetchResult::Kind::Refused) {
                startOver(p);
                continue;
            }
            return fail(fetched.failure);
        }
        const QString sentBy = context_.fetch.sentBy(fetched.localPath);
        // A failed rename shows in the test that follows. An archive of that name left by an
        // interrupted earlier run must not be unpacked in place of the one just fetched.
        const QString archive = launcher.file(DownloadFolder::archiveFile(p));
        if (!DownloadFolder::namesArchiveEnding(p)) {
            platform::removeFile(archive);
            platform::renameFile(fetched.localPath, archive);
        }

        // The first step names the archive with its ending, the follow-up step without.
        const QString shownName =
            naming == ArchiveNaming::WithEnding ? DownloadFolder::archiveFile(p) : p;
        if (!platform::fileExists(archive))
            return fail(
                {text::archiveMissing(shownName), text::archiveMissingLog(shownName), true});
        // Only what this archive brings may run: a tool or patch file left by an earlier step
        // must not pass for it.
        removeStepFiles(p);
        const std::optional<QString> why = unpack(archive, p);
        if (!why)
            break;
        if (mayRefetch) {
            startOver(p);
            continue;
        }
        if (!fromFolderOnly && !sentBy.isEmpty()) {
            context_.report.logBook(text::mirroredArchiveBrokenLog(shownName, *why, sentBy));
            forgetArchive(p);
            fromFolderOnly = true;
            continue;
        }
        // The stage's line follows the reason.
        context_.report.logBook(text::unpackRefusedLog(shownName, *why));
        return fail({text::unpackFailed(shownName), text::unpackFailedLog(shownName), true});
    }
    return handOverIfToolPresent(record);
}

// Throws away an archive that went on from kept bytes and did not check out, with those bytes.
void PatchCycle::startOver(const QString& patchName) {
    context_.report.logBook(text::startOverLog(patchName));
    forgetArchive(patchName);
}

// The archive beside the launcher goes, with the bytes kept for it.
void PatchCycle::forgetArchive(const QString& patchName) {
    const QString& dir = context_.launcher.path();
    platform::removeFile(dir + patchName);
    if (!DownloadFolder::namesArchiveEnding(patchName))
        platform::removeFile(dir + DownloadFolder::archiveFile(patchName));
    removePartialDownload(dir, patchName);
}

// The inflating runs beside the event loop: the window's thread only answers meanwhile.
std::optional<QString> PatchCycle::unpack(const QString& archive, const QString& patchName) {
    zip::ExtractSettings settings = patchUnpackSettings({});
    const QString folder = context_.launcher.path();
    return platform::runBeside(
        [&](const std::function<void()>& stopCheck) -> std::optional<QString> {
            settings.messagePump = stopCheck;
            try {
                // The reader lets the archive go when it ends, also when the unpacking fails or
                // is cancelled, so that the clean-up can remove it.
                zip::ZipReader zip(archive, settings);
                // Nothing but the tool and the step's .pat file may land beside the launcher,
                // where the next start would read it (a qt.conf, a library, a plugin folder):
                // such an archive is refused whole.
                const QString stray =
                    strayArchiveEntry(zip.FileNames(), LauncherFolder::PatchToolFile, patchName);
                if (!stray.isEmpty())
                    throw Error(text::strayEntry(stray));
                recordUnpackedFolders(folder, zip.FileNames());
                zip.ExtractAllEntries(folder);
                return std::nullopt;
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
        },
        context_.checkpoint);
}

void PatchCycle::removeStepFiles(const QString& patchName) {
    removePatchTool(context_.launcher);
    // Found whatever its case, every spelling in turn.
    const QString patchFile = context_.launcher.patchFile(patchName);
    while (platform::fileExists(patchFile) && platform::removeFile(patchFile)) {
    }
}

// Without an archive for the step, the test accepts a tool left from an earlier step of this run.
CycleStep PatchCycle::handOverIfToolPresent(const QString& record) {
    if (platform::fileExists(context_.launcher.patchTool()))
        return {CycleStep::Kind::RunTool, record, {}};
    return fail({text::ToolMissing, text::ToolMissingLog, true});
}

// The steps' patch tools report no success: before the version is recorded, the game folder must
// hold what the reached version's CRC file lists. The files the steps wrote are still in the page
// cache, so this costs little.
std::optional<StageFailure> PatchCycle::reachedVersionMissing(const QString& record) {
    const CrcListRecord fields = CrcListRecord::parse(record);
    const QString& version = fields.version;
    const QString& name = fields.crcFile;
    QStringList differing;
    try {
        const QString path = pathBelow(context_.launcher.path(), name);
        if (path.isEmpty())
            throw Error(QStringLiteral("CRC32-Datei ") + name + QStringLiteral(" fehlt"));
        const QList<FileEntry> entries = readCrcFile(path, name);
        // A CRC file without entries would confirm any folder.
        differing = entries.isEmpty() ? QStringList{name}
                                      : filesDiffering(entries, game_, context_.checkpoint);
    } catch (const MalformedEntry& e) {
        return StageFailure{text::malformedCrcFile(e), text::malformedCrcFileLog(e), true};
    } catch (const Error& e) {
        differing = {e.message()};
    }
    if (differing.isEmpty())
        return std::nullopt;
    return StageFailure{text::notPatched(version), text::notPatchedLog(version, differing), true};
}

// The record of what was checked, for the next start's look at the game folder: the reached
// version's files as they are now, which the verification before the finish has just confirmed.
// A record that cannot be written only means a full verification next time.
void PatchCycle::recordCheckedFiles(const QString& record, const QList<FileEntry>& entries) {
    const CrcListRecord fields = CrcListRecord::parse(record);
    try {
        if (entries.isEmpty())
            platform::removeFile(context_.launcher.checkedFiles());
        else
            writeCheckedFiles(context_.launcher, game_, fields.recordedVersion, fields.version,
                              entries);
    } catch (const Error&) {
        platform::removeFile(context_.launcher.checkedFiles());
    }
}

CycleStep PatchCycle::finish(const QString& record) {
    // Read before the clean-up removes the CRC files.
    QList<FileEntry> entries;
    try {
        const QString crcFile =
            pathBelow(context_.launcher.path(), CrcListRecord::parse(record).crcFile);
        if (!crcFile.isEmpty() && platform::fileExists(crcFile))
            entries = readCrcFile(crcFile, CrcListRecord::parse(record).crcFile);
    } catch (const Error&) {
        entries.clear();
    }
    // Removing the archive and the patch file and writing the records through to the disk may
    // wait for the disk for a while: it runs beside the event loop, so that the window answers.
    // The finish is done whole: a cancel meanwhile is kept by the engine and comes too late for
    // this update, as it would have once the finish had held the loop.
    const auto answerWindow = [this] {
        try {
            context_.checkpoint();
        } catch (const UpdateCancelled&) {
        }
    };
    platform::runWaiting(
        [&] {
            cleanUpLauncherFolder(context_.launcher);
            // The game's own updater must not undo the shard's patches; an existing uopatch.xxx
            // is kept.
            const QString updater = game_.file(GameFolder::GameUpdaterFile);
            if (platform::fileExists(updater))
                platform::renameFile(updater, game_.file(GameFolder::GameUpdaterSetAside));
            platform::deleteMatchingFiles(game_.file(GameFolder::GameUpdaterDefinitions));
            removePartialDownloads(context_.launcher);
            // Written before the version record: once that says current, the record of what was
            // checked is whole.
            recordCheckedFiles(record, entries);
            platform::saveLines(
                game_.localVersion(),
                {localVersionLine(record, server_.clientProgram, server_.client1024Program)});
        },
        answerWindow);
    return {CycleStep::Kind::Finished, record, {}};
}

} // namespace ruz::patch
