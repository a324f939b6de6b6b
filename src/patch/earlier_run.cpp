#include "patch/earlier_run.h"

#include "core/launcher_cleanup.h"
#include "platform/paths.h"
#include "platform/process_record.h"
#include "platform/pump.h"
#include "platform/shell.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>

#include <utility>

namespace ruz::patch {

namespace {

const QString EarlierToolRunning =
    QStringLiteral("Ein Patchvorgang eines früheren Starts läuft noch...Bitte warten.");

// How often the wait looks at the tool; the window answers meanwhile.
constexpr std::chrono::milliseconds WaitStep{50};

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
                      const std::function<void()>& checkpoint,
                      const std::function<void(const QString&)>& logBook,
                      std::chrono::milliseconds quietLimit) {
    const std::optional<platform::ProcessIdentity> tool =
        platform::readProcessRecord(LauncherFolder(starterDir).patchToolRecord());
    if (tool && platform::isRunning(*tool)) {
        showStatus(EarlierToolRunning);
        const QString output = LauncherFolder(starterDir).patchToolOutput();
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
                if (logBook)
                    logBook(givenUpLog(tool->pid, quietLimit));
                break;
            }
            platform::pauseAnswering(WaitStep, checkpoint);
        }
    }
    removeLeftovers(starterDir);
}

void removeLeftovers(const QString& starterDir) {
    const LauncherFolder launcher(starterDir);
    cleanUpLauncherFolder(launcher);
    platform::deleteMatchingFiles(launcher.file(QStringLiteral("*.tmp-??????")));
    platform::removeFile(launcher.patchToolOutput());
    platform::removeFile(launcher.patchToolRecord());
}

} // namespace ruz::patch
