/*
 * Checks a publisher's download folder in the form the launcher reads it and returns one fault
 * line per problem found, or an empty list when all is well. checkDownloadFolder drives the work:
 * it reads the mirror list, the version file and the CRC list, then each version's CRC file and
 * patch archive, the update chains and the file store. It collects in `named` every file some list
 * names, so that the folder's other files can be reported as never fetched. Last comes the release
 * list, checked against the folder's files and those of the store. summarizeDownloadFolder gathers
 * counts for a folder that passed, and summaryText turns them into one sentence.
 */
#include "publish/download_folder_check.h"

#include "core/download_folder.h"
#include "core/file_names.h"
#include "core/mirror_list.h"
#include "core/record_check.h"
#include "core/records.h"
#include "core/release_list.h"
#include "core/shard_records.h"
#include "core/signing.h"
#include "patch/verification.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/wine.h"
#include "publish/shard_names.h"
#include "publish/store.h"
#include "zip/zip_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <optional>

namespace ruz::publish {

namespace {

// How many days before its expiry a release list draws a warning rather than passing silently.
constexpr qint64 WarningDays = 7;

// A CRC list record and its line (a field that no "|" follows reads as empty; the missing "|"
// itself is reported by the line check, so nothing here reports it again).
struct ListRecord : CrcListRecord {
    // The record's line in the CRC list, so that each fault points at it.
    int line = 0;
};

// Pairs each record of the CRC list with its line, in file order; recordLines decides which lines
// count as records.
QList<ListRecord> listRecords(const QStringList& lines) {
    QList<ListRecord> records;
    for (const NumberedRecord& r : recordLines(lines)) {
        ListRecord record{CrcListRecord::parse(r.text)};
        record.line = r.line;
        records.append(record);
    }
    return records;
}

// A path that pathBelow refuses, returned empty, counts as no file, so a name that does not
// resolve below the folder is never looked up.
bool hasFile(const QString& folder, const QString& name) {
    const QString path = pathBelow(folder, name);
    return !path.isEmpty() && platform::fileExists(path);
}

// Chains that do not end in a playable record: a next version that no record has, or a circle
// (reported once, at its first line).
QStringList checkChains(const QList<ListRecord>& records) {
    QStringList faults;
    // Index of the first record for each version; a later record with the same version is never
    // reached through a next version.
    QHash<QString, qsizetype> byVersion;
    for (qsizetype i = 0; i < records.size(); ++i)
        if (!byVersion.contains(records[i].version))
            byVersion.insert(records[i].version, i);
    // Records already named in a reported circle, so that a circle reached again from another of
    // its members is not reported twice.
    QSet<qsizetype> inReportedCircle;
    for (qsizetype start = 0; start < records.size(); ++start) {
        const ListRecord& r = records[start];
        // Only records flagged "0" with a next version begin a chain; other flags end it.
        if (r.playable != u"0" || r.nextVersion.isEmpty())
            continue;
        // A next version without any record is reported here, on the record that names it, and not
        // again while following other chains.
        if (!byVersion.contains(r.nextVersion)) {
            faults.append(faultLine(DownloadCrcList, r.line,
                                    QStringLiteral("the next version \"%1\" has no record, so "
                                                   "the update stops there")
                                        .arg(r.nextVersion)));
            continue;
        }
        // Follow the chain; a record seen twice closes a circle.
        QList<qsizetype> path{start};
        qsizetype at = byVersion.value(r.nextVersion);
        // The walk stops at a record that is not flagged "0", at one whose next version has no
        // record (reported on its own turn), or at one already on the path.
        while (records[at].playable == u"0" && byVersion.contains(records[at].nextVersion) &&
               !path.contains(at)) {
            path.append(at);
            at = byVersion.value(records[at].nextVersion);
        }
        // The walk ended without meeting itself, so the chain leaves through a record that ends
        // it.
        if (!path.contains(at))
            continue;
        // Only the part from the repeated record on is the circle. For A->B, B->C, C->B the walk
        // from A stops on B with path [A, B, C], and the circle is [B, C].
        const QList<qsizetype> circle = path.mid(path.indexOf(at));
        // A start that merely leads into a circle, like A above, is skipped; the circle is
        // reported from its first member in file order and then marked. In the example B reports
        // "B -> C -> B" and C is skipped.
        if (!circle.contains(start) || inReportedCircle.contains(start))
            continue;
        QStringList names;
        for (qsizetype i : circle) {
            inReportedCircle.insert(i);
            names.append(records[i].version);
        }
        // The first member is repeated at the end to show that the circle closes.
        names.append(records[at].version);
        faults.append(
            faultLine(DownloadCrcList, records[circle.first()].line,
                      QStringLiteral("the chain runs in a circle and never reaches a playable "
                                     "version: %1")
                          .arg(names.join(QStringLiteral(" -> ")))));
    }
    return faults;
}

// The line of the release list that lists name; 0 when none does.
int listLineOf(const QStringList& lines, const QString& name) {
    // Returns a 1-based line number: a name on the third line gives 3. Only lines beginning with
    // "Datei " whose last item is the name count.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("Datei ")) && lines[i].endsWith(u' ' + name))
            return int(i + 1);
    return 0;
}

// `folderFiles` holds the folder's own files and the store's files as "<store>/<name>"; all of
// them but the list and its signature must be listed with their current size and SHA-256.
QStringList checkReleaseList(const QString& folder, const QStringList& folderFiles,
                             const QDateTime& now) {
    QStringList faults;
    const QString path = folder + LauncherFolder::ReleaseListFile;
    // Without a release list nothing is checked, unless a signature lies there alone.
    if (!platform::fileExists(path)) {
        if (platform::fileExists(folder + LauncherFolder::ReleaseSignatureFile))
            faults.append(faultLine(
                LauncherFolder::ReleaseSignatureFile, 0,
                QStringLiteral("lies here without %1").arg(LauncherFolder::ReleaseListFile)));
        return faults;
    }
    const QByteArray bytes = platform::readFileBytes(path);
    const auto list = parseReleaseList(bytes);
    // A list that cannot be parsed ends the check, since none of its entries can be compared.
    if (!list) {
        faults.append(faultLine(LauncherFolder::ReleaseListFile, 0,
                                QStringLiteral("is no release list; sign the folder again")));
        return faults;
    }
    // A missing signature is reported, but the entries are still compared.
    if (!platform::fileExists(folder + LauncherFolder::ReleaseSignatureFile))
        faults.append(faultLine(LauncherFolder::ReleaseListFile, 0,
                                QStringLiteral("has no signature %1 beside it")
                                    .arg(LauncherFolder::ReleaseSignatureFile)));
    // The bytes are split into lines only to find the line numbers for the faults.
    const QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    for (const QString& name : folderFiles) {
        if (name == LauncherFolder::ReleaseListFile || name == LauncherFolder::ReleaseSignatureFile)
            continue;
        const auto entry = list->files.constFind(name);
        if (entry == list->files.constEnd()) {
            faults.append(
                faultLine(LauncherFolder::ReleaseListFile, 0,
                          QStringLiteral("%1 is not listed; sign the folder again").arg(name)));
            continue;
        }
        const FileDigest digest = digestFile(folder + name);
        // The file is hashed afresh each time, so any change to its size or contents is caught.
        if (digest.size != entry->size || digest.sha256 != entry->sha256)
            faults.append(faultLine(LauncherFolder::ReleaseListFile, listLineOf(lines, name),
                                    QStringLiteral("%1 no longer matches the file; sign the "
                                                   "folder again")
                                        .arg(name)));
    }
    // The other direction: a listed file that has gone, including one in the store.
    for (auto it = list->files.constBegin(); it != list->files.constEnd(); ++it)
        if (!folderFiles.contains(it.key()))
            faults.append(
                faultLine(LauncherFolder::ReleaseListFile, listLineOf(lines, it.key()),
                          QStringLiteral("%1 is listed but not in the folder").arg(it.key())));
    const QString expiry = list->expires.toUTC().toString(Qt::ISODate);
    // An expiry equal to now counts as expired. A list that expires in three days gets the
    // warning, since that lies within WarningDays.
    if (list->expires <= now)
        faults.append(
            faultLine(LauncherFolder::ReleaseListFile, 0,
                      QStringLiteral("expired at %1; sign the folder again").arg(expiry)));
    else if (list->expires <= now.addDays(WarningDays))
        faults.append(faultLine(LauncherFolder::ReleaseListFile, 0,
                                QStringLiteral("expires at %1, within a week; sign the folder "
                                               "again")
                                    .arg(expiry)));
    return faults;
}

// The current version record's client programs, each of which the playable version's CRC file
// must list: the launcher starts them from the game folder it has checked against that file.
QStringList checkClientPrograms(const QString& folder, const QString& crcFile,
                                const NumberedRecord& versionRecord) {
    // The names are taken from every line of the CRC file and compared without regard to case.
    QStringList faults;
    QStringList listed;
    for (const QString& line : platform::loadLines(folder + crcFile))
        listed.append(CrcFileLine::parse(line).name);
    const VersionRecord record = VersionRecord::parse(versionRecord.text);
    // Both programs of the version record are checked, each giving its own fault at the version
    // file's line.
    for (const QString& program : {record.clientProgram, record.client1024Program}) {
        if (!listed.contains(program, Qt::CaseInsensitive))
            faults.append(faultLine(DownloadVersionFile, versionRecord.line,
                                    QStringLiteral("the client program \"%1\" is not in %2, the "
                                                   "CRC file of the playable version; players "
                                                   "cannot start the game")
                                        .arg(program, crcFile)));
    }
    return faults;
}

// Per version, whether the file store can mend and install it; each bad stored file once.
QStringList checkStoredFiles(const QString& folder, const QList<ListRecord>& records) {
    // Without a file store nothing is checked, and no faults come from it.
    const StoreCheck store = checkStore(folder);
    if (!store.present)
        return {};
    QStringList faults;
    for (const StoredVersion& v : store.versions) {
        if (v.canMend())
            continue;
        int line = 0;
        for (const ListRecord& r : records)
            if (r.version == v.version) {
                line = r.line;
                break;
            }
        faults.append(faultLine(DownloadCrcList, line, storedVersionText(v)));
    }
    for (const QString& bad : store.faults) {
        const qsizetype colon = bad.indexOf(QStringLiteral(": "));
        faults.append(faultLine(bad.left(colon), 0, bad.mid(colon + 2)));
    }
    return faults;
}

} // namespace

// `path` is the archive opened, `patchName` decides the .pat name sought, and `shownName` is the
// file that every fault names.
QStringList checkPatchArchive(const QString& path, const QString& patchName,
                              const QString& shownName) {
    QStringList faults;
    const auto fault = [&](const QString& what) { faults.append(faultLine(shownName, 0, what)); };
    std::optional<zip::ZipReader> opened;
    try {
        // Attributes applied: the run bit, as the launcher unpacks it.
        opened.emplace(path, zip::ExtractSettings{.applyAttributes = true});
    } catch (const std::exception& e) {
        fault(QStringLiteral("cannot be read: %1").arg(QString::fromUtf8(e.what())));
        return faults;
    }
    zip::ZipReader& zip = *opened;
    // The later checks need entries, so an archive that is no ZIP file gives only this fault.
    if (!zip.IsZipFile()) {
        fault(QStringLiteral("is no ZIP archive"));
        return faults;
    }
    const QString patFile = DownloadFolder::patchFile(patchName);
    zip::ZipEntry* tool = nullptr;
    bool hasPat = false;
    // Only top-level entries match, since the names are compared whole; folder entries are passed
    // over, and when several entries match the tool, the last one is kept.
    for (int i = 0; i < zip.EntryList().Count(); ++i) {
        zip::ZipEntry& entry = zip.EntryList().Items(i);
        // Entry names are stored as Windows-1252 bytes.
        const QString name = platform::fromAnsi(entry.CentralRecord.FileName);
        if (name.compare(DownloadPatchTool, Qt::CaseInsensitive) == 0 && !entry.Folder)
            tool = &entry;
        if (name.compare(patFile, Qt::CaseInsensitive) == 0 && !entry.Folder)
            hasPat = true;
    }
    if (!tool)
        fault(QStringLiteral("holds no %1 at its top level").arg(DownloadPatchTool));
    if (!hasPat)
        fault(QStringLiteral("holds no %1 at its top level").arg(patFile));
    // Unpacking checks the data as well as the entry, and the run bit only exists once attributes
    // are applied.
    if (tool) {
        // Unpacked as the launcher unpacks it: a Windows program runs through Wine, anything
        // else needs its run bit from the archive.
        QTemporaryDir out;
        // The temporary folder, and the unpacked tool with it, goes away when `out` leaves scope.
        const QString target = out.path() + u'/' + DownloadPatchTool;
        try {
            zip.ExtractEntryToFile(*tool, target);
            if (!platform::isWindowsProgram(target) && !QFileInfo(target).isExecutable())
                fault(QStringLiteral("%1 is no Windows program and has no run bit in the "
                                     "archive, so it cannot run (zip it from a file with its "
                                     "run bit set)")
                          .arg(DownloadPatchTool));
        } catch (const std::exception& e) {
            fault(QStringLiteral("%1 cannot be unpacked: %2")
                      .arg(DownloadPatchTool, QString::fromUtf8(e.what())));
        }
    }
    return faults;
}

QStringList checkDownloadFolder(const QString& downloadFolder, const FolderCheck& options) {
    // Made absolute and ending with the separator, so that file names can be appended directly.
    const QString folder =
        platform::withTrailingSeparator(QFileInfo(downloadFolder).absoluteFilePath());
    if (!platform::folderExists(folder))
        throw Error(QStringLiteral("%1 is no folder.").arg(downloadFolder));
    QStringList faults;
    // Files that some list names; CRC files and patch archives are added as the records are read.
    QSet<QString> named{DownloadVersionFile, DownloadCrcList, LauncherFolder::ReleaseListFile,
                        LauncherFolder::ReleaseSignatureFile, MirrorListFile};

    // The mirror list is optional; its problems are reported only when it exists.
    if (platform::fileExists(folder + MirrorListFile))
        for (const MirrorLineProblem& bad :
             readMirrorList(platform::loadLines(folder + MirrorListFile)).problems)
            faults.append(faultLine(MirrorListFile, bad.line, bad.problem));

    QString currentVersion;
    NumberedRecord currentRecord;
    if (!platform::fileExists(folder + DownloadVersionFile)) {
        faults.append(faultLine(DownloadVersionFile, 0, QStringLiteral("is not in the folder")));
    } else {
        const QStringList lines = platform::loadLines(folder + DownloadVersionFile);
        faults += checkVersionFileLines(DownloadVersionFile, lines);
        const QList<NumberedRecord> records = recordLines(lines);
        // The last record of the version file is the current version, which the playable CRC list
        // records are compared with below.
        if (!records.isEmpty()) {
            currentRecord = records.last();
            currentVersion = VersionRecord::parse(records.last().text).version;
        }
    }

    if (!platform::fileExists(folder + DownloadCrcList)) {
        faults.append(faultLine(DownloadCrcList, 0, QStringLiteral("is not in the folder")));
    } else {
        const QStringList lines = platform::loadLines(folder + DownloadCrcList);
        faults += checkCrcListLines(DownloadCrcList, lines);
        faults += checkLauncherNames(DownloadCrcList, lines);
        const QList<ListRecord> records = listRecords(lines);
        bool anyPlayable = false;
        for (const ListRecord& r : records) {
            const auto fault = [&](const QString& what) {
                faults.append(faultLine(DownloadCrcList, r.line, what));
            };
            // A CRC file name that is no plain file name is neither added to `named` nor opened;
            // the line checks deal with its form.
            if (isPlainFileName(r.crcFile)) {
                named.insert(r.crcFile);
                if (!hasFile(folder, r.crcFile))
                    fault(QStringLiteral("the CRC file %1 is not in the folder").arg(r.crcFile));
                else {
                    const QStringList crcLines = platform::loadLines(folder + r.crcFile);
                    faults += checkCrcFileLines(r.crcFile, crcLines);
                    faults += checkGameFileNames(r.crcFile, crcLines);
                }
            }
            // Flag "1" marks a playable version; the client programs are checked only for the one
            // matching the current version, and only when its CRC file exists.
            if (r.playable == u"1") {
                anyPlayable = true;
                if (options.clientPrograms && r.version == currentVersion &&
                    isPlainFileName(r.crcFile) && hasFile(folder, r.crcFile))
                    faults += checkClientPrograms(folder, r.crcFile, currentRecord);
                // The comparison is made only when both versions are known.
                if (!currentVersion.isEmpty() && !r.recordedVersion.isEmpty() &&
                    r.recordedVersion != currentVersion)
                    fault(QStringLiteral("the recorded version \"%1\" differs from \"%2\" in %3, "
                                         "so every start patches again")
                              .arg(r.recordedVersion, currentVersion, DownloadVersionFile));
            }
            // The first stage patches on every flag but 1, so any other flag's patch is fetched.
            if (r.playable != u"1" && isPlainFileName(r.patch)) {
                // A patch archive named by several records is checked once; skipping here ends
                // this record's turn, since nothing follows in the loop.
                if (named.contains(r.patch))
                    continue;
                named.insert(r.patch);
                // A name ending in ".zip" is reported without looking for the file.
                if (DownloadFolder::namesArchiveEnding(r.patch))
                    fault(QStringLiteral("the patch name %1 holds \".zip\"; the launcher finds "
                                         "the archive only under a name without it")
                              .arg(r.patch));
                else if (!hasFile(folder, r.patch))
                    fault(QStringLiteral("the patch archive %1 is not in the folder").arg(r.patch));
                else
                    faults += checkPatchArchive(folder + r.patch, r.patch, r.patch);
            }
        }
        // An empty CRC list draws no "nothing playable" fault; the line checks deal with it.
        if (!records.isEmpty() && !anyPlayable)
            faults.append(
                faultLine(DownloadCrcList, 0, QStringLiteral("no record is playable (1)")));
        // The chains are checked only after every record is read, since a next version may point
        // forward.
        faults += checkChains(records);
        if (options.storedFiles)
            faults += checkStoredFiles(folder, records);
    }

    // Hidden files are included, so nothing lying in the folder escapes the check.
    QStringList folderFiles =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // Store files are not in `folderFiles` yet, so they are never reported here.
    for (const QString& name : folderFiles)
        if (!named.contains(name))
            faults.append(
                faultLine(name, 0, QStringLiteral("is in no list; the launcher never fetches it")));
    // The file store: its files are named by the CRC-32 and size the version CRC files give, so
    // no list names them; a name of another form is never fetched.
    static const QRegularExpression storedName(QStringLiteral("^[0-9]+-[0-9]+\\.gz$"));
    // A missing store folder gives an empty list, and nothing is reported from it.
    const QStringList storeFiles =
        QDir(folder + DownloadFolder::StoreFolder)
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : storeFiles) {
        const QString path = DownloadFolder::StoreFolder + u'/' + name;
        if (!storedName.match(name).hasMatch())
            faults.append(faultLine(path, 0,
                                    QStringLiteral("is no stored file (<CRC-32>-<size>.gz); the "
                                                   "launcher never fetches it")));
        // Every store file is added under its store path, matching or not, so that the release
        // list must cover it too.
        folderFiles.append(path);
    }
    // The release list is checked last, once `folderFiles` holds the store's files as well.
    if (options.releaseList)
        faults += checkReleaseList(folder, folderFiles, options.now);
    return faults;
}

// Reads the same files as checkDownloadFolder but reports nothing; a missing or broken file simply
// leaves its part of the summary unset.
FolderSummary summarizeDownloadFolder(const QString& downloadFolder) {
    const QString folder =
        platform::withTrailingSeparator(QFileInfo(downloadFolder).absoluteFilePath());
    FolderSummary summary;
    if (platform::fileExists(folder + DownloadCrcList)) {
        const QList<ListRecord> records =
            listRecords(platform::loadLines(folder + DownloadCrcList));
        summary.versions = int(records.size());
        // The first record flagged "1", in file order, names the playable version.
        for (const ListRecord& r : records)
            if (r.playable == u"1" && summary.playable.isEmpty())
                summary.playable = r.version;
    }
    summary.files =
        int(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size());
    // `storedFiles` is set only when the store folder exists.
    if (QFileInfo(folder + DownloadFolder::StoreFolder).isDir())
        summary.storedFiles = int(QDir(folder + DownloadFolder::StoreFolder)
                                      .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                                      .size());
    // The install size is worked out only when `storedFiles` is not negative, the value
    // summaryText reads as a store being present, and for the last version file record.
    if (summary.storedFiles >= 0 && platform::fileExists(folder + DownloadVersionFile)) {
        const QList<NumberedRecord> records =
            recordLines(platform::loadLines(folder + DownloadVersionFile));
        if (!records.isEmpty())
            summary.install =
                installSize(folder, VersionRecord::parse(records.last().text).version);
    }
    if (platform::fileExists(folder + LauncherFolder::ReleaseListFile)) {
        const auto list =
            parseReleaseList(platform::readFileBytes(folder + LauncherFolder::ReleaseListFile));
        // `isSigned` means that the list parses; the signature itself is not checked here, and
        // `keyChecked` is left as it is.
        if (list) {
            summary.isSigned = true;
            summary.sequence = list->sequence;
            summary.expires = list->expires;
        }
    }
    if (platform::fileExists(folder + MirrorListFile))
        summary.mirrors =
            int(readMirrorList(platform::loadLines(folder + MirrorListFile)).mirrors.size());
    return summary;
}

QString summaryText(const FolderSummary& s) {
    QString text = QStringLiteral("Fine: %1 versions (playable %2), %3 files")
                       .arg(s.versions)
                       .arg(s.playable)
                       .arg(s.files);
    // A negative store count reads as no store at all.
    text += s.storedFiles < 0
                ? QStringLiteral(", no file store")
                : QStringLiteral(", file store of %1 files that mends and installs every version")
                      .arg(s.storedFiles);
    if (s.install) {
        // The C locale keeps sizes in one form on every system; 1536 bytes at one decimal show as
        // "1.5 KiB".
        const QLocale bytes = QLocale::c();
        // A current version with any file missing from the store is reported as not installable,
        // and its fetch and disk sizes are left out.
        text += s.install->missing > 0
                    ? QStringLiteral(" (it cannot install the current version %1: %2 of its %3 "
                                     "files are not stored)")
                          .arg(s.install->version)
                          .arg(s.install->missing)
                          .arg(s.install->files)
                    : QStringLiteral(" (an install of the current version %1 fetches %2 files, %3, "
                                     "and takes %4 on disk)")
                          .arg(s.install->version)
                          .arg(s.install->files)
                          .arg(bytes.formattedDataSize(qint64(s.install->fetchBytes), 1),
                               bytes.formattedDataSize(qint64(s.install->gameBytes), 1));
    }
    // An empty `keyChecked` means no key was given, so the text says the signature was not
    // checked.
    if (!s.isSigned)
        text += QStringLiteral(", not signed");
    else
        text += QStringLiteral(", signed (Folge %1, valid until %2, %3)")
                    .arg(s.sequence)
                    .arg(s.expires.toUTC().toString(Qt::ISODate))
                    .arg(s.keyChecked.isEmpty() ? QStringLiteral("no key given to check it")
                                                : QStringLiteral("valid for %1").arg(s.keyChecked));
    text += QStringLiteral(", %1 mirrors listed.").arg(s.mirrors);
    return text;
}

} // namespace ruz::publish
