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
#include "core/update_report.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace ruz::patch {

// The size of the file at path; 0 when nothing is there, and 0 for a folder, as the Windows file
// search reports folders. Found whatever its case.
quint64 FindFileSize(const QString& path);

// One line of a version CRC file: game file | CRC-32 | size |.
struct FileEntry {
    QString name; // relative to the game folder, as written (backslashes)
    qint64 crc;   // written as unsigned decimal; anything outside 0..0xFFFFFFFF never matches
    qint64 size;  // a signed 32-bit number, widened
};

// Throws ruz::Error when the CRC is not a 64-bit or the size not a 32-bit decimal number.
FileEntry parseFileEntry(const QString& line);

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

private:
    bool entryMatches(const FileEntry& entry);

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
