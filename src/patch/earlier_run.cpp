#include "patch/earlier_run.h"

#include "core/ready_state.h"
#include "platform/paths.h"
#include "platform/process_record.h"
#include "platform/pump.h"
#include "platform/shell.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <utility>

namespace ruz::patch {

namespace {

const QString EarlierToolRunning =
    QStringLiteral("Ein Patchvorgang eines früheren Starts läuft noch...Bitte warten.");

// How often the wait looks at the tool and lets the window process its messages.
constexpr unsigned long WaitStepMs = 50;

QString givenUpLog(qint64 pid, std::chrono::milliseconds quiet) {
    return QStringLiteral(
               "Der DIDidorid eines früheren Starts (Prozess %1) läuft seit %2 Minuten "
               "ohne neue Ausgabe weiter; es wird nicht länger auf ihn gewartet (Timer1)")
        .arg(pid)
        .arg(std::chrono::duration_cast<std::chrono::minutes>(quiet).count());
}

// What shows that the tool is still at work: its output file's size and time of change.
std::pair<qint64, qint64> outputState(const QString& path) {
    const QFileInfo info(path);
    return {info.exists() ? info.size() : -1,
            info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1};
}

} // namespace

void settleEarlierRun(const QString& starterDir,
                      const std::function<void(const QString&)>& showStatus,
                      const std::function<void(const QString&)>& logbuch,
                      std::chrono::milliseconds quietLimit) {
    const std::optional<platform::ProcessIdentity> tool =
        platform::readProcessRecord(starterDir + PatchToolRecordFile);
    if (tool && platform::isRunning(*tool)) {
        showStatus(EarlierToolRunning);
        const QString output = starterDir + PatchToolOutputFile;
        auto seen = outputState(output);
        QElapsedTimer quiet;
        quiet.start();
        while (platform::isRunning(*tool)) {
            if (const auto now = outputState(output); now != seen) {
                seen = now;
                quiet.restart();
            } else if (quiet.elapsed() >= quietLimit.count()) {
                // A tool that hangs must not keep the launcher from ever starting again; the
                // process itself is not ours to end.
                if (logbuch)
                    logbuch(givenUpLog(tool->pid, quietLimit));
                break;
            }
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
