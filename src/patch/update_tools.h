// The programs an update runs on the shard's files, set up as an update uses them: the console
// runner of the patch tool with the run that watches its output (no time limits; a
// detached run whose output and record lie in the launcher folder, so that the tool finishes its
// step even when the launcher ends before it).
#pragma once

#include "patch/patcher_run.h"
#include "patch/stage_context.h"
#include "platform/dos_command.h"

namespace ruz::patch {

struct UpdateTools {
    // The context must outlive the tools.
    explicit UpdateTools(const StageContext& context);

    platform::TDosCommand runner;
    PatchToolRun toolRun;
};

} // namespace ruz::patch
