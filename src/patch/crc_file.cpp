/*
 * Reads a version CRC file into entries, and walks the CRC list's records to find each record's
 * CRC file below the launcher folder. A CRC file is rejected if a line does not parse or if a name
 * repeats an earlier entry's same-file key. listedVersions is the shared walk over the list:
 * listedCrcFiles, missingCrcFiles and findMalformedEntry each call it afresh, then filter its
 * results or read the files it finds. filesDiffering passes the entries to compareVersion through
 * an InstallationCheck and keeps only each difference's written name.
 */
#include "patch/crc_file.h"

#include "core/file_names.h"
#include "core/records.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QHash>

namespace ruz::patch {

namespace {

// Here line is the earlier entry's line, counted from 1, and earlier is that entry's name as it
// was written there.
QString sameFileAs(const QString& name, qsizetype line, const QString& earlier) {
    return QStringLiteral("Die Datei \"%1\" ist schon in Zeile %2 als \"%3\" eingetragen")
        .arg(name)
        .arg(line)
        .arg(earlier);
}

} // namespace

// The message joins the file, line and fault, and the three parts are also kept as separate fields
// for callers.
MalformedEntry::MalformedEntry(const QString& name, qsizetype line, const QString& what)
    : Error(QStringLiteral("%1, Zeile %2: %3").arg(name).arg(line).arg(what)), fileName(name),
      lineNumber(line), fault(what) {}

QList<FileEntry> readCrcFile(const QString& path, const QString& fileName) {
    const QStringList lines = platform::loadLines(path);
    QList<FileEntry> entries;
    entries.reserve(lines.size());
    QHash<QString, qsizetype> lineOf; // by the name's same-file key, from 0
    for (qsizetype i = 0; i < lines.size(); ++i) {
        try {
            entries.append(FileEntry::parse(lines[i]));
        } catch (const Error& e) {
            // Each parse error is thrown again with the file name and the line counted from 1.
            throw MalformedEntry(fileName, i + 1, e.message());
        }
        // Each line either appends exactly one entry or throws, so indices in lines and entries
        // match, and the index stored in lineOf picks the earlier entry straight out of entries.
        const GameFileName& name = entries.last().name;
        const auto earlier = lineOf.constFind(name.sameFileKey());
        if (earlier != lineOf.constEnd())
            throw MalformedEntry(
                fileName, i + 1,
                sameFileAs(name.written(), *earlier + 1, entries[*earlier].name.written()));
        // The key is inserted only after the check, so an entry never finds itself.
        lineOf.insert(name.sameFileKey(), i);
    }
    return entries;
}

bool ListedVersion::crcFilePresent() const {
    // An empty path means the name cannot name a file there, so it counts as absent without asking
    // the file system.
    return !crcFilePath.isEmpty() && platform::fileExists(crcFilePath);
}

QList<ListedVersion> listedVersions(const QStringList& list, const LauncherFolder& launcher) {
    QList<ListedVersion> versions;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Skipped lines still advance i, so line is the index within the whole list, not among
        // records alone.
        if (!isRecordLine(list[i]))
            continue;
        ListedVersion v{i, CrcListRecord::parse(list[i]), QString()};
        v.crcFilePath = pathBelow(launcher.path(), v.record.crcFile);
        versions.append(std::move(v));
    }
    return versions;
}

QList<ListedCrcFile> listedCrcFiles(const QStringList& list, const QString& starterDir) {
    QList<ListedCrcFile> files;
    for (const ListedVersion& v : listedVersions(list, LauncherFolder(starterDir)))
        files.append({v.record.crcFile, v.crcFilePath});
    return files;
}

QStringList missingCrcFiles(const QStringList& list, const QString& starterDir) {
    QStringList missing;
    for (const ListedVersion& v : listedVersions(list, LauncherFolder(starterDir))) {
        // crcFilePresent is false both for a name that cannot be placed and for a file that is
        // absent, so both end up in the list.
        if (!v.crcFilePresent())
            missing.append(v.record.crcFile);
    }
    return missing;
}

std::optional<MalformedEntry> findMalformedEntry(const QStringList& list, const QString& starterDir,
                                                 const std::function<void()>& checkpoint) {
    for (const ListedVersion& v : listedVersions(list, LauncherFolder(starterDir))) {
        // Absent files are skipped rather than reported here.
        if (!v.crcFilePresent())
            continue;
        try {
            readCrcFile(v.crcFilePath, v.record.crcFile);
        } catch (const MalformedEntry& e) {
            return e;
        }
        // The checkpoint runs after each file that is read, never before the first.
        if (checkpoint)
            checkpoint();
    }
    return std::nullopt;
}

QStringList filesDiffering(const QList<FileEntry>& entries, const GameFolder& game,
                           const std::function<void()>& checkpoint) {
    // Without a checkpoint, a do-nothing callable is passed, so the check always has one to call.
    InstallationCheck check(LauncherFolder(), game, nullptr,
                            checkpoint ? checkpoint : std::function<void()>([] {}));
    QStringList differing;
    for (const FileDifference& d : compareVersion(check, entries).differences)
        differing.append(d.listed.name.written());
    return differing;
}

} // namespace ruz::patch
