/*
 * Builds the update chain and routes every timer and patch-tool event through one guarded path.
 * The constructor makes the HTTP client, archive component and console runner, then the download
 * service, release guard, version check, patch cycle and patcher run over them. Each of the four
 * single-shot timers calls one stage through step, which runs it under platform::guarded and then
 * tells the step observer; the runner's line and end events take the same route. armTimer starts a
 * timer by its ChainTimer value, and idle reports whether anything is still pending.
 */
#include "patch/update_chain.h"

#include "core/download_service.h"
#include "core/release_guard.h"
#include "patch/earlier_run.h"
#include "patch/patch_cycle.h"
#include "patch/patcher_run.h"
#include "platform/dos_command.h"
#include "platform/error.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "zip/vrzip.h"

#include "build_settings.h"

#include <QTimer>

namespace ruz::patch {

UpdateChain::UpdateChain(SharedState& state, StatusLog& status, ReadyChoice& choice,
                         VersionCheck::AskInstallPath askInstallPath, QObject* timerParent)
    : state_(state), status_(status), http_(std::make_unique<platform::HttpClient>()),
      zip_(std::make_unique<zip::TVRZip>()), runner_(std::make_unique<platform::TDosCommand>()) {
    // Each timer is a child of timerParent, so Qt deletes it and the chain does not. The timer is
    // also the connection's context object, so the slot goes when the timer does.
    auto makeTimer = [&](QTimer*& t, const char* name, void (UpdateChain::*stage)()) {
        t = new QTimer(timerParent);
        t->setObjectName(QLatin1String(name));
        t->setSingleShot(true);
        QObject::connect(t, &QTimer::timeout, t, [this, t, stage] { step(t, stage); });
    };
    makeTimer(timer1_, "Timer1", &UpdateChain::Timer1Timer);
    makeTimer(timer6_, "Timer6", &UpdateChain::Timer6Timer);
    makeTimer(timer5_, "Timer5", &UpdateChain::Timer5Timer);
    makeTimer(timer3_, "Timer3", &UpdateChain::Timer3Timer);
    // patcherRun_ is still null here, so this call only sets the timer intervals and skips the
    // fatal pause.
    setIntervals(ChainIntervals());

    downloads_ = std::make_unique<DownloadService>(
        *http_, state, [&status](int wert) { status.setProgress(wert); });
    downloads_->setStatusHooks([&status] { return status.statusText(); },
                               [&status](const QString& text) { status.setStatusText(text); });
    downloads_->setLogHook([&status](const QString& line) { status.logbuch(line); });
    downloads_->setByteHook(
        [&status](qint64 done, qint64 total) { status.setByteProgress(done, total); });
    // The CA is set before the release guard and version check exist, so it is in place before any
    // of them sends a request.
    trustExtraCa();
    releaseGuard_ = std::make_unique<ReleaseGuard>(
        state, *downloads_,
        launcherPublicKey(state.StarterDir, QString::fromUtf8(settings::ReleasePublicKey)));
    releaseGuard_->setLog([&status](const QString& line) { status.logbuch(line); });
    // The hook holds a raw pointer to the download service. It stays valid because downloads_ is
    // declared before releaseGuard_ and is therefore destroyed after it.
    releaseGuard_->setStreamedDigest(
        [downloads = downloads_.get()](const QString& name, const QString& localPath) {
            return downloads->finishedDigest(name, localPath);
        });
    versionCheck_ = std::make_unique<VersionCheck>(state, status, *downloads_, *this, choice,
                                                   std::move(askInstallPath), releaseGuard_.get());

    zip_->setOverwriteAction(zip::oaOverwriteAll);
    zip_->setApplyAtributes(true);
    patchCycle_ = std::make_unique<PatchCycle>(state, status, *downloads_, *this, choice, *zip_,
                                               releaseGuard_.get());

    runner_->setMaxTimeAfterBeginning(0);
    runner_->setMaxTimeAfterLastOutput(0);
    // The patch tool finishes its step even when the launcher ends before it.
    runner_->setDetachedRun(state.StarterDir + PatchToolOutputFile,
                            state.StarterDir + PatchToolRecordFile);
    patcherRun_ = std::make_unique<PatcherRun>(state, status, *this, *runner_);
    // A runner event is handled like a stage: an exception stays inside guarded, and the observer
    // is told after the event has been handled.
    runner_->OnNewLine = [this](platform::TDosCommand* sender, const QString& newLine,
                                platform::TDosCommand::OutputType outputType) {
        platform::guarded([&] { patcherRun_->DosCommand1NewLine(sender, newLine, outputType); });
        if (stepObserver_)
            stepObserver_();
    };
    runner_->OnTerminated = [this](platform::TDosCommand* sender) {
        platform::guarded([&] { patcherRun_->DosCommand1Terminated(sender); });
        if (stepObserver_)
            stepObserver_();
    };
}

UpdateChain::~UpdateChain() = default;

// The file beside the launcher, else the built-in one. One that cannot be read is logged; the
// https requests then fail their certificate check as without it.
void UpdateChain::trustExtraCa() {
    // A CA file beside the launcher wins over the built-in setting. An empty result means no CA is
    // configured, and the client is left untouched.
    const QString beside = state_.StarterDir + ExtraCaFile;
    const QString ca =
        platform::fileExists(beside) ? beside : QString::fromUtf8(settings::ExtraCaFile);
    if (ca.isEmpty())
        return;
    try {
        http_->setCaBundle(ca);
    } catch (const Error& e) {
        status_.logbuch(e.message());
    }
}

void UpdateChain::setShardUpdateWait(const ShardUpdateWait& wait) {
    releaseGuard_->setShardUpdateWait(wait);
}

void UpdateChain::setIntervals(const ChainIntervals& intervals) {
    timer1_->setInterval(intervals.timer1);
    for (QTimer* t : {timer3_, timer5_, timer6_})
        t->setInterval(intervals.others);
    if (patcherRun_)
        patcherRun_->setFatalPause(intervals.fatalPause);
}

void UpdateChain::step(QTimer* timer, void (UpdateChain::*stage)()) {
    timer->stop();
    // The observer is still called after a stage that threw, because guarded handles the
    // exception.
    platform::guarded([this, stage] { (this->*stage)(); });
    if (stepObserver_)
        stepObserver_();
}

void UpdateChain::armTimer(ChainTimer t) {
    timer(t)->start();
}

// ChainTimer::Timer6, and any value outside the enum, ends at timer6_.
QTimer* UpdateChain::timer(ChainTimer t) const {
    switch (t) {
    case ChainTimer::Timer1:
        return timer1_;
    case ChainTimer::Timer3:
        return timer3_;
    case ChainTimer::Timer5:
        return timer5_;
    case ChainTimer::Timer6:
        break;
    }
    return timer6_;
}

// True only when all four timers are inactive and the patch tool is not running.
bool UpdateChain::idle() const {
    return !timer1_->isActive() && !timer3_->isActive() && !timer5_->isActive() &&
           !timer6_->isActive() && !runner_->isRunning();
}

void UpdateChain::Timer1Timer() {
    timer1_->stop();
    settleEarlierRun(
        state_.StarterDir, [this](const QString& text) { status_.setStatusText(text); },
        [this](const QString& line) { status_.logbuch(line); });
    // The release guard forgets what it knew before each version check, so every check starts from
    // a fresh state.
    releaseGuard_->forget();
    versionCheck_->Timer1Timer();
}

void UpdateChain::Timer6Timer() {
    timer6_->stop();
    patchCycle_->Timer6Timer();
}

void UpdateChain::Timer5Timer() {
    timer5_->stop();
    patchCycle_->Timer5Timer();
}

void UpdateChain::Timer3Timer() {
    timer3_->stop();
    patcherRun_->Timer3Timer();
}

} // namespace ruz::patch
