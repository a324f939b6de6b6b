#include "core/shard_update_wait.h"

#include "platform/pump.h"

#include <algorithm>
#include <thread>

namespace ruz {

namespace {

// Lets the window answer while the pause runs.
void pauseWithMessages(std::chrono::milliseconds pause) {
    const auto until = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < until) {
        platform::processMessages();
        std::this_thread::sleep_for(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 until - std::chrono::steady_clock::now()),
                                             std::chrono::milliseconds(20)));
    }
}

} // namespace

bool mayBeShardUpdate(Refusal refusal) {
    return refusal == Refusal::Different || refusal == Refusal::NotListed ||
           refusal == Refusal::SignatureBad;
}

Refusal waitOutShardUpdate(const ShardUpdateWait& wait, const QString& fileName,
                           const std::function<Refusal()>& check,
                           const std::function<void()>& refetch,
                           const std::function<void(const QString&)>& log) {
    Refusal refusal = check();
    for (int attempt = 1; attempt <= wait.attempts && mayBeShardUpdate(refusal); ++attempt) {
        log(QStringLiteral("Freigabeliste passt nicht zu Datei %1, der Shard wird wohl gerade "
                           "aktualisiert: neuer Abruf der Liste in %2 s (Versuch %3 von %4)")
                .arg(fileName)
                .arg(double(wait.pause.count()) / 1000.0)
                .arg(attempt)
                .arg(wait.attempts));
        pauseWithMessages(wait.pause);
        refetch();
        refusal = check();
    }
    return refusal;
}

} // namespace ruz
