// A version CRC file read whole, and the comparison of a game folder with it.
//
// Errors: a line that is no entry (a CRC or size that is not a number, a line cut before its
// last '|', an HTML page served in the file's place) is thrown as MalformedEntry, which names the
// file and the line; a file that cannot be read is thrown as ruz::Error.
#pragma once

#include "core/folders.h"
#include "core/shard_records.h"
#include "patch/verification.h"

#include "platform/error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ruz::patch {

class MalformedEntry : public Error {
public:
    MalformedEntry(const QString& fileName, qsizetype lineNumber, const QString& fault);

    QString fileName;     // as the CRC list names it
    qsizetype lineNumber; // from 1
    QString fault;        // what is wrong with the line
};

// Every entry of the CRC file at path, in file order; fileName names it in the error. A name
// that cannot name a game file, and a name that is the same file as an earlier entry's in a
// Windows game folder ("Map0.mul" and "map0.mul", "Data\\Sub.mul" and "Data\\.\\Sub.mul"),
// make the line malformed.
QList<FileEntry> readCrcFile(const QString& path, const QString& fileName);

// A version of the CRC list: its record, and where its CRC file lies below the launcher folder.
struct ListedVersion {
    qsizetype line = 0; // the record's index in the list, from 0
    CrcListRecord record;
    QString crcFilePath; // empty when the name cannot name a file there

    bool crcFilePresent() const;
};

// The one walk over the CRC list: its records in list order, comments and blank lines left out.
QList<ListedVersion> listedVersions(const QStringList& list, const LauncherFolder& launcher);

// A CRC file that a record of the CRC list names, and where it lies below the launcher folder
// (empty when the name cannot name a file there).
struct ListedCrcFile {
    QString name;
    QString path;
};

// The CRC files of the list's records, in list order (a name once per record that names it).
QList<ListedCrcFile> listedCrcFiles(const QStringList& list, const QString& starterDir);

// The names of the list's CRC files that are not below the launcher folder or cannot lie there,
// in list order.
QStringList missingCrcFiles(const QStringList& list, const QString& starterDir);

// The first malformed entry in the CRC files that the records of the list name, read from the
// launcher folder. A CRC file that is missing or cannot be named is left to the check that all
// are present and to the check of the names. `checkpoint` runs between the files.
std::optional<MalformedEntry> findMalformedEntry(const QStringList& list, const QString& starterDir,
                                                 const std::function<void()>& checkpoint = {});

// The game files of the entries that the game folder lacks or holds with another size or CRC,
// in the order listed, as the CRC file writes them. Every file is read afresh. Throws
// ruz::Error when a file of the listed size cannot be read.
QStringList filesDiffering(const QList<FileEntry>& entries, const GameFolder& game,
                           const std::function<void()>& checkpoint = {});

} // namespace ruz::patch
