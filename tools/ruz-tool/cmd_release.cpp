// release: a version put into a download folder without a record written by hand.
//
//   ruz-tool release DOWNLOADFOLDER GAMEFOLDER VERSION [--from OLDVERSION --patch ARCHIVE]
//                    [--client PROGRAM] [--client1024 PROGRAM]
//       Writes VERSION's CRC file (v<VERSION>.crc) from GAMEFOLDER, VERSION's record in
//       CRC32liste.txt and the version record in RUZivoduvServer.txt.
//       Without --from it is the first release: VERSION becomes the base and the playable
//       version. With --from OLDVERSION --patch ARCHIVE the archive is copied into the folder
//       under its name without ".zip", OLDVERSION's record (and any playable record that
//       recorded OLDVERSION) becomes a step that applies it and leads to VERSION, and VERSION
//       becomes the playable version, recording VERSION, so the version file and the recorded
//       version agree. The client programs stay the current version record's unless given
//       (client.exe and client1024.exe on a first release).
//       Nothing is written when the archive or the records would be broken; existing records
//       stay; a second run for the same version changes nothing. Files are written in the order
//       players need them: archive, CRC file, CRC list, and the version file last. Afterwards
//       the folder is checked as `ruz-tool check` does (the release list aside, which `ruz-tool
//       sign` writes next); exit 1 when it has faults.
#include "commands.h"

#include "core/download_folder_check.h"
#include "core/file_names.h"
#include "core/record_check.h"
#include "core/records.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QFileInfo>

#include <cstdio>

namespace ruz::tool {

namespace {

const char* Usage = "release DOWNLOADFOLDER GAMEFOLDER VERSION [--from OLDVERSION --patch ARCHIVE] "
                    "[--client PROGRAM] [--client1024 PROGRAM]";

struct ReleaseRequest {
    QString folder; // ends with the separator
    QString gameFolder;
    QString version;
    QString from;
    QString archive;
    QString client;
    QString client1024;
};

// A file's new bytes, written only when they differ from what is there.
struct PlannedFile {
    QString path;
    QByteArray bytes;
};

void printError(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// The patch name an archive goes under: its file name without ".zip".
QString patchNameOf(const QString& archive) {
    QString name = QFileInfo(archive).fileName();
    if (name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

// A version name that can stand in every record and in a CRC file's name.
void requireVersionName(const QString& version) {
    if (version.isEmpty() || trimBlanks(version) != version || version.contains(u'#') ||
        !isPlainFileName(version))
        throw Error(QStringLiteral("\"%1\" cannot be a version name: no blanks at its ends, no "
                                   "\"#\", and nothing a file name cannot hold.")
                        .arg(version));
}

QStringList linesOf(const QString& path) {
    return platform::fileExists(path) ? platform::loadLines(path) : QStringList();
}

// Index of the first record whose version is `version`, as the patch cycle looks it up; -1.
qsizetype recordIndex(const QStringList& lines, const QString& version) {
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (isRecordLine(lines[i]) && extrahiere(lines[i], 1) == version)
            return i;
    return -1;
}

QString stepRecord(const QString& line, const QString& patch, const QString& next) {
    return QStringLiteral("%1|%2|0|%3|%4||")
        .arg(extrahiere(line, 1), extrahiere(line, 2), patch, next);
}

bool isStepTo(const QString& line, const QString& patch, const QString& next) {
    return extrahiere(line, 3) == u"0" && extrahiere(line, 4) == patch &&
           extrahiere(line, 5) == next;
}

// The CRC list with VERSION added as the playable version (and OLDVERSION led to it).
QStringList plannedCrcList(QStringList lines, const ReleaseRequest& r, const QString& crcFile,
                           const QString& patch) {
    const QString playable = QStringLiteral("%1|%2|1|||%1|").arg(r.version, crcFile);
    const qsizetype own = recordIndex(lines, r.version);
    if (own >= 0) {
        const QString& line = lines[own];
        if (extrahiere(line, 3) != u"1" || extrahiere(line, 6) != r.version ||
            extrahiere(line, 2) != crcFile)
            throw Error(QStringLiteral("%1 already has a record that is not the playable "
                                       "version %2 with %3 (line %4: %5); choose a new version "
                                       "name.")
                            .arg(DownloadCrcList, r.version, crcFile)
                            .arg(own + 1)
                            .arg(line));
    }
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
            const bool recordsOld =
                extrahiere(lines[i], 3) != u"0" && extrahiere(lines[i], 6) == r.from && i != own;
            if (!isOld && !recordsOld)
                continue;
            if (isStepTo(lines[i], patch, r.version))
                continue;
            if (extrahiere(lines[i], 3) == u"0")
                throw Error(QStringLiteral("Version %1 already leads to %2 with patch %3 (line "
                                           "%4); a published step is not changed.")
                                .arg(extrahiere(lines[i], 1), extrahiere(lines[i], 5),
                                     extrahiere(lines[i], 4))
                                .arg(i + 1));
            lines[i] = stepRecord(lines[i], patch, r.version);
        }
    }
    if (own < 0) {
        // Newest first: a game folder that matches several versions is taken as the newest.
        qsizetype at = 0;
        while (at < lines.size() && !isRecordLine(lines[at]))
            ++at;
        lines.insert(at, playable);
    }
    return lines;
}

QStringList plannedVersionFile(QStringList lines, const ReleaseRequest& r) {
    const QList<NumberedRecord> records = recordLines(lines);
    QString client = r.client;
    QString client1024 = r.client1024;
    if (client.isEmpty())
        client =
            records.isEmpty() ? QStringLiteral("client.exe") : extrahiere(records.last().text, 2);
    if (client1024.isEmpty())
        client1024 = records.isEmpty() ? QStringLiteral("client1024.exe")
                                       : extrahiere(records.last().text, 3);
    for (const QString& program : {client, client1024})
        if (!isPlainFileName(program))
            throw Error(
                QStringLiteral("\"%1\" is no plain file name of a client program.").arg(program));
    if (!records.isEmpty() && extrahiere(records.last().text, 1) == r.version &&
        extrahiere(records.last().text, 2) == client &&
        extrahiere(records.last().text, 3) == client1024)
        return lines;
    lines.append(QStringLiteral("%1|%2|%3|").arg(r.version, client, client1024));
    return lines;
}

// The new bytes of each file, in the order they are written; throws before anything is written
// when the release would be broken.
QList<PlannedFile> planRelease(const ReleaseRequest& r) {
    requireVersionName(r.version);
    if (!r.from.isEmpty())
        requireVersionName(r.from);
    if (r.from == r.version)
        throw Error(QStringLiteral("--from names the version being released."));
    QList<PlannedFile> files;

    QString patch;
    if (!r.archive.isEmpty()) {
        patch = patchNameOf(r.archive);
        if (!isPlainFileName(patch) || patch.contains(QStringLiteral(".zip")) ||
            patch.contains(u'#'))
            throw Error(QStringLiteral("\"%1\" cannot be a patch name.").arg(patch));
        const QStringList faults =
            checkPatchArchive(r.archive, patch, QFileInfo(r.archive).fileName());
        if (!faults.isEmpty())
            throw Error(faults.join(u'\n') + QStringLiteral("\nNothing written."));
        const QByteArray bytes = platform::readFileBytes(r.archive);
        const QString target = r.folder + patch;
        if (platform::fileExists(target) && platform::readFileBytes(target) != bytes)
            throw Error(QStringLiteral("%1 already holds another archive; a published patch "
                                       "keeps its content, so give the new one a new name.")
                            .arg(target));
        files.append({target, bytes});
    }

    const QString crcFile = QStringLiteral("v%1.crc").arg(r.version);
    const QStringList crcLines = versionCrcLines(r.gameFolder, {}, nullptr);
    const QStringList crcFaults = checkCrcFileLines(crcFile, crcLines);
    if (!crcFaults.isEmpty())
        throw Error(crcFaults.join(u'\n'));
    const QByteArray crcBytes = platform::joinLinesAnsi(crcLines);
    const QString crcPath = r.folder + crcFile;
    if (platform::fileExists(crcPath) && platform::readFileBytes(crcPath) != crcBytes)
        throw Error(QStringLiteral("%1 already lists other files than %2 holds; a published "
                                   "version keeps its files, so choose a new version name.")
                        .arg(crcPath, r.gameFolder));
    files.append({crcPath, crcBytes});

    const QStringList oldList = linesOf(r.folder + DownloadCrcList);
    const qsizetype own = recordIndex(oldList, r.version);
    if (own >= 0 && extrahiere(oldList[own], 3) == u"0") {
        // Released before and followed by a newer version since: the same release again changes
        // nothing (its CRC file and archive were compared above); the version file stays on the
        // newer version.
        const qsizetype old = r.from.isEmpty() ? -1 : recordIndex(oldList, r.from);
        if (extrahiere(oldList[own], 2) != crcFile ||
            (!r.from.isEmpty() && (old < 0 || !isStepTo(oldList[old], patch, r.version))))
            throw Error(QStringLiteral("Version %1 was released otherwise and has been followed "
                                       "by %2 since; choose a new version name.")
                            .arg(r.version, extrahiere(oldList[own], 5)));
        return files;
    }
    const QStringList list = plannedCrcList(oldList, r, crcFile, patch);
    const QStringList versionFile = plannedVersionFile(linesOf(r.folder + DownloadVersionFile), r);
    QStringList faults = checkCrcListLines(DownloadCrcList, list);
    faults += checkVersionFileLines(DownloadVersionFile, versionFile);
    if (!faults.isEmpty())
        throw Error(faults.join(u'\n') + QStringLiteral("\nNothing written."));
    files.append({r.folder + DownloadCrcList, platform::joinLinesAnsi(list)});
    files.append({r.folder + DownloadVersionFile, platform::joinLinesAnsi(versionFile)});
    return files;
}

std::optional<ReleaseRequest> parseArguments(const QStringList& args) {
    ReleaseRequest r;
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString* option = nullptr;
        if (a == u"--from")
            option = &r.from;
        else if (a == u"--patch")
            option = &r.archive;
        else if (a == u"--client")
            option = &r.client;
        else if (a == u"--client1024")
            option = &r.client1024;
        else if (a.startsWith(u'-'))
            return std::nullopt;
        if (!option) {
            positional.append(a);
            continue;
        }
        if (++i == args.size() || args[i].isEmpty())
            return std::nullopt;
        *option = args[i];
    }
    if (positional.size() != 3 || r.from.isEmpty() != r.archive.isEmpty())
        return std::nullopt;
    r.folder = platform::withTrailingSeparator(QFileInfo(positional[0]).absoluteFilePath());
    r.gameFolder = positional[1];
    r.version = positional[2];
    return r;
}

} // namespace

int cmdRelease(const QStringList& args) {
    const std::optional<ReleaseRequest> request = parseArguments(args);
    if (!request) {
        std::fprintf(stderr, "usage: ruz-tool %s\n", Usage);
        return 2;
    }
    try {
        if (!platform::folderExists(request->folder))
            throw Error(QStringLiteral("%1 is no folder.").arg(request->folder));
        int written = 0;
        for (const PlannedFile& file : planRelease(*request)) {
            if (platform::fileExists(file.path) && platform::readFileBytes(file.path) == file.bytes)
                continue;
            platform::writeFileAtomically(file.path, file.bytes);
            std::printf("Written: %s\n", QFileInfo(file.path).fileName().toLocal8Bit().constData());
            ++written;
        }
        if (written == 0)
            std::printf("Version %s is released already; nothing changed.\n",
                        request->version.toLocal8Bit().constData());
        FolderCheck check;
        check.releaseList = false;
        const QStringList faults = checkDownloadFolder(request->folder, check);
        printFaults(faults);
        return faults.isEmpty() ? 0 : 1;
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return 1;
    }
}

} // namespace ruz::tool
