#include "patch/repair_plan.h"

#include "patch/file_store.h"

#include <QSet>

namespace ruz::patch {

QStringList storeFilesToAsk(const std::vector<VersionComparison>& versions) {
    QStringList names;
    QSet<QString> seen;
    for (const VersionComparison& v : versions) {
        for (const FileDifference& d : v.differences) {
            const auto name = storedFileName(d.listed);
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
        const qint64 size = storedSizes.value(*name, 0);
        if (size <= 0)
            return std::nullopt;
        plan.files.push_back({d.listed, *name, size});
        if (!counted.contains(*name)) {
            counted.insert(*name);
            plan.bytesToFetch += quint64(size);
        }
    }
    return plan;
}

} // namespace

std::optional<RepairPlan> planRepair(const std::vector<VersionComparison>& versions,
                                     const QHash<QString, qint64>& storedSizes) {
    std::optional<RepairPlan> best;
    for (const VersionComparison& v : versions) {
        if (v.fileCount == 0)
            continue;
        auto plan = planFor(v, storedSizes);
        if (plan && (!best || plan->bytesToFetch < best->bytesToFetch))
            best = std::move(plan);
    }
    return best;
}

} // namespace ruz::patch
