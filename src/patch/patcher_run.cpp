/*
 * Starts the patch tool with three double-quoted arguments, the tool, the step's patch file and
 * the game folder, and then watches its output as lines arrive. Each arrival shows all lines
 * collected so far, checks for cancellation and searches their joined text for the fatal phrase.
 * The first hit writes the output to the log book, shows the alarm, stops the tool, pauses and
 * cleans up the launcher folder. The flag fatal_ is reset by start and keeps later arrivals from
 * reporting the same fault again.
 */
#include "patch/patcher_run.h"

#include "core/file_names.h"
#include "core/launcher_cleanup.h"
#include "core/shard_records.h"

#include <QThread>

#include <exception>

namespace ruz::patch {

namespace {

// Matched anywhere in the joined output, so the phrase counts in whichever line it stands.
const QString FatalPhrase = QStringLiteral("Fataler Fehler");

// The player's messages and the log lines of the patch tool's run.
namespace text {

const QString Patching = QStringLiteral("*** UO-Installation wird gepatched...Bitte warten ***");
const QString StartFailed = QStringLiteral(
    "Es liegt ein Fehler beim Starten des DIDidorids vor...Abbruch. Bitte informiere den Staff "
    "darüber. Eine weitere Installation ist derzeit nicht möglich.");
const QString StartFailedLog = QStringLiteral("Fehler beim Start des DIDidorids (Timer3)");
const QString FatalLog =
    QStringLiteral("Der DIDidorid hat einen fatalen Fehler gemeldet (DosCommand1nNewline)\r\n");
const QString Fatal =
    QStringLiteral("Schwerwiegender Fehler...Bitte kontrolliere deinen Virenscanner oder deine "
                   "Software Firewall und prüfe, ob %1 und %2 die Berechtigung zum schreiben "
                   "haben. Wenn dies der Fall ist und es dennoch nicht funktioniert, kontaktiere "
                   "den Staff.")
        .arg(LauncherFolder::ProgramFile, LauncherFolder::PatchToolFile);

} // namespace text

QString quoted(const QString& item) {
    // Quoting keeps a path with spaces as one item of the command line.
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

QString patchToolCommandLine(const LauncherFolder& launcher, const QString& patchName,
                             const GameFolder& game) {
    // Gives `"<tool>" "<patch file>" "<game folder>"`, with a single space between the items.
    return quoted(launcher.patchTool()) + u' ' + quoted(launcher.patchFile(patchName)) + u' ' +
           quoted(game.path());
}

std::optional<StageFailure> PatchToolRun::start(const QString& record, const GameFolder& game) {
    // Reset here so that a fatal fault of an earlier step does not silence this run.
    fatal_ = false;
    context_.report.showHeading(text::Patching);
    const QString patchName = CrcListRecord::parse(record).patch;
    const StageFailure startFailed{text::StartFailed, text::StartFailedLog, false};
    // The patch cycle lets only plain names through; an empty one names the file ".pat".
    if (!patchName.isEmpty() && !isPlainFileName(patchName)) {
        reportFailure(context_, startFailed);
        return startFailed;
    }
    try {
        runner_.setCommandLine(patchToolCommandLine(context_.launcher, patchName, game));
        runner_.StartCommand();
    } catch (const std::exception&) {
        reportFailure(context_, startFailed);
        return startFailed;
    }
    return std::nullopt;
}

std::optional<StageFailure> PatchToolRun::lineArrived() {
    // Once a fault is reported, later lines are ignored, so the alarm and the clean-up happen only
    // once.
    if (fatal_)
        return std::nullopt;
    const QStringList lines = runner_.CollectedOutput();
    context_.report.showToolOutput(lines);
    context_.checkpoint();
    const QString output = collectedText(lines);
    if (!output.contains(FatalPhrase))
        return std::nullopt;

    fatal_ = true;
    context_.report.logBook(text::FatalLog + output);
    context_.report.showStatus(QString());
    // No log line, since the log book has just received the tool's whole output under FatalLog.
    const StageFailure fatal{text::Fatal, QString(), true};
    context_.report.showAlarm(fatal.message);
    runner_.StopCommand();
    // msleep takes the count as milliseconds and blocks this thread until the pause is over.
    QThread::msleep(static_cast<unsigned long>(fatalPause_.count()));
    cleanUpLauncherFolder(context_.launcher);
    return fatal;
}

} // namespace ruz::patch
