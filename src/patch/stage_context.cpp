/*
 * Shows the failure's alarm, writes its log line, then cleans the launcher folder only when the
 * failure asks for it.
 */
#include "patch/stage_context.h"

#include "core/launcher_cleanup.h"

namespace ruz::patch {

void reportFailure(const StageContext& context, const StageFailure& failure) {
    context.report.showAlarm(failure.message);
    context.report.logBook(failure.logLine);
    if (failure.cleanUp)
        cleanUpLauncherFolder(context.launcher);
}

} // namespace ruz::patch
