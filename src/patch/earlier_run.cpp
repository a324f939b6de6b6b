#include "patch/earlier_run.h"

#include "core/launcher_cleanup.h"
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
                      const std::function<void(const QString&)>& showStatus,
                      const std::function<void()>& checkpoint) {
    const std::optional<platform::ProcessIdentity> tool =
        platform::readProcessRecord(LauncherFolder(starterDir).patchToolRecord());
    if (tool && platform::isRunning(*tool)) {
        showStatus(EarlierToolRunning);
        while (platform::isRunning(*tool)) {
            if (checkpoint)
                checkpoint();
            else
                platform::processMessages();
            QThread::msleep(WaitStepMs);
        }
    }
    removeLeftovers(starterDir);
}

void removeLeftovers(const QString& starterDir) {
    const LauncherFolder launcher(starterDir);
    cleanUpLauncherFolder(launcher);
    platform::DeleteFiles(launcher.file(QStringLiteral("*.tmp-??????")));
    platform::removeFile(launcher.patchToolOutput());
    platform::removeFile(launcher.patchToolRecord());
}

} // namespace ruz::patch
