// The record of what was checked: after every verification that ended in a playable version (a
// normal update, the patch steps, a repair, the check the player asks for), the launcher keeps
// the size and modification time of each file of that version's CRC file as it saw them, with
// the file's entry (name, CRC-32, size). The next start compares the game folder with it instead
// of reading the files (start_look.h).
//
// A file whose time is not older than the record itself counts as changed: a change made in the
// same tick of the file system's clock as the record would otherwise go unseen. A record that is
// missing, cannot be read or is for another version or game folder only means one full
// verification, after which it is written anew.
//
// The record lies beside the launcher (LauncherFolder::CheckedFilesFile) and is written
// atomically, one line per file: the size and time seen, then the entry as the CRC file writes
// it. Errors: writeCheckedFiles throws ruz::Error when the record cannot be written; reading
// never throws.
#pragma once

#include "core/folders.h"
#include "patch/verification.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace ruz::patch {

// What a file's metadata says about it, to the nanosecond where the file system keeps it.
struct FileStamp {
    quint64 size = 0;
    qint64 modified = 0; // nanoseconds since 1970

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the plain file at path (found whatever its case); nothing when none is there.
std::optional<FileStamp> fileStamp(const QString& path);

struct CheckedFile {
    FileEntry listed;
    FileStamp seen;
};

struct CheckedFiles {
    QString recordedVersion;        // as RUZivoduvLokal.txt records it
    QString listedVersion;          // field 1 of the CRC list's record
    QString gameFolder;             // the game folder's path, with its separator
    std::vector<CheckedFile> files; // in the order of the CRC file
    qint64 written = 0;             // the record's own modification time (when read)
};

// The record beside the launcher; nothing when it is missing, empty or not one whole record.
std::optional<CheckedFiles> readCheckedFiles(const LauncherFolder& launcher);

// Writes the record atomically: the files' stamps are those they carry now (a listed file that is
// missing gets one that no file carries).
void writeCheckedFiles(const LauncherFolder& launcher, const GameFolder& game,
                       const QString& recordedVersion, const QString& listedVersion,
                       const QList<FileEntry>& entries);

// The indexes of the record's files whose stamp now differs from the one recorded (a missing file
// included) or is not older than the record itself.
std::vector<size_t> changedFiles(const CheckedFiles& record, const GameFolder& game);

} // namespace ruz::patch
