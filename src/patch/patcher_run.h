// The patch tool's run: starts the shard's patch tool DIDidorid.exe on the current patch step,
// reports its console output as it comes and watches it for "Fataler Fehler".
//
// Runs on the user-interface thread; the console runner delivers its events there, one at a time,
// while its reading thread waits. The update engine routes the runner's events here.
//
// Errors: a tool that cannot be started and the fatal phrase are reported and end the update;
// only a log book that cannot be written throws.
#pragma once

#include "core/folders.h"
#include "patch/stage_context.h"
#include "platform/dos_command.h"

#include <QString>

#include <chrono>
#include <optional>

namespace ruz::patch {

// The patch tool's command line: the tool, the patch file and the game folder, each in double
// quotes, separated by one blank; the game folder keeps its trailing separator.
QString patchToolCommandLine(const LauncherFolder& launcher, const QString& patchName,
                             const GameFolder& game);

class PatchToolRun {
public:
    // Both must outlive the run.
    PatchToolRun(const StageContext& context, platform::TDosCommand& runner)
        : context_(context), runner_(runner) {}

    // Starts the tool on the patch of the CRC list line `record`. Nothing when it runs; else the
    // failure, reported.
    std::optional<StageFailure> start(const QString& record, const GameFolder& game);

    // A line of the tool's output has arrived. The whole output so far is reported (a line is
    // shown once its end has arrived). Nothing while the run goes on; the failure, reported,
    // when the output holds the fatal phrase: the tool has then been told to stop. Once it has
    // ended and its process has let go of the files (the update engine waits a pause for that,
    // on a timer), cleanUpAfterFatal() removes what the run left.
    std::optional<StageFailure> lineArrived();
    // Whether this run's output has held the fatal phrase: its end applied no patch.
    bool fatal() const { return fatal_; }
    // Cleans up the launcher folder after a fatal error, once; nothing without one.
    void cleanUpAfterFatal();

private:
    const StageContext& context_;
    platform::TDosCommand& runner_;
    bool fatal_ = false;
    bool cleanedUp_ = false;
};

} // namespace ruz::patch
