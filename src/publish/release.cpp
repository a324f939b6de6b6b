/*
 * Releases a version from a game folder into a download folder. planRelease checks the names, the
 * patch archive and the game folder's CRC lines. It then builds the new bytes of the archive copy,
 * the version's CRC file, the CRC list and the version file, and throws before anything is written
 * when a check fails. release writes, atomically, only the files whose bytes differ and warns
 * about client programs the game folder lacks. On a folder that was signed, it signs again when a
 * secret key is given and the folder passes the check, then returns the folder check's faults.
 */
#include "publish/release.h"

#include "core/download_folder.h"
#include "core/file_names.h"
#include "core/folders.h"
#include "core/record_check.h"
#include "core/records.h"
#include "core/shard_records.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "publish/download_folder_check.h"
#include "publish/shard_names.h"
#include "publish/sign.h"
#include "publish/version_crc.h"

#include <QFileInfo>

namespace ruz::publish {

namespace {

// A file's new bytes, written only when they differ from what is there.
struct PlannedFile {
    QString path;
    QByteArray bytes;
};

// The patch name an archive goes under: its file name without ".zip".
QString patchNameOf(const QString& archive) {
    // "fix3.zip" and "FIX3.ZIP" give "fix3" and "FIX3"; a name with another ending stays whole.
    QString name = QFileInfo(archive).fileName();
    if (name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

// A version name that can stand in every record and in a CRC file's name.
void requireVersionName(const QString& version) {
    // Comparing with the trimmed form rejects blanks at either end; "#" is refused as well.
    if (version.isEmpty() || trimBlanks(version) != version || version.contains(u'#') ||
        !isPlainFileName(version))
        throw Error(QStringLiteral("\"%1\" cannot be a version name: no blanks at its ends, no "
                                   "\"#\", and nothing a file name cannot hold.")
                        .arg(version));
}

QStringList linesOf(const QString& path) {
    // A missing file counts as no lines, so a first release starts from an empty list and version
    // file.
    return platform::fileExists(path) ? platform::loadLines(path) : QStringList();
}

// Index of the first record whose version is `version`, as the patch cycle looks it up; -1.
qsizetype recordIndex(const QStringList& lines, const QString& version) {
    // Only the first match counts, so later records of the same version are never looked at.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (isRecordLine(lines[i]) && CrcListRecord::parse(lines[i]).version == version)
            return i;
    return -1;
}

QString stepRecord(const QString& line, const QString& patch, const QString& next) {
    // Keeps the version and CRC file and makes the record a step: "2.4|v2.4.crc|1|||2.4|" with
    // patch "p25" and next "2.5" becomes "2.4|v2.4.crc|0|p25|2.5||".
    return QStringLiteral("%1|%2|0|%3|%4||")
        .arg(CrcListRecord::parse(line).version, CrcListRecord::parse(line).crcFile, patch, next);
}

bool isStepTo(const QString& line, const QString& patch, const QString& next) {
    const CrcListRecord record = CrcListRecord::parse(line);
    // Recognises a step this same release already wrote, so a repeated run is accepted unchanged.
    return record.playable == u"0" && record.patch == patch && record.nextVersion == next;
}

// The CRC list with VERSION added as the playable version (and OLDVERSION led to it).
QStringList plannedCrcList(QStringList lines, const ReleaseRequest& r, const QString& crcFile,
                           const QString& patch) {
    // For version "2.5" this is "2.5|v2.5.crc|1|||2.5|".
    const QString playable = QStringLiteral("%1|%2|1|||%1|").arg(r.version, crcFile);
    const qsizetype own = recordIndex(lines, r.version);
    if (own >= 0) {
        const QString& line = lines[own];
        const CrcListRecord record = CrcListRecord::parse(line);
        // An existing record of this version must be this same playable record; that lets a
        // repeated release pass but refuses a clash.
        if (record.playable != u"1" || record.recordedVersion != r.version ||
            record.crcFile != crcFile)
            throw Error(QStringLiteral("%1 already has a record that is not the playable "
                                       "version %2 with %3 (line %4: %5); choose a new version "
                                       "name.")
                            .arg(DownloadCrcList, r.version, crcFile)
                            .arg(own + 1)
                            .arg(line));
    }
    // Without --from, only a list holding nothing but this version's own record may be used: the
    // first release.
    if (r.from.isEmpty()) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (isRecordLine(lines[i]) && i != own)
                throw Error(QStringLiteral("%1 already holds other versions; give --from "
                                           "OLDVERSION --patch ARCHIVE to release a new one.")
                                .arg(DownloadCrcList));
    } else {
        const qsizetype old = recordIndex(lines, r.from);
        if (old < 0)
            throw Error(
                QStringLiteral("%1 has no record of version %2.").arg(DownloadCrcList, r.from));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!isRecordLine(lines[i]))
                continue;
            const bool isOld = i == old;
            // Besides the old version's own record, every playable record whose recorded version
            // is the old one is also turned into a step to the new version.
            const bool recordsOld = CrcListRecord::parse(lines[i]).playable != u"0" &&
                                    CrcListRecord::parse(lines[i]).recordedVersion == r.from &&
                                    i != own;
            if (!isOld && !recordsOld)
                continue;
            // This step is already in place from an earlier run of the same release.
            if (isStepTo(lines[i], patch, r.version))
                continue;
            const CrcListRecord record = CrcListRecord::parse(lines[i]);
            // Only unplayable records reach here as already-published steps elsewhere; they are
            // never rewritten.
            if (record.playable == u"0")
                throw Error(QStringLiteral("Version %1 already leads to %2 with patch %3 (line "
                                           "%4); a published step is not changed.")
                                .arg(record.version, record.nextVersion, record.patch)
                                .arg(i + 1));
            lines[i] = stepRecord(lines[i], patch, r.version);
        }
    }
    if (own < 0) {
        // Newest first: a game folder that matches several versions is taken as the newest.
        qsizetype at = 0;
        // The new record goes before the first record, so lines that are not records stay above
        // it.
        while (at < lines.size() && !isRecordLine(lines[at]))
            ++at;
        lines.insert(at, playable);
    }
    return lines;
}

QStringList plannedVersionFile(QStringList lines, const ReleaseRequest& r) {
    const QList<NumberedRecord> records = recordLines(lines);
    // The last record is the current version; its client programs are the defaults, or
    // "client.exe" and "client1024.exe" when there is none.
    const VersionRecord current =
        records.isEmpty() ? VersionRecord() : VersionRecord::parse(records.last().text);
    QString client = r.client;
    QString client1024 = r.client1024;
    if (client.isEmpty())
        client = records.isEmpty() ? QStringLiteral("client.exe") : current.clientProgram;
    if (client1024.isEmpty())
        client1024 =
            records.isEmpty() ? QStringLiteral("client1024.exe") : current.client1024Program;
    for (const QString& program : {client, client1024})
        if (!isPlainFileName(program))
            throw Error(
                QStringLiteral("\"%1\" is no plain file name of a client program.").arg(program));
    // When the current record already names this version and these programs, the file stays as it
    // is, so a repeated release adds no duplicate record.
    if (!records.isEmpty() && current.version == r.version && current.clientProgram == client &&
        current.client1024Program == client1024)
        return lines;
    lines.append(QStringLiteral("%1|%2|%3|").arg(r.version, client, client1024));
    return lines;
}

// The new bytes of each file, in the order they are written; throws before anything is written
// when the release would be broken.
QList<PlannedFile> planRelease(const ReleaseRequest& r, QStringList& warnings) {
    requireVersionName(r.version);
    // Both names are checked before anything is read; version must not be empty, so two empty
    // names cannot match below.
    if (!r.from.isEmpty())
        requireVersionName(r.from);
    if (r.from == r.version)
        throw Error(QStringLiteral("--from names the version being released."));
    QList<PlannedFile> files;

    QString patch;
    if (!r.archive.isEmpty()) {
        // When a file named like the archive plus an archive ending exists, the message gives that
        // whole name to use.
        if (!QFileInfo(r.archive).isFile()) {
            const QString zipped = DownloadFolder::archiveFile(r.archive);
            throw Error(QFileInfo(zipped).isFile()
                            ? QStringLiteral("The patch archive %1 is not there; give its whole "
                                             "name: --patch %2")
                                  .arg(r.archive, zipped)
                            : QStringLiteral("The patch archive %1 is not there.").arg(r.archive));
        }
        patch = patchNameOf(r.archive);
        // The patch name must be a plain file name, must not be refused by
        // DownloadFolder::namesArchiveEnding, and must not contain "#".
        if (!isPlainFileName(patch) || DownloadFolder::namesArchiveEnding(patch) ||
            patch.contains(u'#'))
            throw Error(QStringLiteral("\"%1\" cannot be a patch name.").arg(patch));
        const QStringList faults =
            checkPatchArchive(r.archive, patch, QFileInfo(r.archive).fileName());
        if (!faults.isEmpty())
            throw Error(faults.join(u'\n') + QStringLiteral("\nNothing written."));
        const QByteArray bytes = platform::readFileBytes(r.archive);
        // The archive is copied under its patch name. Identical bytes already there are accepted
        // so a repeated release passes; different bytes throw.
        const QString target = r.downloadFolder + patch;
        if (platform::fileExists(target) && platform::readFileBytes(target) != bytes)
            throw Error(QStringLiteral("%1 already holds another archive; a published patch "
                                       "keeps its content, so give the new one a new name.")
                            .arg(target));
        files.append({target, bytes});
    }

    const QString crcFile = QStringLiteral("v%1.crc").arg(r.version);
    const VersionCrc crc = versionCrc(r.gameFolder);
    // Links that were not followed only warn; the release goes on without them.
    for (const QString& link : crc.files.skippedLinks)
        warnings.append(skippedLinkText(link));
    const QStringList& crcLines = crc.lines;
    const QStringList crcFaults =
        checkCrcFileLines(crcFile, crcLines) + checkGameFileNames(crcFile, crcLines);
    if (!crcFaults.isEmpty())
        throw Error(crcFaults.join(u'\n'));
    const QByteArray crcBytes = platform::joinLinesAnsi(crcLines);
    const QString crcPath = r.downloadFolder + crcFile;
    // A version's CRC file is never rewritten with other content; equal bytes let a repeated
    // release through.
    if (platform::fileExists(crcPath) && platform::readFileBytes(crcPath) != crcBytes)
        throw Error(QStringLiteral("%1 already lists other files than %2 holds; a published "
                                   "version keeps its files, so choose a new version name.")
                        .arg(crcPath, r.gameFolder));
    files.append({crcPath, crcBytes});

    const QStringList oldList = linesOf(r.downloadFolder + DownloadCrcList);
    const qsizetype own = recordIndex(oldList, r.version);
    // The version is already a step to a newer one. Only the archive and CRC file, both checked
    // above, are returned, so the list and version file keep pointing at the newer version. A
    // different CRC file or a different step from --from throws.
    if (own >= 0 && CrcListRecord::parse(oldList[own]).playable == u"0") {
        // Released before and followed by a newer version since: the same release again changes
        // nothing (its CRC file and archive were compared above); the version file stays on the
        // newer version.
        const qsizetype old = r.from.isEmpty() ? -1 : recordIndex(oldList, r.from);
        if (CrcListRecord::parse(oldList[own]).crcFile != crcFile ||
            (!r.from.isEmpty() && (old < 0 || !isStepTo(oldList[old], patch, r.version))))
            throw Error(QStringLiteral("Version %1 was released otherwise and has been followed "
                                       "by %2 since; choose a new version name.")
                            .arg(r.version, CrcListRecord::parse(oldList[own]).nextVersion));
        return files;
    }
    // Both files are planned in full and checked as the folder check would check them, so a fault
    // throws before anything is written.
    const QStringList list = plannedCrcList(oldList, r, crcFile, patch);
    const QStringList versionFile =
        plannedVersionFile(linesOf(r.downloadFolder + DownloadVersionFile), r);
    QStringList faults = checkCrcListLines(DownloadCrcList, list);
    faults += checkLauncherNames(DownloadCrcList, list);
    faults += checkVersionFileLines(DownloadVersionFile, versionFile);
    if (!faults.isEmpty())
        throw Error(faults.join(u'\n') + QStringLiteral("\nNothing written."));
    // The list and version file come last, after the archive and CRC file they name.
    files.append({r.downloadFolder + DownloadCrcList, platform::joinLinesAnsi(list)});
    files.append({r.downloadFolder + DownloadVersionFile, platform::joinLinesAnsi(versionFile)});
    return files;
}

// The client programs of the current version record that the game folder lacks.
QStringList missingClientPrograms(const QString& folder, const QString& gameFolder) {
    QStringList missing;
    // Read after writing, so the record just appended is the current one.
    const QList<NumberedRecord> records = recordLines(linesOf(folder + DownloadVersionFile));
    if (records.isEmpty())
        return missing;
    const QString game = platform::withTrailingSeparator(QFileInfo(gameFolder).absoluteFilePath());
    const VersionRecord current = VersionRecord::parse(records.last().text);
    for (const QString& program : {current.clientProgram, current.client1024Program}) {
        const QString path = pathBelow(game, program);
        // Empty program names are skipped; an empty path from pathBelow counts as missing.
        if (!program.isEmpty() && (path.isEmpty() || !platform::fileExists(path)))
            missing.append(program);
    }
    return missing;
}

} // namespace

ReleaseResult release(const ReleaseRequest& request) {
    // Works on a copy so the download folder becomes absolute with a trailing separator; the game
    // folder is used as given.
    ReleaseRequest r = request;
    r.downloadFolder =
        platform::withTrailingSeparator(QFileInfo(request.downloadFolder).absoluteFilePath());
    if (!platform::folderExists(r.downloadFolder))
        throw Error(QStringLiteral("The download folder %1 does not exist; make it (empty for the "
                                   "first release) and run release again.")
                        .arg(request.downloadFolder));
    if (!platform::folderExists(r.gameFolder))
        throw Error(QStringLiteral("The game folder %1 does not exist.").arg(r.gameFolder));
    // Signed is judged before writing: the release list file is already there.
    const bool wasSigned = platform::fileExists(r.downloadFolder + LauncherFolder::ReleaseListFile);
    if (wasSigned && !r.secretKeyFile.isEmpty())
        readSecretKey(r.secretKeyFile); // refused before anything is written

    ReleaseResult result;
    for (const PlannedFile& file : planRelease(r, result.warnings)) {
        // Unchanged files are not written and not listed, so a repeated release leaves `written`
        // empty and does not sign again.
        if (platform::fileExists(file.path) && platform::readFileBytes(file.path) == file.bytes)
            continue;
        platform::writeFileAtomically(file.path, file.bytes);
        result.written.append(QFileInfo(file.path).fileName());
    }
    for (const QString& program : missingClientPrograms(r.downloadFolder, r.gameFolder))
        result.warnings.append(
            QStringLiteral("Warning: the game folder %1 has no %2, a client program of the "
                           "version record; players cannot start the game. Put it into the game "
                           "folder and release again, or name the right one with --client or "
                           "--client1024.")
                .arg(r.gameFolder, program));

    FolderCheck check;
    // The release list is left out because it is either about to be signed anew or stale until it
    // is.
    check.releaseList = false;
    check.clientPrograms = true;
    if (wasSigned && !result.written.isEmpty()) {
        if (r.secretKeyFile.isEmpty()) {
            result.warnings.append(
                QStringLiteral("The folder was signed and has changed: sign it again (ruz-tool "
                               "sign SECRETKEYFILE %1), or every player's launcher refuses it.")
                    .arg(request.downloadFolder));
        } else {
            // The folder is checked before signing; with faults it is returned unsigned.
            result.faults = checkDownloadFolder(r.downloadFolder, check);
            if (!result.faults.isEmpty())
                return result; // a folder with faults is not signed
            SignRequest sign;
            sign.secretKeyFile = r.secretKeyFile;
            sign.downloadFolder = r.downloadFolder;
            const SignResult signedList = signFolder(sign);
            result.warnings += signedList.warnings;
            result.signedSequence = signedList.list.sequence;
            // After a fresh signature the final check also covers the release list.
            check.releaseList = true;
        }
    }
    // The folder check's reports are returned; the release list is checked only when it was just
    // signed.
    result.faults = checkDownloadFolder(r.downloadFolder, check);
    return result;
}

} // namespace ruz::publish
