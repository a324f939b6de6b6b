#include "patch/update_chain.h"

#include "core/download_service.h"
#include "patch/patch_cycle.h"
#include "patch/patcher_run.h"
#include "platform/dos_command.h"
#include "platform/error.h"
#include "platform/http_client.h"
#include "zip/vrzip.h"

#include <QTimer>

namespace ruz::patch {

UpdateChain::UpdateChain(SharedState& state, StatusLog& status, ReadyChoice& choice,
                         VersionCheck::AskInstallPath askInstallPath, QObject* timerParent)
    : http_(std::make_unique<platform::HttpClient>()), zip_(std::make_unique<zip::TVRZip>()),
      runner_(std::make_unique<platform::TDosCommand>()) {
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
    setIntervals(ChainIntervals());

    downloads_ = std::make_unique<DownloadService>(
        *http_, state, [&status](int wert) { status.setProgress(wert); });
    versionCheck_ = std::make_unique<VersionCheck>(state, status, *downloads_, *this, choice,
                                                   std::move(askInstallPath));

    zip_->setOverwriteAction(zip::oaOverwriteAll);
    zip_->setApplyAtributes(true);
    patchCycle_ = std::make_unique<PatchCycle>(state, status, *downloads_, *this, choice, *zip_);

    runner_->setMaxTimeAfterBeginning(0);
    runner_->setMaxTimeAfterLastOutput(0);
    patcherRun_ = std::make_unique<PatcherRun>(state, status, *this, *runner_);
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

void UpdateChain::setIntervals(const ChainIntervals& intervals) {
    timer1_->setInterval(intervals.timer1);
    for (QTimer* t : {timer3_, timer5_, timer6_})
        t->setInterval(intervals.others);
    if (patcherRun_)
        patcherRun_->setFatalPause(intervals.fatalPause);
}

void UpdateChain::step(QTimer* timer, void (UpdateChain::*stage)()) {
    timer->stop();
    platform::guarded([this, stage] { (this->*stage)(); });
    if (stepObserver_)
        stepObserver_();
}

void UpdateChain::armTimer(ChainTimer t) {
    timer(t)->start();
}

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

bool UpdateChain::idle() const {
    return !timer1_->isActive() && !timer3_->isActive() && !timer5_->isActive() &&
           !timer6_->isActive() && !runner_->isRunning();
}

void UpdateChain::Timer1Timer() {
    timer1_->stop();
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
