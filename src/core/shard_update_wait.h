// A signed shard in the middle of an upload: the staff upload the changed files first and the
// release list last, so for a moment a file just fetched is newer than the list (or the list newer
// than its signature). Such a refusal is taken as "the shard is being updated": wait a few
// seconds, fetch the list again and check once more, a bounded number of times, each logged.
#pragma once

#include "core/release_check.h"
#include "core/update_report.h"

#include <QString>

#include <chrono>
#include <functional>

namespace ruz {

struct ShardUpdateWait {
    int attempts = 3; // how often the list is fetched again at most
    std::chrono::milliseconds pause{3000};
};

// The refusals an upload in progress shows: a file that differs from the list or is not in it,
// and a list whose signature does not fit it (yet).
bool mayBeShardUpdate(Refusal refusal);

// Runs check(); while its refusal may be an upload in progress and attempts are left: logs the
// wait, waits the pause, refetch() and check() again. Returns the last refusal. `fileName` names
// the file in the log line, which ends in "(<stage>)". The pause passes in the update's
// checkpoint, which runs at least every 20 ms: the window answers throughout, and a cancel ends
// the wait at once (the checkpoint throws).
Refusal waitOutShardUpdate(const ShardUpdateWait& wait, const QString& fileName,
                           const QString& stage, const std::function<Refusal()>& check,
                           const std::function<void()>& refetch, UpdateReport& report,
                           const Checkpoint& checkpoint);

} // namespace ruz
