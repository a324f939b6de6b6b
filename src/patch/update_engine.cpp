#include "patch/update_engine.h"

#include "build_settings.h"
#include "core/download_service.h"
#include "core/fetch.h"
#include "core/launcher_cleanup.h"
#include "core/logbook.h"
#include "core/mirror_downloads.h"
#include "core/mirror_list.h"
#include "core/proxy_settings.h"
#include "core/release_guard.h"
#include "core/shard_records.h"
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
    p.downloads = std::make_unique<DownloadService>(
        p.http, setup_.downloadBase, launcher,
        [this](const Progress& progress) { report_->showProgress(progress); });
    DownloadHooks hooks{
        .pump = [this] { checkpoint(); },
        .status = [this] { return report_->shownStatus(); },
        .setStatus = [this](const QString& text) { report_->showStatus(text); },
        .log = [this](const QString& line) { report_->logBook(line); },
        .progress = [this](const Progress& progress) { report_->showProgress(progress); },
        .bytes =
            [this](qint64 done, qint64 total) {
                report_->showProgress({Progress::BarUnchanged, done, total});
            },
        .proxyPassword = [this] { return parts_->http.proxy().password; },
    };
    p.mirrors = std::make_unique<MirrorDownloads>(*p.downloads, setup_.downloadBase, launcher,
                                                  std::move(hooks), [this] { return newClient(); });
    p.releaseGuard = std::make_unique<ReleaseGuard>(
        launcher, *p.mirrors,
        launcherPublicKey(launcher.path(), QString::fromUtf8(settings::ReleasePublicKey)));
    p.releaseGuard->setStreamedDigest(
        [mirrors = p.mirrors.get()](const QString& name, const QString& localPath) {
            return mirrors->finishedDigest(name, localPath);
        });
    p.releaseGuard->setLog([this](const QString& line) { report_->logBook(line); });
    if (p.releaseGuard->active())
        p.mirrors->setSignedShard(
            [guard = p.releaseGuard.get()](const QString& name) { return guard->listed(name); });
    p.fetch = std::make_unique<Fetch>(*p.mirrors, p.releaseGuard.get(), launcher);
    p.context = std::make_unique<StageContext>(
        StageContext{launcher, *p.fetch, *report_, [this] { checkpoint(); }});

    p.zip.setOverwriteAction(zip::oaOverwriteAll);
    p.zip.setApplyAtributes(true);

    p.runner.setMaxTimeAfterBeginning(0);
    p.runner.setMaxTimeAfterLastOutput(0);
    // The patch tool finishes its step even when the launcher ends before it.
    p.runner.setDetachedRun(launcher.patchToolOutput(), launcher.patchToolRecord());
    p.toolRun = std::make_unique<PatchToolRun>(*p.context, p.runner);
    p.toolRun->setFatalPause(setup_.pace.fatalPause);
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
    parts_->toolRun->setFatalPause(pace.fatalPause);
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
// not word for the player reaches the error reporter (the window's error box) and ends the update.
void UpdateEngine::runStep(void (UpdateEngine::*step)()) {
    if (outcome_)
        return;
    const bool nested = std::exchange(inStep_, true);
    try {
        (this->*step)();
    } catch (const UpdateCancelled&) {
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        platform::reportError(message);
        finish({UpdateOutcome::Kind::Failed, {}, {}, false, message, false});
    } catch (...) {
        const QString message = QStringLiteral("Unbekannter Fehler");
        platform::reportError(message);
        finish({UpdateOutcome::Kind::Failed, {}, {}, false, message, false});
    }
    inStep_ = nested;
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

// The mirrors of the files to come. The download folder is asked for its list directly, not
// through the download service: a shard without one answers "not found", and the log book gets
// no line for that.
void UpdateEngine::chooseMirrors(bool askDownloadFolder) {
    parts_->mirrors->setMirrors(
        patch::chooseMirrors(*parts_->context, setup_.downloadBase, [this, askDownloadFolder] {
            try {
                return askDownloadFolder && storedSize(MirrorListFile) > 0;
            } catch (const platform::HttpError&) {
                return false; // the lists beside the launcher or built in stay in use
            }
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

// Asked of the shard's server directly, not through the download service: a shard without a
// store answers "not found" to each, and the log book gets no line for that.
qint64 UpdateEngine::storedSize(const QString& path) {
    try {
        const platform::HttpResponse head = parts_->http.head(setup_.downloadBase + path);
        return head.status >= 200 && head.status < 300 ? head.contentLength : 0;
    } catch (const platform::HttpStatusError&) {
        return 0;
    }
}

void UpdateEngine::runPatchTool() {
    toolFailure_.reset();
    if (const auto failure = parts_->toolRun->start(record_, game_))
        failed(*failure, false);
}

// The update ends on a fatal error only once the stopped tool has ended, so that nothing of its
// run is left behind when the outcome is told.
void UpdateEngine::toolLine() {
    if (const auto failure = parts_->toolRun->lineArrived()) {
        toolFailure_ = failure;
        if (!parts_->runner.isRunning())
            failed(*failure, false);
    }
}

// A tool that ended without a fatal error has applied its patch.
void UpdateEngine::toolEnded() {
    if (cancelled_) {
        finish({UpdateOutcome::Kind::Cancelled, {}, {}, false, {}, false});
        return;
    }
    if (toolFailure_) {
        failed(*toolFailure_, false);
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
        finish({UpdateOutcome::Kind::Ready,
                CrcListRecord::parse(step.record).recordedVersion,
                game_,
                false,
                {},
                false});
        return;
    case CycleStep::Kind::RunTool:
        record_ = step.record;
        schedule(setup_.pace.others, &UpdateEngine::runPatchTool);
        return;
    }
}

} // namespace ruz::patch
