// Which game version the game folder holds, worked out from the game files themselves.
//
// The CRC list (CRC32liste.txt, in the launcher folder) names the versions in the order they are
// tried; each version's CRC file (beside it) lists the version's game files with their CRC-32
// and size. A version is installed when every file it lists exists below the game folder with
// that size and CRC. Runs on the user-interface thread inside a stage of the update and
// shows its steps through the status role when it has one; it lets the front end process its
// messages between steps and inside long files.
//
// Errors: a CRC file that cannot be loaded and a game file of the listed size that cannot be read
// are thrown as ruz::Error, a CRC or size field that is not a number as patch::MalformedEntry
// (crc_file.h, naming the file and the line); they end the stage.
#pragma once

#include "core/file_names.h"
#include "core/folders.h"
#include "core/shard_records.h"
#include "core/update_report.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace ruz::patch {

// The size of the file at path; 0 when nothing is there, and 0 for a folder, as the Windows file
// search reports folders. Found whatever its case.
quint64 FindFileSize(const QString& path);

// One line of a version CRC file: game file | CRC-32 | size | (core/shard_records.h).
using FileEntry = CrcFileEntry;

// An entry of a version CRC file that the game folder does not hold as listed. Sizes come
// first: the CRC-32 is read only for a file of the listed size.
struct FileDifference {
    enum class Kind { Missing, Size, Crc };
    FileEntry listed;
    Kind kind = Kind::Missing;
    quint64 foundSize = 0; // Size and Crc
    quint32 foundCrc = 0;  // Crc
};

class InstallationCheck;

// How the game folder compares with one version of the list.
struct VersionComparison {
    QString version;                         // the record's version
    QString crcFile;                         // the record's CRC file
    qsizetype fileCount = 0;                 // entries of the CRC file
    std::vector<FileDifference> differences; // in the order of the CRC file
    // By size: the listed and the found size of each differing file apart, a missing file
    // counting whole. A file of the listed size with another CRC-32 adds nothing.
    quint64 differingBytes = 0;
    // The later versions of the list that come just as near (same files and bytes apart).
    QStringList equallyNear;
};

// The one comparison of a game folder with a version, used by the verification (which stops at
// the first difference), the check after the patch steps and after a repair, the nearest-version
// report and the repair plan (which want every difference). The check's checkpoint runs after
// each file that matches; `beforeFile` and `afterFile`, when given, are called with the entry's
// index before it is compared and after it matched.
enum class Comparison { WholeVersion, UntilFirstDifference };
VersionComparison compareVersion(InstallationCheck& check, const QList<FileEntry>& entries,
                                 Comparison how = Comparison::WholeVersion,
                                 const std::function<void(qsizetype)>& beforeFile = {},
                                 const std::function<void(qsizetype)>& afterFile = {});

// One verification run: holds the folders and the CRC-32 of every game file computed so far, so
// that a file listed by many versions is read once. Create one per run (a patch changes the
// files); installedVersion starts with an empty cache each time it is called.
class InstallationCheck {
public:
    // The CRC files lie in the launcher folder. Without a report the check runs silently
    // (`ruz-tool verify`); the report must outlive the check. `checkpoint` runs between steps
    // and inside long files (the window's messages when none is given) and may throw to end the
    // check.
    InstallationCheck(LauncherFolder launcher, GameFolder game, UpdateReport* report = nullptr,
                      std::function<void()> checkpoint = {});

    // True when the CRC file of every record of the CRC list lies in the launcher folder.
    bool allCrcFilesPresent(const QStringList& list);

    // The name of the first record whose CRC file matches the game folder; empty when none does.
    QString installedVersion(const QStringList& list);

    struct Statistics {
        int filesHashed = 0;     // game files read for their CRC
        quint64 bytesHashed = 0; // bytes read for them
        int cacheHits = 0;       // CRCs taken from an earlier version's check
    };
    const Statistics& statistics() const { return statistics_; }

    // The CRC-32 of the game file at path, which has size bytes: read once per run, then taken
    // from the run's cache. Throws ruz::Error when the file cannot be read.
    quint32 gameFileCrc(const QString& path, quint64 size);

    // The one comparison of a game file with its entry: nothing when the game folder holds it as
    // listed. The CRC-32 comes from the run's cache when an earlier version's check read it.
    std::optional<FileDifference> differenceOf(const FileEntry& entry);

    const GameFolder& game() const { return game_; }
    const LauncherFolder& launcher() const { return launcher_; }
    // Runs the checkpoint: between files and inside long ones, and for the callers' own steps.
    void checkpoint() { checkpoint_(); }

private:
    void setProgress(int percent);
    void setStatusText(const QString& text);

    LauncherFolder launcher_;
    GameFolder game_;
    UpdateReport* report_;
    std::function<void()> checkpoint_;
    QHash<QString, quint32> crcCache_;
    Statistics statistics_;
};

} // namespace ruz::patch
