/*
 * Builds repair plans from two inputs: the game folder's comparison with each listed version, and
 * the sizes the store reports. storeFilesToAsk collects the stored names to query.
 * repairCandidates turns each version whose needed files are all in the store into a plan, and
 * planRepair picks one of them. patchesToCurrent follows each version's patch chain to the first
 * playable record, and patchBytesToCurrent sums the sizes along it to give planRepair's
 * patchBytes.
 */
#include "patch/repair_plan.h"

#include "core/records.h"
#include "core/shard_records.h"
#include "patch/file_store.h"

#include <QSet>

namespace ruz::patch {

QStringList storeFilesToAsk(const std::vector<VersionComparison>& versions) {
    QStringList names;
    QSet<QString> seen;
    for (const VersionComparison& v : versions) {
        for (const FileDifference& d : v.differences) {
            const auto name = storedFileName(d.listed);
            // A difference with no stored name is skipped here; planFor later refuses that
            // version.
            if (name && !seen.contains(*name)) {
                seen.insert(*name);
                names.append(*name);
            }
        }
    }
    return names;
}

namespace {

// The plan for one version; nothing when a file it needs is not in the store.
std::optional<RepairPlan> planFor(const VersionComparison& v,
                                  const QHash<QString, qint64>& storedSizes) {
    RepairPlan plan;
    plan.version = v.version;
    QSet<QString> counted;
    for (const FileDifference& d : v.differences) {
        const auto name = storedFileName(d.listed);
        if (!name)
            return std::nullopt;
        // A name missing from storedSizes reads as 0, so it counts the same as a file absent from
        // the store.
        const qint64 size = storedSizes.value(*name, 0);
        if (size <= 0)
            return std::nullopt;
        plan.files.push_back({d.listed, *name, size});
        // Game files with the same content share one stored file, which is counted once. Two
        // 100-byte entries with the same name give two files and a bytesToFetch of 100.
        if (!counted.contains(*name)) {
            counted.insert(*name);
            plan.bytesToFetch += quint64(size);
        }
    }
    return plan;
}

} // namespace

std::vector<RepairPlan> repairCandidates(const std::vector<VersionComparison>& versions,
                                         const QHash<QString, qint64>& storedSizes,
                                         const std::optional<QHash<QString, quint64>>& patchBytes) {
    std::vector<RepairPlan> plans;
    for (const VersionComparison& v : versions) {
        if (v.fileCount == 0)
            continue;
        // With patchBytes, a version it lacks is dropped: its way is broken or one of its patch
        // sizes is unknown.
        if (patchBytes && !patchBytes->contains(v.version))
            continue;
        auto plan = planFor(v, storedSizes);
        if (!plan)
            continue;
        // Without patchBytes this stays 0, so totalBytes equals bytesToFetch.
        plan->patchBytes = patchBytes ? patchBytes->value(v.version) : 0;
        plans.push_back(std::move(*plan));
    }
    return plans;
}

std::optional<RepairPlan> planRepair(const std::vector<VersionComparison>& versions,
                                     const QHash<QString, qint64>& storedSizes,
                                     const std::optional<QHash<QString, quint64>>& patchBytes) {
    std::vector<RepairPlan> plans = repairCandidates(versions, storedSizes, patchBytes);
    // The current version needs no patch after it: mended, the game folder is ready.
    if (patchBytes)
        for (RepairPlan& plan : plans)
            if (plan.patchBytes == 0)
                return std::move(plan);
    std::optional<RepairPlan> best;
    // The strict comparison keeps the earlier plan on a tie.
    for (RepairPlan& plan : plans)
        if (!best || plan.totalBytes() < best->totalBytes())
            best = std::move(plan);
    return best;
}

QHash<QString, QStringList> patchesToCurrent(const QStringList& list) {
    QHash<QString, CrcListRecord> records;
    QStringList order;
    for (const QString& line : list) {
        if (!isRecordLine(line))
            continue;
        const CrcListRecord record = CrcListRecord::parse(line);
        // Only the first record for a version is kept; later duplicates are ignored.
        if (!records.contains(record.version)) {
            records.insert(record.version, record);
            order.append(record.version);
        }
    }
    QHash<QString, QStringList> ways;
    for (const QString& version : order) {
        QStringList patches;
        QSet<QString> seen;
        QString at = version;
        bool reached = false;
        // seen stops circles. For A→B→A, the walk ends when A comes round again, reached stays
        // false and A is left out.
        while (records.contains(at) && !seen.contains(at)) {
            seen.insert(at);
            const CrcListRecord& record = records[at];
            // A playable record ends the walk, so the current version itself gets an empty list.
            if (record.isPlayable()) {
                reached = true;
                break;
            }
            if (record.patch.isEmpty())
                break;
            patches.append(record.patch);
            at = record.nextVersion;
        }
        if (reached)
            ways.insert(version, patches);
    }
    return ways;
}

QHash<QString, quint64> patchBytesToCurrent(const QHash<QString, QStringList>& ways,
                                            const QHash<QString, qint64>& patchSizes) {
    QHash<QString, quint64> bytes;
    for (auto it = ways.constBegin(); it != ways.constEnd(); ++it) {
        quint64 sum = 0;
        bool all = true;
        for (const QString& patch : it.value()) {
            const qint64 size = patchSizes.value(patch, 0);
            // One unknown size drops the whole version. Sizes 10 and 0 leave all false, and
            // nothing is inserted.
            all = all && size > 0;
            sum += size > 0 ? quint64(size) : 0;
        }
        if (all)
            bytes.insert(it.key(), sum);
    }
    return bytes;
}

} // namespace ruz::patch
