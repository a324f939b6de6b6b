#include "patch/earlier_run.h"

#include "core/ready_state.h"
#include "platform/paths.h"
#include "platform/process_record.h"
#include "platform/pump.h"
#include "platform/shell.h"

#include <QThread>

namespace ruz::patch {

namespace {

const QString EarlierToolRunning =
    QStringLiteral("Ein Patchvorgang eines früheren Starts läuft noch...Bitte warten.");

// How often the wait looks at the tool and lets the window process its messages.
constexpr unsigned long WaitStepMs = 50;

} // namespace

void settleEarlierRun(const QString& starterDir,
                      const std::function<void(const QString&)>& showStatus) {
    const std::optional<platform::ProcessIdentity> tool =
        platform::readProcessRecord(starterDir + PatchToolRecordFile);
    if (tool && platform::isRunning(*tool)) {
        showStatus(EarlierToolRunning);
        while (platform::isRunning(*tool)) {
            platform::processMessages();
            QThread::msleep(WaitStepMs);
        }
    }
    removeLeftovers(starterDir);
}

void removeLeftovers(const QString& starterDir) {
    cleanUpLauncherFolder(starterDir);
    // Every spelling of the tool's name: any of them would be found and run.
    const QString tool = starterDir + QStringLiteral("DIDidorid.exe");
    while (platform::fileExists(tool) && platform::removeFile(tool)) {
    }
    platform::DeleteFiles(starterDir + QStringLiteral("*.tmp-??????"));
    platform::removeFile(starterDir + PatchToolOutputFile);
    platform::removeFile(starterDir + PatchToolRecordFile);
}

} // namespace ruz::patch
