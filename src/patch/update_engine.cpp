#include "patch/update_engine.h"

#include "core/download_base.h"
#include "core/launcher_cleanup.h"
#include "core/shard_records.h"
#include "core/stage_texts.h"
#include "patch/earlier_run.h"
#include "patch/engine_report.h"
#include "patch/patch_cycle.h"
#include "patch/repair_stage.h"
#include "patch/stage_context.h"
#include "patch/start_look.h"
#include "patch/update_downloads.h"
#include "patch/update_tools.h"
#include "platform/error.h"
#include "platform/pump.h"

#include <QTimer>

#include <exception>

namespace ruz::patch {

// The components an update works with, made once per engine: the download stack, the stages'
// context over it, and the programs run on the shard's files.
struct UpdateEngine::Parts {
    Parts(const LauncherFolder& launcher, const QString& downloadBase, UpdateReport& report,
          const Checkpoint& checkpoint)
        : downloads(launcher, downloadBase, report, checkpoint), context{launcher,
                                                                         downloads.fetch(), report,
                                                                         checkpoint},
          tools(context) {}

    UpdateDownloads downloads;
    StageContext context;
    UpdateTools tools;
    std::unique_ptr<PatchCycle> cycle;
};

UpdateEngine::UpdateEngine(Setup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)),
      report_(std::make_unique<Report>(*this, setup_.launcher)),
      parts_(std::make_unique<Parts>(setup_.launcher, setup_.downloadBase, *report_,
                                     [this] { checkpoint(); })) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (auto step = std::exchange(nextStep_, nullptr))
            runStep(step);
    });
    platform::TDosCommand& runner = parts_->tools.runner;
    runner.OnNewLine = [this](platform::TDosCommand*, const QString&,
                              platform::TDosCommand::OutputType) {
        runStep(&UpdateEngine::toolLine);
    };
    runner.OnTerminated = [this](platform::TDosCommand*) { runStep(&UpdateEngine::toolEnded); };
}

UpdateEngine::~UpdateEngine() {
    // The runner's events must not reach a half-destroyed engine.
    parts_->tools.runner.OnNewLine = nullptr;
    parts_->tools.runner.OnTerminated = nullptr;
}

platform::HttpClient& UpdateEngine::http() {
    return parts_->downloads.http();
}

void UpdateEngine::setRetryPauses(std::vector<std::chrono::milliseconds> pauses) {
    parts_->downloads.setRetryPauses(std::move(pauses));
}

void UpdateEngine::setShardUpdateWait(const ShardUpdateWait& wait) {
    parts_->downloads.setShardUpdateWait(wait);
}

void UpdateEngine::setPace(const UpdatePace& pace) {
    setup_.pace = pace;
}

void UpdateEngine::start() {
    if (started_)
        return;
    started_ = true;
    parts_->downloads.startRun(setup_.launcher, *report_);
    schedule(setup_.pace.first, &UpdateEngine::checkVersion);
}

void UpdateEngine::cancel(ToolOnCancel tool) {
    if (!started_ || outcome_ || cancelled_)
        return;
    cancelled_ = true;
    toolOnCancel_ = tool;
    timer_->stop();
    nextStep_ = nullptr;
    if (tool == ToolOnCancel::Stop)
        parts_->tools.runner.StopCommand();
    // A stage at work ends at its next checkpoint and finishes the update there.
    if (!inStep_)
        finish({UpdateOutcome::Kind::Cancelled, {}, {}, false, {}, false});
}

void UpdateEngine::checkpoint() {
    platform::processMessages();
    if (cancelled_)
        throw UpdateCancelled{};
}

void UpdateEngine::schedule(std::chrono::milliseconds after, void (UpdateEngine::*step)()) {
    if (cancelled_ || outcome_)
        return;
    nextStep_ = step;
    timer_->start(after);
}

// Runs one step or runner event. A cancel ends it at its next checkpoint; whatever the stage does
// not word for the player ends the update, once the step has unwound, with an outcome that says
// so (the front end shows it as its top-level guard does: the window's error box).
void UpdateEngine::runStep(void (UpdateEngine::*step)()) {
    if (outcome_)
        return;
    const bool nested = std::exchange(inStep_, true);
    std::optional<QString> unexpected;
    try {
        (this->*step)();
    } catch (const UpdateCancelled&) {
    } catch (const std::exception& e) {
        unexpected = QString::fromUtf8(e.what());
    } catch (...) {
        unexpected = QStringLiteral("Unbekannter Fehler");
    }
    inStep_ = nested;
    if (unexpected)
        finish({UpdateOutcome::Kind::Failed, {}, {}, false, *unexpected, false, true});
    if (cancelled_ && !inStep_)
        finish({UpdateOutcome::Kind::Cancelled, {}, {}, false, {}, false});
}

void UpdateEngine::failed(const StageFailure& failure, bool settingsOffered) {
    finish({UpdateOutcome::Kind::Failed, {}, {}, false, failure.message, settingsOffered});
}

void UpdateEngine::finish(UpdateOutcome outcome) {
    if (outcome_)
        return;
    timer_->stop();
    nextStep_ = nullptr;
    // A cancel during the pause after a fatal error: what the stopped tool's run left goes now.
    if (outcome.kind == UpdateOutcome::Kind::Cancelled && toolFailure_ &&
        !parts_->tools.runner.isRunning())
        parts_->tools.toolRun.cleanUpAfterFatal();
    if (outcome.kind == UpdateOutcome::Kind::Cancelled && toolOnCancel_ == ToolOnCancel::Stop) {
        // The stopped tool's end is awaited (its runner removes its record then); nothing of this
        // run is needed any more.
        parts_->tools.runner.StopCommand();
        if (parts_->tools.runner.isRunning())
            return; // told from the tool's end
        outcome_ = outcome;
        cleanUpLauncherFolder(setup_.launcher);
    }
    outcome_ = outcome;
    emit finished(*outcome_);
}

void UpdateEngine::checkVersion() {
    settleEarlierRun(
        setup_.launcher.path(), [this](const QString& text) { report_->showStatus(text); },
        [this] { checkpoint(); }, [this](const QString& line) { report_->logBook(line); });
    // The version file may come from the mirrors beside the launcher or built in; the download
    // folder's list is asked for once an update is due.
    chooseMirrors(false);
    VersionCheck check(parts_->context, setup_.downloadBase, setup_.askInstallPath,
                       [this](const GameFolder& game) { return offerInstall(game); });
    const VersionCheckResult result = check.run();
    switch (result.kind) {
    case VersionCheckResult::Kind::NoInstallPath:
        finish(
            {UpdateOutcome::Kind::NeedsInstallPath, {}, {}, false, result.failure.message, false});
        return;
    case VersionCheckResult::Kind::Failed:
        failed(result.failure, true);
        return;
    case VersionCheckResult::Kind::Current:
        if (setup_.checkGameFiles) {
            chooseMirrors(true);
            game_ = result.game;
            server_ = result.server;
            schedule(setup_.pace.others, &UpdateEngine::firstPatchStep);
            return;
        }
        if (!lookedAtGameFolder(result))
            return;
        cleanUpLauncherFolder(setup_.launcher);
        report_->showStatus(stage_text::Ready);
        // The installation is current: no partial download is needed any more.
        removePartialDownloads(setup_.launcher);
        finish({UpdateOutcome::Kind::Ready, result.server.version, result.game, true, {}, false});
        return;
    case VersionCheckResult::Kind::Outdated:
        chooseMirrors(true);
        installing_ = result.install;
        game_ = result.game;
        server_ = result.server;
        schedule(setup_.pace.others, &UpdateEngine::firstPatchStep);
        return;
    }
}

// The look at the game folder whose record says it is current (start_look.h). True when the
// start goes on to the ready state; otherwise the update has ended or goes on with the full
// verification.
bool UpdateEngine::lookedAtGameFolder(const VersionCheckResult& result) {
    bool mirrorsChosen = false;
    StartLook look(
        parts_->context, result.game,
        [this](const QString& path) { return parts_->downloads.storedSize(path); },
        [this, &mirrorsChosen] {
            chooseMirrors(true);
            mirrorsChosen = true;
        });
    const StartLookResult looked = look.run(result.server);
    switch (looked.kind) {
    case StartLookResult::Kind::Intact:
    case StartLookResult::Kind::Mended:
    case StartLookResult::Kind::NotMended:
        return true;
    case StartLookResult::Kind::Failed:
        failed(looked.failure, true);
        return false;
    case StartLookResult::Kind::NotRecorded:
        break;
    }
    // No record of what was checked: one full verification, which writes it.
    if (!mirrorsChosen)
        chooseMirrors(true);
    game_ = result.game;
    server_ = result.server;
    verifyingCurrent_ = true;
    schedule(setup_.pace.others, &UpdateEngine::firstPatchStep);
    return false;
}

// Whether the store can install the game into the folder and the player wants it: the offer
// (install_stage.h), the disk space, the player's answer. The install is then under way.
VersionCheck::InstallAnswer UpdateEngine::offerInstall(const GameFolder& game) {
    using Answer = VersionCheck::InstallAnswer;
    if (!downloadBaseFault(setup_.downloadBase).isEmpty())
        return {Answer::Kind::NotOffered, {}};
    chooseMirrors(true);
    offeredSizes_.clear();
    InstallStage stage(parts_->context, game, [this](const QString& path) {
        const qint64 size = parts_->downloads.storedSize(path);
        if (size > 0)
            offeredSizes_.insert(path, size);
        return size;
    });
    const std::optional<InstallOffer> offer = stage.offer();
    if (!offer)
        return {Answer::Kind::NotOffered, {}};
    if (offer->missingBytes() > 0)
        return {Answer::Kind::TooLittleSpace, installSpaceFailure(*offer, game)};
    if (confirmInstall_ && !confirmInstall_(*offer))
        return {Answer::Kind::NotOffered, {}};
    recordInstallUnderWay(setup_.launcher, game);
    return {Answer::Kind::Install, {}};
}

// The mirrors of the files to come (update_downloads.h).
void UpdateEngine::chooseMirrors(bool askDownloadFolder) {
    parts_->downloads.chooseMirrors(parts_->context, askDownloadFolder);
}

void UpdateEngine::firstPatchStep() {
    parts_->cycle = std::make_unique<PatchCycle>(parts_->context, game_, server_);
    if (installing_) {
        parts_->cycle->setRepair([this](InstallationCheck& check, const QStringList& list) {
            InstallStage install(parts_->context, game_, [this](const QString& path) {
                const auto offered = offeredSizes_.constFind(path);
                return offered != offeredSizes_.cend() ? *offered
                                                       : parts_->downloads.storedSize(path);
            });
            return install.run(check, list);
        });
        followStep(parts_->cycle->firstStep());
        return;
    }
    parts_->cycle->setRepair([this](InstallationCheck& check, const QStringList& list) {
        RepairStage repair(parts_->context, game_, [this](const QString& path) {
            return parts_->downloads.storedSize(path);
        });
        return repair.run(check, list);
    });
    followStep(parts_->cycle->firstStep());
}

void UpdateEngine::runPatchTool() {
    toolFailure_.reset();
    if (const auto failure = parts_->tools.toolRun.start(record_, game_))
        failed(*failure, false);
}

// On a fatal error the tool is stopped at once; once it has ended, the pause lets its process let
// go of the files (a timer: the window answers meanwhile), then the launcher folder is cleaned up
// and the update ends, so that nothing of its run is left behind when the outcome is told.
void UpdateEngine::toolLine() {
    if (const auto failure = parts_->tools.toolRun.lineArrived()) {
        toolFailure_ = failure;
        if (!parts_->tools.runner.isRunning())
            schedule(setup_.pace.fatalPause, &UpdateEngine::fatalEnd);
    }
}

void UpdateEngine::fatalEnd() {
    parts_->tools.toolRun.cleanUpAfterFatal();
    failed(*toolFailure_, false);
}

// A tool that ended without a fatal error has applied its patch.
void UpdateEngine::toolEnded() {
    if (cancelled_) {
        finish({UpdateOutcome::Kind::Cancelled, {}, {}, false, {}, false});
        return;
    }
    if (toolFailure_) {
        schedule(setup_.pace.fatalPause, &UpdateEngine::fatalEnd);
        return;
    }
    if (parts_->tools.toolRun.fatal() || cancelled_)
        return;
    schedule(setup_.pace.others, &UpdateEngine::nextPatchStep);
}

void UpdateEngine::nextPatchStep() {
    followStep(parts_->cycle->nextStep(record_));
}

// Where a step of the patch cycle leads: the end, or the patch tool on the step's record.
void UpdateEngine::followStep(const CycleStep& step) {
    switch (step.kind) {
    case CycleStep::Kind::Failed:
        failed(step.failure, true);
        return;
    case CycleStep::Kind::Finished:
        if (installing_) {
            removeInstallRecord(setup_.launcher);
            report_->logBook(
                installedLog(game_.path(), CrcListRecord::parse(step.record).recordedVersion));
        }
        // A game folder that was current already keeps the 1024 client chosen.
        finish({UpdateOutcome::Kind::Ready,
                CrcListRecord::parse(step.record).recordedVersion,
                game_,
                verifyingCurrent_ && !patched_,
                {},
                false});
        return;
    case CycleStep::Kind::RunTool:
        patched_ = true;
        record_ = step.record;
        schedule(setup_.pace.others, &UpdateEngine::runPatchTool);
        return;
    }
}

} // namespace ruz::patch
