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
};

// Every stored file name that mending the game folder to any of these versions would need, each
// once, in the order first met: the files whose size the caller asks the store for.
QStringList storeFilesToAsk(const std::vector<VersionComparison>& versions);

// The version, of those given in the order of the CRC list, that needs the fewest bytes fetched
// from the store; the earlier one on a tie. storedSizes holds the size that the store reported
// for a stored file name (the size query's result); a name it lacks, or whose size is 0 or
// negative, is not in the store, and a version that needs such a file cannot be chosen. A version
// that lists no file is passed over, as it can never match. Nothing when no version can be
// reached.
std::optional<RepairPlan> planRepair(const std::vector<VersionComparison>& versions,
                                     const QHash<QString, qint64>& storedSizes);

} // namespace ruz::patch
