// The patcher run: starts the shard's patch tool DIDidorid.exe on the current patch step, shows its
// console output in the status memo, watches it for "Fataler Fehler" and hands back to the patch
// cycle (Timer5) when the tool has ended without one.
//
// Runs on the user-interface thread; the console runner delivers its events there, one at a time,
// while its reading thread waits. Talks to its front end only through the stage roles.
//
// Errors: a tool that cannot be started and the fatal phrase are reported on the window and stop
// the chain; only a log book that cannot be written throws.
#pragma once

#include "core/shared_state.h"
#include "core/stage_roles.h"
#include "platform/dos_command.h"

#include <QString>

#include <chrono>

namespace ruz::patch {

// The patch tool's command line: the tool, the patch file and the game folder, each in double
// quotes, separated by one blank; the game folder keeps its trailing separator.
QString patchToolCommandLine(const QString& starterDir, const QString& patchName,
                             const QString& uoPath);

class PatcherRun {
public:
    // The pause after a fatal error before the launcher folder is cleaned up: the tool has
    // stopped, but its process may still be writing and must let go of the files first.
    static constexpr std::chrono::milliseconds FatalPause{2000};

    // All of them must outlive the run. The update chain routes the runner's OnNewLine and
    // OnTerminated to DosCommand1NewLine and DosCommand1Terminated.
    PatcherRun(SharedState& state, StatusLog& status, Chain& chain, platform::TDosCommand& runner);

    // Testing seam: a shorter pause after a fatal error.
    void setFatalPause(std::chrono::milliseconds pause) { fatalPause_ = pause; }

    void Timer3Timer();
    // Both arguments beyond the sender are ignored: the memo always shows the whole collected
    // output, so a line is shown only once its end has arrived.
    void DosCommand1NewLine(platform::TDosCommand* sender, const QString& newLine,
                            platform::TDosCommand::OutputType outputType);
    void DosCommand1Terminated(platform::TDosCommand* sender);

private:
    void startFailed();

    SharedState& state_;
    StatusLog& status_;
    Chain& chain_;
    platform::TDosCommand& runner_;
    std::chrono::milliseconds fatalPause_ = FatalPause;
};

} // namespace ruz::patch
