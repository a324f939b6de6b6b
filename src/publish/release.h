// release: a version put into a download folder without a record written by hand: its CRC file
// (v<VERSION>.crc) from the game folder, its record in CRC32liste.txt and the version record in
// RUZivoduvServer.txt; with a patch archive, the step from the version before.
//
// Errors: throws ruz::Error with a message for staff when the release would be broken; nothing is
// written then.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ruz::publish {

struct ReleaseRequest {
    QString downloadFolder;
    QString gameFolder;
    QString version;
    // Both or neither: the version before and the archive that leads from it to `version`.
    QString from;
    QString archive;
    // The client programs of the new version record; the current record's (client.exe and
    // client1024.exe on a first release) unless given.
    QString client;
    QString client1024;
    // A signed folder is signed again with it; without it, the result says it must be.
    QString secretKeyFile;
};

struct ReleaseResult {
    QStringList written;  // file names, in the order written
    QStringList warnings; // links skipped, a client program the game folder lacks, signing due
    QStringList faults;   // the folder check afterwards (the release list aside unless signed)
    std::optional<quint64> signedSequence;
};

// Without `from` it is the first release: `version` becomes the base and the playable version.
// With it the archive is copied into the folder under its name without ".zip", the old record
// (and any playable record that recorded it) becomes a step to `version`, and `version` becomes
// the playable version, recording itself. Existing records stay; a second run for the same
// version changes nothing. Files are written in the order players need them: archive, CRC file,
// CRC list, and the version file last.
ReleaseResult release(const ReleaseRequest& request);

} // namespace ruz::publish
