// The version of the CRC list that a game folder comes nearest to, and where it differs: the
// report that shard staff ask a player for when no listed version matches the game folder.
// Window-free. It reads the game files through an InstallationCheck, so a file that the check
// has read already, or that several versions list, is read once.
//
// Errors: as the verification's (a CRC file that cannot be loaded, a field that is not a number,
// a game file of the listed size that cannot be read), thrown as ruz::Error.
#pragma once

#include "patch/verification.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ruz::patch {

// An entry of a version CRC file that the game folder does not hold as listed. As in the
// verification, sizes come first: the CRC-32 is read only for a file of the listed size.
struct FileDifference {
    enum class Kind { Missing, Size, Crc };
    FileEntry listed;
    Kind kind = Kind::Missing;
    quint64 foundSize = 0; // Size and Crc
    quint32 foundCrc = 0;  // Crc
};

// How the game folder compares with one version of the list.
struct VersionComparison {
    QString version;                         // field 1 of the record
    QString crcFile;                         // field 2
    qsizetype fileCount = 0;                 // entries of the CRC file
    std::vector<FileDifference> differences; // in the order of the CRC file
    // By size: the listed and the found size of each differing file apart, a missing file
    // counting whole. A file of the listed size with another CRC-32 adds nothing.
    quint64 differingBytes = 0;
    // The later versions of the list that come just as near (same files and bytes apart).
    QStringList equallyNear;
};

// Compares the game folder with the entries of one version CRC file.
VersionComparison compareVersion(InstallationCheck& check, const QString& gameFolder,
                                 const QStringList& entries);

// The version with the fewest differing files, then the fewest differing bytes; the earlier
// record on a tie, naming the others in equallyNear. A version whose CRC file lists no file, or
// whose CRC file name names no file in starterDir, is passed over, as it can never match; nothing
// when no version is left.
std::optional<VersionComparison> nearestVersion(InstallationCheck& check, const QStringList& list,
                                                const QString& starterDir,
                                                const QString& gameFolder);

// The report for the staff: one line naming the version, then one line per differing file.
QStringList describeComparison(const VersionComparison& comparison);

} // namespace ruz::patch
