// store: the shard's file store, from which the launcher mends a damaged game folder file by file
// (layout in patch/file_store.h), written from a game folder and checked against the versions.
//
// Errors: throws ruz::Error with a message for staff when a folder or file cannot be read or
// written.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace ruz::publish {

// What storeGameFolder did: files added to the store and their compressed bytes, files whose
// content was stored already, files skipped for their size, files left out as the launcher, the
// patch tool or the game writes them, and links not followed (relative to the game folder).
struct StoreResult {
    int added = 0;
    quint64 addedBytes = 0;
    int present = 0;
    QStringList skipped;
    QStringList leftOut;
    QStringList skippedLinks;
};

// Writes every file of the game folder (gameFiles in game_files.h) compressed with gzip into the
// download folder's store, under a fresh name renamed when whole; content stored already is left
// alone.
StoreResult storeGameFolder(const QString& gameFolder, const QString& downloadFolder);

// What the store can do for one version of the CRC list.
struct StoredVersion {
    QString version;
    int files = 0;   // listed by the version's CRC file
    int missing = 0; // not in the store
    int bad = 0;     // in the store, but not the listed file
    bool canMend() const { return missing == 0 && bad == 0; }
};

struct StoreCheck {
    bool present = false; // the download folder has a store at all
    QList<StoredVersion> versions;
    // "RUZivoduvSpeicher/<name>: what is wrong" per stored file that is not what its name says
    // (no gzip, damaged, another content); each named once.
    QStringList faults;
    int storedFiles = 0;
};

// What installing a version into an empty game folder takes from the store: its files, the
// stored (compressed) bytes fetched and the bytes the game folder then holds. A content that
// several of the version's files share is fetched once.
struct InstallSize {
    QString version;
    int files = 0;
    int missing = 0; // listed files without a stored file: the store cannot install the version
    quint64 fetchBytes = 0;
    quint64 gameBytes = 0;
};

// The install size of the version, from the sizes of the stored files alone (their content is
// not read; checkStore does that). Nothing when the CRC list has no such version or its CRC file
// cannot be read.
std::optional<InstallSize> installSize(const QString& downloadFolder, const QString& version);

// Reads every version CRC file that the download folder's CRC list names and inflates each
// stored file that they need, as the launcher's repair would. Versions whose CRC file cannot be
// read are left out (the folder check reports them).
StoreCheck checkStore(const QString& downloadFolder);

// The per-version line: "Version 2.4: the file store can mend and install it (3 files)" or what
// it lacks.
QString storedVersionText(const StoredVersion& version);

} // namespace ruz::publish
