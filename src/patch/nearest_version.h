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

// The version with the fewest differing files, then the fewest differing bytes; the earlier
// record on a tie, naming the others in equallyNear. A version whose CRC file lists no file, or
// whose CRC file does not lie in the check's launcher folder, is passed over, as it can never
// match; nothing when no version is left.
std::optional<VersionComparison> nearestVersion(InstallationCheck& check, const QStringList& list);

// The report for the staff: one line naming the version, then one line per differing file.
QStringList describeComparison(const VersionComparison& comparison);

} // namespace ruz::patch
