/*
 * Builds the patch tool's console runner for an update: no time limits, and a detached run in the
 * launcher folder.
 */
#include "patch/update_tools.h"

namespace ruz::patch {

UpdateTools::UpdateTools(const StageContext& context) : toolRun(context, runner) {
    runner.setMaxTimeAfterBeginning(0);
    runner.setMaxTimeAfterLastOutput(0);
    runner.setDetachedRun(context.launcher.patchToolOutput(), context.launcher.patchToolRecord(),
                          context.checkpoint);
}

} // namespace ruz::patch
