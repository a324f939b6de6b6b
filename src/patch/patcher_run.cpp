#include "patch/patcher_run.h"

#include "core/file_names.h"
#include "core/ready_state.h"
#include "core/records.h"
#include "platform/pump.h"

#include <QThread>

#include <exception>

namespace ruz::patch {

namespace {

const QString FatalPhrase = QStringLiteral("Fataler Fehler");

// The player's messages and the log lines of the patcher run.
namespace text {

const QString Patching = QStringLiteral("*** UO-Installation wird gepatched...Bitte warten ***");
const QString StartFailed = QStringLiteral(
    "Es liegt ein Fehler beim Starten des DIDidorids vor...Abbruch. Bitte informiere den Staff "
    "darüber. Eine weitere Installation ist derzeit nicht möglich.");
const QString StartFailedLog = QStringLiteral("Fehler beim Start des DIDidorids (Timer3)");
const QString FatalLog =
    QStringLiteral("Der DIDidorid hat einen fatalen Fehler gemeldet (DosCommand1nNewline)\r\n");
const QString Fatal = QStringLiteral(
    "Schwerwiegender Fehler...Bitte kontrolliere deinen Virenscanner oder deine Software Firewall "
    "und prüfe, ob RUZivoduv.exe und DIDidorid.exe die Berechtigung zum schreiben haben. Wenn dies "
    "der Fall ist und es dennoch nicht funktioniert, kontaktiere den Staff.");

} // namespace text

QString quoted(const QString& item) {
    return u'"' + item + u'"';
}

// All complete lines of the run, each ended by CR LF.
QString collectedText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

} // namespace

QString patchToolCommandLine(const QString& starterDir, const QString& patchName,
                             const QString& uoPath) {
    return quoted(starterDir + QStringLiteral("DIDidorid.exe")) + u' ' +
           quoted(starterDir + patchName + QStringLiteral(".pat")) + u' ' + quoted(uoPath);
}

PatcherRun::PatcherRun(SharedState& state, StatusLog& status, Chain& chain,
                       platform::TDosCommand& runner)
    : state_(state), status_(status), chain_(chain), runner_(runner) {}

void PatcherRun::Timer3Timer() {
    const SharedState& s = state_;
    status_.setInstallPathLine(text::Patching);
    const QString patchName = extrahiere(s.PatchRecord, 4);
    // The patch cycle lets only plain names through; an empty one names the file ".pat".
    if (!patchName.isEmpty() && !isPlainFileName(patchName)) {
        startFailed();
        return;
    }
    try {
        runner_.setCommandLine(patchToolCommandLine(s.StarterDir, patchName, s.UOPath));
        runner_.StartCommand();
    } catch (const std::exception&) {
        startFailed();
    }
}

void PatcherRun::startFailed() {
    status_.setStatusYellow();
    status_.setStatusText(text::StartFailed);
    status_.logbuch(text::StartFailedLog);
}

void PatcherRun::DosCommand1NewLine(platform::TDosCommand*, const QString&,
                                    platform::TDosCommand::OutputType) {
    const QString output = collectedText(runner_.CollectedOutput());
    status_.showStatusOutput(output);
    platform::processMessages();
    if (!output.contains(FatalPhrase))
        return;

    SharedState& s = state_;
    status_.logbuch(text::FatalLog + output);
    status_.setStatusText(QString());
    status_.setStatusYellow();
    status_.setStatusText(text::Fatal);
    s.ProcessOk = false;
    runner_.StopCommand();
    QThread::msleep(static_cast<unsigned long>(fatalPause_.count()));
    cleanUpLauncherFolder(s.StarterDir);
}

void PatcherRun::DosCommand1Terminated(platform::TDosCommand*) {
    if (state_.ProcessOk)
        chain_.armTimer(ChainTimer::Timer5);
}

} // namespace ruz::patch
