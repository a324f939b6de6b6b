#include "patch/update_engine.h"

#include "build_settings.h"
#include "core/download_service.h"
#include "core/fetch.h"
#include "core/launcher_cleanup.h"
#include "core/logbook.h"
#include "core/mirror_downloads.h"
#include "core/mirror_list.h"
#include "core/proxy_settings.h"
#include "core/records.h"
#include "core/release_guard.h"
#include "core/stage_texts.h"
#include "patch/earlier_run.h"
#include "patch/mirror_choice.h"
#include "patch/patch_cycle.h"
#include "patch/patcher_run.h"
#include "patch/repair_stage.h"
#include "patch/stage_context.h"
#include "platform/dos_command.h"
#include "platform/error.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "platform/pump.h"
#include "zip/vrzip.h"

#include <QTimer>

#include <exception>

namespace ruz::patch {

// The stages' report, turned into the engine's events. The log book is written here.
class UpdateEngine::Report : public UpdateReport {
public:
    Report(UpdateEngine& engine, LauncherFolder launcher)
        : engine_(engine), launcher_(std::move(launcher)) {}

    void showStatus(const QString& text) override {
        status_ = text;
        emit engine_.statusShown(text, false);
    }
    void showAlarm(const QString& text) override {
        status_ = text;
        emit engine_.statusShown(text, true);
    }
    QString shownStatus() const override { return status_; }
    void showHeading(const QString& text) override { emit engine_.headingShown(text); }
    void showToolOutput(const QStringList& lines) override { emit engine_.toolOutput(lines); }
    void showProgress(const Progress& progress) override { emit engine_.progressed(progress); }
    void logBook(const QString& entry) override {
        appendLogEntry(launcher_.logBook(), entry);
        emit engine_.logged(entry);
    }

private:
    UpdateEngine& engine_;
    LauncherFolder launcher_;
    QString status_;
};

// The components an update works with, made once per engine.
struct UpdateEngine::Parts {
    platform::HttpClient http;
    zip::TVRZip zip;
    platform::TDosCommand runner;
    std::unique_ptr<DownloadService> downloads;
    std::unique_ptr<MirrorDownloads> mirrors;
    // The extra CA the update's client trusts, for the clients of further servers.
    QString caFile;
    std::unique_ptr<ReleaseGuard> releaseGuard;
    std::unique_ptr<Fetch> fetch;
    std::unique_ptr<StageContext> context;
    std::unique_ptr<PatchCycle> cycle;
    std::unique_ptr<PatchToolRun> toolRun;
};

UpdateEngine::UpdateEngine(Setup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)),
      report_(std::make_unique<Report>(*this, setup_.launcher)), parts_(std::make_unique<Parts>()) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (auto step = std::exchange(nextStep_, nullptr))
            runStep(step);
    });

    Parts& p = *parts_;
    const LauncherFolder& launcher = setup_.launcher;
    const Checkpoint atCheckpoint = [this] { checkpoint(); };
    p.downloads = std::make_unique<DownloadService>(p.http, setup_.downloadBase, launcher, *report_,
                                                    atCheckpoint);
    p.mirrors =
        std::make_unique<MirrorDownloads>(*p.downloads, setup_.downloadBase, launcher, *report_,
                                          atCheckpoint, [this] { return newClient(); });
    p.releaseGuard = std::make_unique<ReleaseGuard>(
        launcher, *p.mirrors, *report_, atCheckpoint,
        launcherPublicKey(launcher.path(), QString::fromUtf8(settings::ReleasePublicKey)));
    if (p.releaseGuard->active())
        p.mirrors->setSignedShard(
            [guard = p.releaseGuard.get()](const QString& name) { return guard->listed(name); });
    p.fetch = std::make_unique<Fetch>(*p.mirrors, p.releaseGuard.get(), launcher);
    p.context =
        std::make_unique<StageContext>(StageContext{launcher, *p.fetch, *report_, atCheckpoint});

    p.zip.setOverwriteAction(zip::oaOverwriteAll);
    p.zip.setApplyAtributes(true);

    p.runner.setMaxTimeAfterBeginning(0);
    p.runner.setMaxTimeAfterLastOutput(0);
    // The patch tool finishes its step even when the launcher ends before it.
    p.runner.setDetachedRun(launcher.patchToolOutput(), launcher.patchToolRecord());
    p.toolRun = std::make_unique<PatchToolRun>(*p.context, p.runner);
    p.runner.OnNewLine = [this](platform::TDosCommand*, const QString&,
                                platform::TDosCommand::OutputType) {
        runStep(&UpdateEngine::toolLine);
    };
    p.runner.OnTerminated = [this](platform::TDosCommand*) { runStep(&UpdateEngine::toolEnded); };
}

UpdateEngine::~UpdateEngine() {
    // The runner's events must not reach a half-destroyed engine.
    parts_->runner.OnNewLine = nullptr;
    parts_->runner.OnTerminated = nullptr;
}

platform::HttpClient& UpdateEngine::http() {
    return parts_->http;
}

void UpdateEngine::setRetryPauses(std::vector<std::chrono::milliseconds> pauses) {
    parts_->mirrors->setRetryPauses(std::move(pauses));
}

// A client for a mirror, set up as the update's own: the same proxy, CA and limits.
std::unique_ptr<platform::HttpClient> UpdateEngine::newClient() {
    auto client = std::make_unique<platform::HttpClient>();
    client->setProxy(parts_->http.proxy());
    client->setLimits(parts_->http.limits());
    if (!parts_->caFile.isEmpty())
        client->setCaBundle(parts_->caFile); // read once already by the update's own client
    return client;
}

void UpdateEngine::setShardUpdateWait(const ShardUpdateWait& wait) {
    parts_->releaseGuard->setShardUpdateWait(wait);
}

void UpdateEngine::setPace(const UpdatePace& pace) {
    setup_.pace = pace;
}

void UpdateEngine::start() {
    if (started_)
        return;
    started_ = true;
    // The settings file's proxy lines go into the HTTP client once per run.
    parts_->http.setProxy(proxySettingsOfLauncher(setup_.launcher));
    // A CA beside the launcher, else the built-in one, for shards that serve https with a
    // certificate of their own. One that cannot be read is logged; the https requests then fail
    // their certificate check as without it.
    const QString beside = setup_.launcher.extraCa();
    const QString ca =
        platform::fileExists(beside) ? beside : QString::fromUtf8(settings::ExtraCaFile);
    if (!ca.isEmpty()) {
        try {
            parts_->http.setCaBundle(ca);
            parts_->caFile = ca;
        } catch (const Error& e) {
            report_->logBook(e.message());
        }
    }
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
        parts_->runner.StopCommand();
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
// not word for the player ends the update and, once the step has unwound, reaches the error
// reporter (the top-level guard: the window's error box), never from inside the step.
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
    if (unexpected) {
        platform::reportError(*unexpected);
        finish({UpdateOutcome::Kind::Failed, {}, {}, false, *unexpected, false});
    }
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
        !parts_->runner.isRunning())
        parts_->toolRun->cleanUpAfterFatal();
    if (outcome.kind == UpdateOutcome::Kind::Cancelled && toolOnCancel_ == ToolOnCancel::Stop) {
        // The stopped tool's end is awaited (its runner removes its record then); nothing of this
        // run is needed any more.
        parts_->runner.StopCommand();
        if (parts_->runner.isRunning())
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
    parts_->releaseGuard->forget();
    // The version file may come from the mirrors beside the launcher or built in; the download
    // folder's list is asked for once an update is due.
    chooseMirrors(false);
    VersionCheck check(*parts_->context, setup_.downloadBase, setup_.askInstallPath);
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
        cleanUpLauncherFolder(setup_.launcher);
        report_->showStatus(stage_text::Ready);
        // The installation is current: no partial download is needed any more.
        removePartialDownloads(setup_.launcher);
        finish({UpdateOutcome::Kind::Ready, result.server.version, result.game, true, {}, false});
        return;
    case VersionCheckResult::Kind::Outdated:
        chooseMirrors(true);
        game_ = result.game;
        server_ = result.server;
        schedule(setup_.pace.others, &UpdateEngine::firstPatchStep);
        return;
    }
}

// The mirrors of the files to come. The download folder is asked for its list quietly: a shard
// without one answers "not found", and the log book gets no line for that. When the folder does
// not answer, the lists beside the launcher or built in stay in use.
void UpdateEngine::chooseMirrors(bool askDownloadFolder) {
    parts_->mirrors->setMirrors(
        patch::chooseMirrors(*parts_->context, setup_.downloadBase, [this, askDownloadFolder] {
            return askDownloadFolder && parts_->fetch->size(MirrorListFile).known();
        }));
}

void UpdateEngine::firstPatchStep() {
    parts_->cycle = std::make_unique<PatchCycle>(*parts_->context, game_, server_, parts_->zip);
    parts_->cycle->setRepair([this](InstallationCheck& check, const QStringList& list) {
        RepairStage repair(*parts_->context, game_,
                           [this](const QString& path) { return storedSize(path); });
        return repair.run(check, list);
    });
    followStep(parts_->cycle->firstStep());
}

// Asked quietly through the one fetch (and so of the mirrors too): a shard without a store
// answers "not found" to each, and the log book gets no line for that. A server that is down (no
// connection, a 5xx status) is no "not in the store": the repair ends on it.
qint64 UpdateEngine::storedSize(const QString& path) {
    const RemoteSize size = parts_->fetch->size(path);
    if (size.serverDown)
        throw Error(size.failure);
    return size.known() ? size.bytes : 0;
}

void UpdateEngine::runPatchTool() {
    toolFailure_.reset();
    if (const auto failure = parts_->toolRun->start(record_, game_))
        failed(*failure, false);
}

// On a fatal error the tool is stopped at once; once it has ended, the pause lets its process let
// go of the files (a timer: the window answers meanwhile), then the launcher folder is cleaned up
// and the update ends, so that nothing of its run is left behind when the outcome is told.
void UpdateEngine::toolLine() {
    if (const auto failure = parts_->toolRun->lineArrived()) {
        toolFailure_ = failure;
        if (!parts_->runner.isRunning())
            schedule(setup_.pace.fatalPause, &UpdateEngine::fatalEnd);
    }
}

void UpdateEngine::fatalEnd() {
    parts_->toolRun->cleanUpAfterFatal();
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
    if (parts_->toolRun->fatal() || cancelled_)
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
        finish({UpdateOutcome::Kind::Ready, extrahiere(step.record, 6), game_, false, {}, false});
        return;
    case CycleStep::Kind::RunTool:
        record_ = step.record;
        schedule(setup_.pace.others, &UpdateEngine::runPatchTool);
        return;
    }
}

} // namespace ruz::patch
