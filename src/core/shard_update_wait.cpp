/*
 * Decides which refusals may stem from an upload in progress. While such a refusal lasts, it
 * repeats the check after a pause and a refetch of the list, logging each round.
 */
#include "core/shard_update_wait.h"

#include "platform/pump.h"

namespace ruz {

bool mayBeShardUpdate(Refusal refusal) {
    return refusal == Refusal::Different || refusal == Refusal::NotListed ||
           refusal == Refusal::SignatureBad;
}

Refusal waitOutShardUpdate(const ShardUpdateWait& wait, const QString& fileName,
                           const QString& stage, const std::function<Refusal()>& check,
                           const std::function<void()>& refetch, UpdateReport& report,
                           const Checkpoint& checkpoint) {
    Refusal refusal = check();
    // The first check runs before the loop, so attempts 0 means a single check; with 3 attempts
    // and 3000 ms there are at most four checks, three refetches and 9 s of pauses, and a refusal
    // outside the three kinds ends the loop at once.
    for (int attempt = 1; attempt <= wait.attempts && mayBeShardUpdate(refusal); ++attempt) {
        report.logBook(
            QStringLiteral("Freigabeliste passt nicht zu Datei %1, der Shard wird wohl gerade "
                           "aktualisiert: neuer Abruf der Liste in %2 s (Versuch %3 von %4)")
                .arg(fileName)
                .arg(double(wait.pause.count()) / 1000.0)
                .arg(attempt)
                .arg(wait.attempts) +
            QStringLiteral(" (") + stage + QStringLiteral(")"));
        // The pause comes before the refetch, which gives the upload time to put its list in
        // place.
        platform::pauseAnswering(wait.pause, checkpoint);
        refetch();
        refusal = check();
    }
    return refusal;
}

} // namespace ruz
