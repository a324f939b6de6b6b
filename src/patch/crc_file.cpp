#include "patch/crc_file.h"

#include "core/file_names.h"
#include "core/records.h"
#include "patch/crc32.h"
#include "platform/paths.h"
#include "platform/pump.h"
#include "platform/textfile.h"

namespace ruz::patch {

MalformedEntry::MalformedEntry(const QString& name, qsizetype line, const QString& what)
    : Error(QStringLiteral("%1, Zeile %2: %3").arg(name).arg(line).arg(what)), fileName(name),
      lineNumber(line), fault(what) {}

QList<FileEntry> readCrcFile(const QString& path, const QString& fileName) {
    const QStringList lines = platform::loadLines(path);
    QList<FileEntry> entries;
    entries.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        try {
            entries.append(parseFileEntry(lines[i]));
        } catch (const Error& e) {
            throw MalformedEntry(fileName, i + 1, e.message());
        }
    }
    return entries;
}

QList<ListedCrcFile> listedCrcFiles(const QStringList& list, const QString& starterDir) {
    QList<ListedCrcFile> files;
    for (const QString& line : list) {
        if (!isRecordLine(line))
            continue;
        const QString name = extrahiere(line, 2);
        files.append({name, pathBelow(starterDir, name)});
    }
    return files;
}

QStringList missingCrcFiles(const QStringList& list, const QString& starterDir) {
    QStringList missing;
    for (const ListedCrcFile& file : listedCrcFiles(list, starterDir)) {
        if (file.path.isEmpty() || !platform::fileExists(file.path))
            missing.append(file.name);
    }
    return missing;
}

std::optional<MalformedEntry> findMalformedEntry(const QStringList& list,
                                                 const QString& starterDir) {
    for (const ListedCrcFile& file : listedCrcFiles(list, starterDir)) {
        if (file.path.isEmpty() || !platform::fileExists(file.path))
            continue;
        try {
            readCrcFile(file.path, file.name);
        } catch (const MalformedEntry& e) {
            return e;
        }
        platform::processMessages();
    }
    return std::nullopt;
}

QStringList filesDiffering(const QList<FileEntry>& entries, const QString& gameFolder) {
    QStringList differing;
    for (const FileEntry& entry : entries) {
        const QString path = pathBelow(gameFolder, entry.name);
        // Sizes first: the CRC is computed only for files of the listed size.
        const bool same =
            !path.isEmpty() && entry.size >= 0 &&
            FindFileSize(path) == static_cast<quint64>(entry.size) && platform::fileExists(path) &&
            static_cast<qint64>(FileCRC32(path, [](quint64) { platform::processMessages(); })) ==
                entry.crc;
        if (!same)
            differing.append(entry.name);
        platform::processMessages();
    }
    return differing;
}

} // namespace ruz::patch
