// What every stage of an update works with: the launcher folder, the one fetch, the report of
// what it does, and the checkpoint that lets the window answer and ends the stage once the update
// is cancelled. The update engine makes one and hands it to each stage; it must outlive them.
#pragma once

#include "core/fetch.h"
#include "core/folders.h"
#include "core/update_report.h"

#include <functional>

namespace ruz::patch {

struct StageContext {
    LauncherFolder launcher;
    Fetch& fetch;
    UpdateReport& report;
    // Lets the event loop run; throws UpdateCancelled (update_engine.h) once the update has been
    // cancelled, so the stage unwinds to the engine.
    std::function<void()> checkpoint;
};

// A stage's failure reported as every stage reports it: the alarm text, the log line and, where
// due, the clean-up of the launcher folder.
void reportFailure(const StageContext& context, const StageFailure& failure);

} // namespace ruz::patch
