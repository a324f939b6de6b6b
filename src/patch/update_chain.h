// The update chain as one piece: the version check (Timer1), the patch cycle (Timer6, Timer5) and
// the patcher run (Timer3), with the one HTTP client, archive component and console runner they
// use and the four one-shot timers that lead from stage to stage. The main window and
// `ruz-tool update` are its two front ends: each answers the status, log and choice roles and
// the install path question, and starts the chain.
//
// Runs on the user-interface thread. Every stage handler and runner event runs through
// platform::guarded, so what a stage does not word for the player reaches the error reporter.
#pragma once

#include "core/shard_update_wait.h"
#include "core/shared_state.h"
#include "core/stage_roles.h"
#include "core/version_check.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QObject;
class QTimer;

namespace ruz {
class DownloadService;
class ReleaseGuard;
} // namespace ruz

namespace ruz::platform {
class HttpClient;
class TDosCommand;
} // namespace ruz::platform

namespace ruz::zip {
class TVRZip;
}

namespace ruz::patch {

// Beside the launcher: a CA for shards that serve https with a certificate of their own.
inline const QString ExtraCaFile = QStringLiteral("RUZivoduvCA.pem");

class PatchCycle;
class PatcherRun;

// The chain's pace: Timer1 waits 500 ms, the others 1000 ms, and a fatal error of the patch tool
// is followed by a pause of two seconds before the clean-up.
struct ChainIntervals {
    std::chrono::milliseconds timer1{500};
    std::chrono::milliseconds others{1000};
    std::chrono::milliseconds fatalPause{2000};
};

class UpdateChain : public Chain {
public:
    // The state, the roles and timerParent must outlive the chain; the timers are children of
    // timerParent and carry the names Timer1, Timer3, Timer5 and Timer6.
    UpdateChain(SharedState& state, StatusLog& status, ReadyChoice& choice,
                VersionCheck::AskInstallPath askInstallPath, QObject* timerParent);
    ~UpdateChain() override;

    // Testing seam: a faster pace for tests that walk whole chains. The window keeps the default.
    void setIntervals(const ChainIntervals& intervals);

    void armTimer(ChainTimer timer) override;
    QTimer* timer(ChainTimer timer) const;
    // No timer armed and no patch tool running: the chain has stopped where it is.
    bool idle() const;
    // Called after every stage and every event of the patch tool, once it has been handled.
    void setStepObserver(std::function<void()> observer) { stepObserver_ = std::move(observer); }
    // How long a signed shard that is being uploaded is waited for (tests shorten the pause).
    void setShardUpdateWait(const ShardUpdateWait& wait);

    // The stages, each after its timer has been stopped.
    void Timer1Timer();
    void Timer6Timer();
    void Timer5Timer();
    void Timer3Timer();

    platform::HttpClient& http() { return *http_; }
    zip::TVRZip& zip() { return *zip_; }
    platform::TDosCommand& runner() { return *runner_; }
    DownloadService& downloads() { return *downloads_; }

private:
    void step(QTimer* timer, void (UpdateChain::*stage)());
    void trustExtraCa();

    SharedState& state_;
    StatusLog& status_;
    std::unique_ptr<platform::HttpClient> http_;
    std::unique_ptr<zip::TVRZip> zip_;
    std::unique_ptr<platform::TDosCommand> runner_;
    std::unique_ptr<DownloadService> downloads_;
    std::unique_ptr<ReleaseGuard> releaseGuard_;
    std::unique_ptr<VersionCheck> versionCheck_;
    std::unique_ptr<PatchCycle> patchCycle_;
    std::unique_ptr<PatcherRun> patcherRun_;
    QTimer* timer1_ = nullptr;
    QTimer* timer3_ = nullptr;
    QTimer* timer5_ = nullptr;
    QTimer* timer6_ = nullptr;
    std::function<void()> stepObserver_;
};

} // namespace ruz::patch
