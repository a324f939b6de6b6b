#include "patch/patch_cycle.h"

#include "core/download_service.h"
#include "core/file_names.h"
#include "core/ready_state.h"
#include "core/records.h"
#include "core/stage_texts.h"
#include "core/unpacked_folders.h"
#include "patch/crc_file.h"
#include "patch/launcher_files.h"
#include "patch/verification.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/pump.h"
#include "platform/shell.h"
#include "platform/textfile.h"
#include "zip/vrzip.h"

#include <exception>

namespace ruz::patch {

namespace {

const QString CrcListFile = QStringLiteral("CRC32liste.txt");
const QString PatchTool = QStringLiteral("DIDidorid.exe");

// The player's messages and the log lines of the two stages. Every log line names Timer6, the
// follow-up stage's included; "Serverbindung ... (Timer5)" of the list download is the staff's
// long-standing wording and stays as it is. The messages other stages show too come from
// stage_texts.h.
namespace text {

using stage_text::ConnectionFailed;
using stage_text::installPathLine;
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
const QString CrcListHeading = QStringLiteral("*** Fehler in der Datei CRC32liste.txt ***\r\n");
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
    QStringLiteral("DIDidorid.exe nicht in Zip Datei enthalten (Timer6)");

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

} // namespace text

} // namespace

std::optional<QString> findVersionLine(const QStringList& list, const QString& version) {
    for (const QString& line : list) {
        if (extrahiere(line, 1) == version)
            return line;
        platform::processMessages();
    }
    return std::nullopt;
}

QString localVersionLine(const QString& patchRecord, const QString& versionField2,
                         const QString& versionField3) {
    return extrahiere(patchRecord, 6) + u'|' + versionField2 + u'|' + versionField3 + u'|';
}

PatchCycle::PatchCycle(SharedState& state, StatusLog& status, Downloads& downloads, Chain& chain,
                       ReadyChoice& choice, zip::TVRZip& zip, ReleaseGuard* release)
    : state_(state), status_(status), downloads_(downloads), chain_(chain), choice_(choice),
      zip_(zip), release_(release) {}

void PatchCycle::fail(const Failure& failure) {
    status_.setStatusYellow();
    status_.setStatusText(failure.message);
    status_.logbuch(failure.logLine);
    if (failure.cleanUp)
        cleanUpLauncherFolder(state_.StarterDir);
    choice_.setSettingsButtonEnabled(true);
}

// Whether the file just fetched beside the launcher is refused; the refusal ends the chain.
bool PatchCycle::refused(const QString& name) {
    const auto refusal =
        refuseUnreleased(release_, name, state_.StarterDir + name, QStringLiteral("Timer6"));
    if (refusal) {
        // Its name need not fall under the clean-up's patterns (a patch archive has no ending
        // yet): a refused file goes at once, not with the next run.
        platform::removeFile(state_.StarterDir + name);
        fail({refusal->message, refusal->logLine, true});
    }
    return refusal.has_value();
}

void PatchCycle::Timer6Timer() {
    SharedState& s = state_;

    // A failure inside the size query leaves RemoteSize as the previous query set it.
    try {
        s.RemoteSize = downloads_.Ermittledownload(CrcListFile);
    } catch (const std::exception&) {
    }
    if (s.RemoteSize == 0) {
        fail({text::CrcListFailedFirewall, text::CrcListFailedLog, false});
        return;
    }
    if (s.RemoteSize == -1) {
        fail({text::NoConnection, text::NoConnectionLog, false});
        return;
    }
    if (!downloads_.HTTPDownloadFile(CrcListFile, s.StarterDir + CrcListFile, SmallFileLimit)) {
        fail({text::ConnectionFailed, text::ListConnectionFailedLog, false});
        return;
    }
    if (refused(CrcListFile))
        return;

    QStringList list = platform::loadLines(s.StarterDir + CrcListFile);
    if (!fetchCrcFiles(list))
        return;

    InstallationCheck check(s, &status_);
    if (!check.pruefeexistenz(list)) {
        fail({text::CrcFilesMissing, text::CrcFilesMissingLog, true});
        return;
    }
    if (const auto malformed = findMalformedEntry(list, s.StarterDir)) {
        fail({text::malformedCrcFile(*malformed), text::malformedCrcFileLog(*malformed), true});
        return;
    }
    QString version;
    check.vergleicheCRC32code(list, version);
    if (version.isEmpty()) {
        fail({text::NoBaseVersion, text::NoBaseVersionLog, true});
        return;
    }

    status_.setStatusText(text::installedVersion(version));
    s.ProcessOk = false;
    const std::optional<QString> record = findVersionLine(list, version);
    if (!record) {
        fail({text::crcListFault(QString()), text::CrcListBrokenLog, false});
        return;
    }
    // The playable flag is read two ways: only "0" says "not ready" here, only "1" finishes at
    // once; any other value shows as ready and still fetches the version's patch.
    const QString flag = extrahiere(*record, 3);
    status_.setStatusText(flag == QStringLiteral("0") ? text::NotReady : text::Ready);
    s.PatchRecord = *record;
    s.ProcessOk = true;
    list.clear();

    if (flag == QStringLiteral("1")) {
        finish();
        return;
    }
    patchedVersions_ = {version};
    const QString patchName = extrahiere(s.PatchRecord, 4);
    if (patchName.isEmpty()) {
        // No archive for this step: the patch tool must already lie beside the launcher.
        handOverIfToolPresent();
        return;
    }
    fetchPatch(patchName, Stage::First);
}

bool PatchCycle::fetchCrcFiles(const QStringList& list) {
    SharedState& s = state_;
    for (const QString& line : list) {
        if (isRecordLine(line)) {
            const QString name = extrahiere(line, 2);
            if (!isPlainFileName(name)) {
                fail({text::invalidCrcFileName(name), text::invalidCrcFileNameLog(name), true});
                return false;
            }
            s.RemoteSize = downloads_.Ermittledownload(name);
            if (s.RemoteSize == 0) {
                fail({text::CrcListFailed, text::CrcListFailedLog, true});
                return false;
            }
            if (s.RemoteSize == -1) {
                fail({text::NoConnection, text::NoConnectionLog, true});
                return false;
            }
            if (!downloads_.HTTPDownloadFile(name, s.StarterDir + name, SmallFileLimit)) {
                fail({text::ConnectionFailed, text::ConnectionFailedLog, true});
                return false;
            }
            if (refused(name))
                return false;
        }
        platform::processMessages();
    }
    return true;
}

void PatchCycle::Timer5Timer() {
    SharedState& s = state_;
    const QStringList list = platform::loadLines(s.StarterDir + CrcListFile);
    const QString next = extrahiere(s.PatchRecord, 5);
    const std::optional<QString> record = findVersionLine(list, next);
    // Without its line the record would stay as it is and the same patch would run again and
    // again.
    if (!record) {
        fail({text::nextVersionMissing(next), text::nextVersionMissingLog(next), true});
        return;
    }
    s.PatchRecord = *record;

    if (extrahiere(s.PatchRecord, 3) != QStringLiteral("0")) {
        if (!reachedVersionInstalled())
            return;
        status_.setInstallPathLine(text::installPathLine(s.UOPath));
        status_.setStatusText(text::Ready);
        finish();
        return;
    }
    // A version already patched in this run means the list's versions lead in a circle.
    if (patchedVersions_.contains(next)) {
        fail({text::versionCircle(next), text::versionCircleLog(next), true});
        return;
    }
    patchedVersions_.insert(next);
    status_.setStatusText(text::StillNotReady);
    fetchPatch(extrahiere(s.PatchRecord, 4), Stage::FollowUp);
}

void PatchCycle::fetchPatch(const QString& p, Stage stage) {
    SharedState& s = state_;
    // The patch name becomes local file names and an item of the patch tool's command line.
    if (!isPlainFileName(p)) {
        fail({text::invalidPatchName(p), text::invalidPatchNameLog(p), true});
        return;
    }

    s.RemoteSize = downloads_.Ermittledownload(p);
    if (s.RemoteSize == 0) {
        fail({text::patchFailed(p), text::patchFailedLog(p), true});
        return;
    }
    if (s.RemoteSize == -1) {
        fail({text::NoConnection, text::NoConnectionLog, true});
        return;
    }
    // Bytes kept from an earlier run may have been replaced on disk: an archive that went on from
    // them and does not check out (against the release list, or its own CRCs) is fetched once
    // more from the start before it counts as broken.
    const bool resumed = hasPartialDownload(s.StarterDir, p);
    for (int attempt = 1;; ++attempt) {
        const bool mayRefetch = resumed && attempt == 1;
        if (!downloads_.HTTPDownloadFile(p, s.StarterDir + p)) {
            fail({text::ConnectionFailed, text::ConnectionFailedLog, true});
            return;
        }
        if (mayRefetch &&
            refuseUnreleased(release_, p, s.StarterDir + p, QStringLiteral("Timer6"))) {
            startOver(p);
            continue;
        }
        if (refused(p))
            return;
        // A failed rename shows in the test that follows. An archive of that name left by an
        // interrupted earlier run must not be unpacked in place of the one just fetched.
        if (!p.contains(QStringLiteral(".zip"))) {
            platform::removeFile(s.StarterDir + p + QStringLiteral(".zip"));
            platform::renameFile(s.StarterDir + p, s.StarterDir + p + QStringLiteral(".zip"));
        }

        const QString archive = s.StarterDir + p + QStringLiteral(".zip");
        // The first stage names the archive with its ending, the follow-up stage without.
        const QString shownName = stage == Stage::First ? p + QStringLiteral(".zip") : p;
        if (!platform::fileExists(archive)) {
            fail({text::archiveMissing(shownName), text::archiveMissingLog(shownName), true});
            return;
        }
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
        status_.logbuch(text::unpackRefusedLog(shownName, *why)); // the stage's line follows
        fail({text::unpackFailed(shownName), text::unpackFailedLog(shownName), true});
        return;
    }
    handOverIfToolPresent();
}

// Throws away an archive that went on from kept bytes and did not check out, with those bytes.
void PatchCycle::startOver(const QString& patchName) {
    const QString& dir = state_.StarterDir;
    status_.logbuch(text::startOverLog(patchName));
    platform::removeFile(dir + patchName);
    if (!patchName.contains(QStringLiteral(".zip")))
        platform::removeFile(dir + patchName + QStringLiteral(".zip"));
    removePartialDownload(dir, patchName);
}

std::optional<QString> PatchCycle::unpack(const QString& archive, const QString& patchName) {
    try {
        guardPatchUnpack(zip_);
        zip_.setFileName(archive);
        zip_.setActive(true);
        // Nothing but the tool and the step's .pat file may land beside the launcher, where the
        // next start would read it (a qt.conf, a library): such an archive is refused whole.
        const QString stray = strayTopLevelEntry(zip_.FileNames(), PatchTool, patchName);
        if (!stray.isEmpty())
            throw Error(text::strayEntry(stray));
        recordUnpackedFolders(state_.StarterDir, zip_.FileNames());
        zip_.ExtractAllEntries(state_.StarterDir);
        zip_.setActive(false);
        zip_.CloseArchive();
        return std::nullopt;
    } catch (const std::exception& e) {
        // Release the archive so that the clean-up can remove it.
        zip_.CloseArchive();
        return QString::fromUtf8(e.what());
    }
}

void PatchCycle::removeStepFiles(const QString& patchName) {
    const QString& dir = state_.StarterDir;
    // The names are found whatever their case, every spelling in turn.
    for (const QString& file : {dir + PatchTool, dir + patchName + QStringLiteral(".pat")}) {
        while (platform::fileExists(file) && platform::removeFile(file)) {
        }
    }
}

// Without an archive for the step, the test accepts a tool left from an earlier step of this run.
void PatchCycle::handOverIfToolPresent() {
    if (platform::fileExists(state_.StarterDir + PatchTool)) {
        chain_.armTimer(ChainTimer::Timer3);
        return;
    }
    fail({text::ToolMissing, text::ToolMissingLog, true});
}

// The steps' patch tools report no success: before the version is recorded, the game folder must
// hold what the reached version's CRC file lists. The files the steps wrote are still in the page
// cache, so this costs little.
bool PatchCycle::reachedVersionInstalled() {
    const SharedState& s = state_;
    const QString version = extrahiere(s.PatchRecord, 1);
    const QString name = extrahiere(s.PatchRecord, 2);
    QStringList differing;
    try {
        const QString path = pathBelow(s.StarterDir, name);
        if (path.isEmpty())
            throw Error(QStringLiteral("CRC32-Datei ") + name + QStringLiteral(" fehlt"));
        const QList<FileEntry> entries = readCrcFile(path, name);
        // A CRC file without entries would confirm any folder.
        differing = entries.isEmpty() ? QStringList{name} : filesDiffering(entries, s.UOPath);
    } catch (const MalformedEntry& e) {
        fail({text::malformedCrcFile(e), text::malformedCrcFileLog(e), true});
        return false;
    } catch (const Error& e) {
        differing = {e.message()};
    }
    if (differing.isEmpty())
        return true;
    fail({text::notPatched(version), text::notPatchedLog(version, differing), true});
    return false;
}

void PatchCycle::finish() {
    SharedState& s = state_;
    cleanUpLauncherFolder(s.StarterDir);
    // The game's own updater must not undo the shard's patches; an existing uopatch.xxx is kept.
    const QString updater = s.UOPath + QStringLiteral("uopatch.exe");
    if (platform::fileExists(updater))
        platform::renameFile(updater, s.UOPath + QStringLiteral("uopatch.xxx"));
    platform::DeleteFiles(s.UOPath + QStringLiteral("patpat.def"));
    showReadyChoice(s, choice_, false);
    platform::saveLines(s.UOPath + QStringLiteral("RUZivoduvLokal.txt"),
                        {localVersionLine(s.PatchRecord, s.VersionField2, s.VersionField3)});
}

} // namespace ruz::patch
