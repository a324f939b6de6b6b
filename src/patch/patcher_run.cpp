#include "patch/patcher_run.h"

#include "core/ready_state.h"
#include "core/records.h"
#include "patch/patch_cycle.h"
#include "platform/pump.h"

#include <QThread>

#include <exception>

namespace ruz::patch {

namespace {

const QString FatalPhrase = QStringLiteral("Fataler Fehler");

// The tool has stopped, but its process may still be writing: give it time to let go of the
// files before they are removed.
constexpr unsigned long FatalPauseMs = 2000;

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

PatcherRun::PatcherRun(StageHost& host, platform::TDosCommand& runner)
    : host_(host), runner_(runner) {}

void PatcherRun::Timer3Timer() {
    const SharedState& s = host_.state();
    host_.setInstallPathLine(
        QStringLiteral("*** UO-Installation wird gepatched...Bitte warten ***"));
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
    host_.setStatusYellow();
    host_.setStatusText(QStringLiteral(
        "Es liegt ein Fehler beim Starten des DIDidorids vor...Abbruch. Bitte informiere den "
        "Staff darüber. Eine weitere Installation ist derzeit nicht möglich."));
    host_.logbuch(QStringLiteral("Fehler beim Start des DIDidorids (Timer3)"));
}

void PatcherRun::DosCommand1NewLine(platform::TDosCommand*, const QString&,
                                    platform::TDosCommand::OutputType) {
    const QString output = collectedText(runner_.CollectedOutput());
    host_.showStatusOutput(output);
    platform::processMessages();
    if (!output.contains(FatalPhrase))
        return;

    SharedState& s = host_.state();
    host_.logbuch(QStringLiteral("Der DIDidorid hat einen fatalen Fehler gemeldet "
                                 "(DosCommand1nNewline)\r\n") +
                  output);
    host_.setStatusText(QString());
    host_.setStatusYellow();
    host_.setStatusText(QStringLiteral(
        "Schwerwiegender Fehler...Bitte kontrolliere deinen Virenscanner oder deine Software "
        "Firewall und prüfe, ob RUZivoduv.exe und DIDidorid.exe die Berechtigung zum schreiben "
        "haben. Wenn dies der Fall ist und es dennoch nicht funktioniert, kontaktiere den "
        "Staff."));
    s.ProcessOk = false;
    runner_.StopCommand();
    QThread::msleep(FatalPauseMs);
    cleanUpLauncherFolder(s.StarterDir);
}

void PatcherRun::DosCommand1Terminated(platform::TDosCommand*) {
    if (host_.state().ProcessOk)
        host_.armTimer(ChainTimer::Timer5);
}

} // namespace ruz::patch
