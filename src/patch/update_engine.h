// The update engine: one update of the game folder from start to end, as the launcher runs it on
// its start and `ruz-tool update` runs it on a terminal.
//
// An update, in order:
//   1. settle an earlier run (wait for its patch tool, remove its leftovers) and check the
//      version: the game folder (UOPfad.dat, or the player's answer), the shard's version file
//      against the game folder's version record;                          (after 500 ms)
//   2. the patch cycle's first step: the CRC list and the version CRC files, the installed
//      version (a game folder that matches none is mended from the shard's file store, see
//      repair_stage.h), its patch fetched and unpacked;                    (after 1000 ms)
//   3. the patch tool run on that patch, its output reported line by line; (after 1000 ms)
//   4. the patch cycle's next step: the version the patch produced, finished or patched again
//      (back to 3);                                                        (after 1000 ms)
//   5. the end: one outcome.
//
// Every request of the update comes through the one fetch (core/fetch.h) and so through the
// mirrors and the release guard. The engine reads the proxy from the settings file, writes the
// log book and tells its front ends through its events; the front ends only render them. Runs on
// the user-interface thread; the event loop runs only at the engine's checkpoint, which every
// stage and the download layer call (core/update_report.h), so the window answers throughout and
// a cancel ends the stage at work there. Pauses are timers; nothing sleeps.
//
// Beside this file: the report turned into the events (engine_report.h), the download stack's
// wiring (update_downloads.h), the HTTP client's set-up (update_client.h), the mirror choice
// (mirror_choice.h) and the programs run on the shard's files (update_tools.h).
#pragma once

#include "core/folders.h"
#include "core/shard_update_wait.h"
#include "core/update_report.h"
#include "patch/install_stage.h"
#include "patch/version_check.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace ruz {
class DownloadService;
} // namespace ruz

namespace ruz::platform {
class HttpClient;
} // namespace ruz::platform

namespace ruz::patch {

struct CycleStep;

// How an update ended.
struct UpdateOutcome {
    enum class Kind {
        Ready,            // the game folder holds a playable version
        Failed,           // a stage failed; the player's message was shown
        NeedsInstallPath, // the player gave no game folder
        Cancelled,        // cancel() ended it
    };
    Kind kind = Kind::Cancelled;
    QString version; // Ready: the version recorded in the game folder
    GameFolder game; // Ready: the game folder updated
    // Ready: the "1024 Client" choice the ready state starts with: on when the game folder was
    // current already, off after a patch.
    bool client1024 = false;
    QString message; // Failed, NeedsInstallPath: the player's message
    // Failed: whether the player may open the settings (a connection or list failure, where a
    // proxy setting may help); not after a failure of the patch tool or an unexpected error.
    bool settingsOffered = false;
    // Failed: an error that no stage words for the player; the message is the error's own text,
    // which the front end shows as its top-level guard shows any error (the window's error box).
    bool unexpected = false;
};

// The pace of an update: the version check waits 500 ms, each later step 1000 ms, and a fatal
// error of the patch tool is followed by a pause of two seconds before the clean-up.
struct UpdatePace {
    std::chrono::milliseconds first{500};
    std::chrono::milliseconds others{1000};
    std::chrono::milliseconds fatalPause{2000};
};

// Thrown by the engine's checkpoint once the update is cancelled: the stage at work unwinds to
// the engine. Deliberately no std::exception, so that no stage's catch of its own failures takes
// it for one.
struct UpdateCancelled {};

// What cancel() does with a patch tool at work.
enum class ToolOnCancel {
    LetFinish, // it finishes its step; the next start waits for it (the window closing)
    Stop,      // it is ended, and the launcher folder cleaned up (an interrupted `ruz-tool update`)
};

class UpdateEngine : public QObject {
    Q_OBJECT
public:
    struct Setup {
        LauncherFolder launcher;
        QString downloadBase; // the shard's download folder URL, with its '/'
        // Asks the player for the game folder (the install path dialog); nobody is asked without.
        VersionCheck::AskInstallPath askInstallPath;
        UpdatePace pace;
        // The player asked for a check of the game files: a version record that says the game
        // folder is current is not trusted; the files are verified, and what differs is mended
        // from the shard's file store.
        bool checkGameFiles = false;
    };

    explicit UpdateEngine(Setup setup, QObject* parent = nullptr);
    ~UpdateEngine() override;

    // Asks the player whether the game is to be installed from the shard's file store into an
    // empty or missing folder (install_stage.h): the window's question. Without one the install
    // goes ahead. Set before start().
    using ConfirmInstall = std::function<bool(const InstallOffer& offer)>;
    void setInstallQuestion(ConfirmInstall confirm) { confirmInstall_ = std::move(confirm); }

    // Starts the update: the version check follows after the first pause. Once only.
    void start();
    // Ends the update where it is: nothing more is fetched, written or started; the stage at work
    // ends at its next checkpoint. The outcome is Cancelled (unless the update ended before).
    void cancel(ToolOnCancel tool = ToolOnCancel::LetFinish);

    bool running() const { return started_ && !outcome_; }
    const std::optional<UpdateOutcome>& outcome() const { return outcome_; }

    // Testing seams: the pauses between broken attempts of a request, and a faster pace.
    void setRetryPauses(std::vector<std::chrono::milliseconds> pauses);
    void setPace(const UpdatePace& pace);
    // How long a signed shard that is being uploaded is waited for (tests shorten the pause).
    void setShardUpdateWait(const ShardUpdateWait& wait);
    const UpdatePace& pace() const { return setup_.pace; }
    platform::HttpClient& http();

signals:
    // The status area's new text; `alarm`: a failure's message (the area keeps its alarm colour
    // for the rest of the run).
    void statusShown(const QString& text, bool alarm);
    // The line above the status area.
    void headingShown(const QString& text);
    // The patch tool's complete output lines of this run so far.
    void toolOutput(const QStringList& lines);
    void progressed(const ruz::Progress& progress);
    // A line the engine has just appended to the log book.
    void logged(const QString& entry);
    // The update has ended; outcome() holds the same.
    void finished(const ruz::patch::UpdateOutcome& outcome);

private:
    class Report;
    struct Parts;

    void schedule(std::chrono::milliseconds after, void (UpdateEngine::*step)());
    void runStep(void (UpdateEngine::*step)());
    void checkVersion();
    bool lookedAtGameFolder(const VersionCheckResult& result);
    VersionCheck::InstallAnswer offerInstall(const GameFolder& game);
    void chooseMirrors(bool askDownloadFolder);
    void firstPatchStep();
    void runPatchTool();
    void nextPatchStep();
    void followStep(const CycleStep& step);
    void toolLine();
    void toolEnded();
    void fatalEnd();
    void finish(UpdateOutcome outcome);
    void failed(const StageFailure& failure, bool settingsOffered);
    void checkpoint();

    Setup setup_;
    std::unique_ptr<Report> report_;
    std::unique_ptr<Parts> parts_;
    QTimer* timer_ = nullptr;
    void (UpdateEngine::*nextStep_)() = nullptr;
    bool started_ = false;
    bool cancelled_ = false;
    bool inStep_ = false;
    ToolOnCancel toolOnCancel_ = ToolOnCancel::LetFinish;
    std::optional<UpdateOutcome> outcome_;
    // The patch tool's fatal error, told once the tool has ended.
    std::optional<StageFailure> toolFailure_;
    // What the steps hand on to each other.
    GameFolder game_;
    ServerVersion server_;
    QString record_; // the CRC list line of the version being patched
    // The full verification of a game folder whose record said it was current, and whether its
    // run patched it.
    bool verifyingCurrent_ = false;
    bool patched_ = false;
    // The game is being installed into an empty folder from the shard's file store.
    bool installing_ = false;
    // The stored files' sizes the install's offer was told, by path in the download folder: the
    // install that follows in this run takes them instead of asking again. A stored file's name
    // gives its content (its CRC-32 and size), so what the store held for it moments ago stands;
    // each file's download asks for its size once more anyway.
    QHash<QString, qint64> offeredSizes_;
    ConfirmInstall confirmInstall_;
};

} // namespace ruz::patch
