// The choice of the version that a game folder matching no version is mended to from the shard's
// file store. Pure: the caller has compared the game folder with every listed version
// (compareVersion) and asked the store for the size of each stored file that could be needed
// (storeFilesToAsk); the plan is made from those values alone.
#pragma once

#include "patch/nearest_version.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ruz::patch {

// One game file to fetch from the store and put into the game folder.
struct RepairFile {
    FileEntry listed;   // the version's entry: name, CRC-32 and size of the whole file
    QString storedName; // "<crc>-<size>.gz" in the store folder
    qint64 storedSize = 0;
};

struct RepairPlan {
    QString version;               // field 1 of the chosen record
    std::vector<RepairFile> files; // in the order of the version's CRC file
    quint64 bytesToFetch = 0;      // stored sizes, each stored file counted once
    quint64 patchBytes = 0;        // the patch archives fetched after it, to the current version

    quint64 totalBytes() const { return bytesToFetch + patchBytes; }
};

// The patch archives on the way from each version of the CRC list to the current one (the first
// playable version its steps reach), by field 1, in the order they are fetched; the current
// version has none. A version whose way breaks (a step without a patch name, a next version the
// list lacks, a circle) is left out: it cannot reach the current version.
QHash<QString, QStringList> patchesToCurrent(const QStringList& list);

// The bytes to fetch after each version on its way to the current one: its patch archives' sizes
// as the server reports them (patchSizes, by patch name; 0 or less, or none, when it is not
// there). A version left out cannot reach the current version.
QHash<QString, quint64> patchBytesToCurrent(const QHash<QString, QStringList>& ways,
                                            const QHash<QString, qint64>& patchSizes);

// Every stored file name that mending the game folder to any of these versions would need, each
// once, in the order first met: the files whose size the caller asks the store for.
QStringList storeFilesToAsk(const std::vector<VersionComparison>& versions);

// The version, of those given in the order of the CRC list, that needs the fewest bytes fetched
// from the store; the earlier one on a tie. storedSizes holds the size that the store reported
// for a stored file name (the size query's result); a name it lacks, or whose size is 0 or
// negative, is not in the store, and a version that needs such a file cannot be chosen. A version
// that lists no file is passed over, as it can never match. Nothing when no version can be
// reached.
//
// With `patchBytes` (patchBytesToCurrent), every byte to the current version counts: the stored
// files and the patch archives fetched after them. Only a version that reaches the current one
// can be chosen, and where the store can mend the current version itself, that version is taken.
std::optional<RepairPlan>
planRepair(const std::vector<VersionComparison>& versions,
           const QHash<QString, qint64>& storedSizes,
           const std::optional<QHash<QString, quint64>>& patchBytes = std::nullopt);

// Every version the store can mend (and, with `patchBytes`, that reaches the current version),
// with its plan, in the order of the CRC list: what planRepair chooses from.
std::vector<RepairPlan>
repairCandidates(const std::vector<VersionComparison>& versions,
                 const QHash<QString, qint64>& storedSizes,
                 const std::optional<QHash<QString, quint64>>& patchBytes = std::nullopt);

} // namespace ruz::patch
