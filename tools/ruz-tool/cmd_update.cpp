// update: the launcher's whole update on a launcher folder, with no window.
//
//   ruz-tool update LAUNCHERFOLDER [URL]
//       Runs the version check, the patch cycle and the patch tool as the launcher does on its
//       start: UOPfad.dat, the proxy lines of Optionen.dat, the log book Errorlog.dat, the
//       clean-up, RUZivoduvLokal.txt, all as the window leaves them. URL is the download base
//       (the launcher's first argument); without it the built-in one. Prints each status text and
//       the patch tool's lines as they come; on a terminal, one line with the progress of the
//       current download or verification. Exit 0 at the ready state; 1 with the failure's message
//       on stderr otherwise. SIGINT and SIGTERM call the stages off (a download or verification
//       at work ends at its next checkpoint; what a large file's download has fetched stays in
//       the partial-download folder for the next run), end the patch tool, clean the launcher
//       folder up and exit 1.
//
//   ruz-tool update --repair LAUNCHERFOLDER [URL]
//       The same, but the game files are checked even when RUZivoduvLokal.txt says the game
//       folder is current, and whatever differs is mended from the shard's file store: the
//       settings dialog's "Spieldateien prüfen".
//
//       Where UOPfad.dat names an empty or missing folder and the shard's file store holds every
//       file of the current version, the update installs the game there (patch/install_stage.h);
//       a run that ended early goes on the next time.
//
//   ruz-tool install LAUNCHERFOLDER GAMEFOLDER [URL]
//       Writes GAMEFOLDER (empty or missing, or where an earlier install is under way) into the
//       launcher folder's UOPfad.dat and runs the update, which installs the game there. A folder
//       that holds other files is refused, and UOPfad.dat is left as it was.
#include "commands.h"

#include "core/desktop_texts.h"
#include "core/download_base.h"
#include "core/folders.h"
#include "core/progress_text.h"
#include "patch/install_stage.h"
#include "patch/update_engine.h"
#include "platform/error.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace ruz::tool {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

QByteArray printable(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return lines.toLocal8Bit();
}

// The update's events on a terminal: status texts and the tool's lines go to the standard output
// as they come, the progress to one line that is rewritten while it moves.
class Console {
public:
    Console() : terminal_(::isatty(STDOUT_FILENO) == 1) {}

    void status(const QString& text) {
        toolLines_ = 0;
        if (!text.isEmpty())
            printLine(printable(text));
    }
    void toolOutput(const QStringList& lines) {
        if (lines.size() < toolLines_)
            toolLines_ = 0;
        for (; toolLines_ < lines.size(); ++toolLines_)
            printLine(printable(lines[toolLines_]));
    }
    void progress(const Progress& progress) {
        // The bytes behind the bar while a file downloads or the game folder is checked.
        if (progress.bytesDone >= 0 && progress.percent != 100) {
            if (!clock_.isValid())
                clock_.start();
            bytesText_ = meter_.sample(clock_.elapsed(), progress.bytesDone, progress.bytesTotal);
        }
        if (progress.percent == Progress::BarUnchanged)
            return;
        if (progress.percent >= 100)
            bytesText_.clear();
        if (!terminal_)
            return;
        QByteArray line = QByteArray::number(progress.percent).rightJustified(3) + " %";
        if (!bytesText_.isEmpty())
            line += "  " + printable(bytesText_);
        std::fprintf(stdout, "\r\033[K%s", line.constData());
        std::fflush(stdout);
        progressShown_ = true;
    }
    void endProgressLine() {
        if (progressShown_)
            std::fprintf(stdout, "\r\033[K");
        progressShown_ = false;
        std::fflush(stdout);
    }

private:
    void printLine(const QByteArray& line) {
        endProgressLine();
        std::fprintf(stdout, "%s\n", line.constData());
        std::fflush(stdout);
    }

    bool terminal_;
    qsizetype toolLines_ = 0;
    bool progressShown_ = false;
    ProgressMeter meter_;
    QElapsedTimer clock_;
    QString bytesText_;
};

void printUpdateError(const QString& message) {
    std::fprintf(stderr, "%s\n", printable(message).constData());
    std::fflush(stderr);
}

} // namespace

namespace {

// The update on a launcher folder; `gameFolder`, when given, is written into UOPfad.dat first
// (once the folder is known to be installable).
int runUpdate(const QString& launcherArg, const QString& url, bool repair,
              const std::optional<QString>& gameFolder) {
    const QStringList args{launcherArg};
    if (!platform::folderExists(args[0])) {
        printUpdateError(QStringLiteral("\"%1\" ist kein Ordner.").arg(args[0]));
        return 2;
    }

    // One update per launcher folder: a window or another update at work there goes first.
    const std::unique_ptr<platform::InstanceLock> lock = platform::InstanceLock::acquire(args[0]);
    if (!lock) {
        printUpdateError(platform::InstanceLock::windowListens(args[0])
                             ? desktop_text::WindowOpen
                             : desktop_text::AlreadyRunning);
        return 1;
    }

    const LauncherFolder launcher(
        platform::withTrailingSeparator(QFileInfo(args[0]).absoluteFilePath()));
    if (gameFolder) {
        const GameFolder game(
            platform::withTrailingSeparator(QFileInfo(*gameFolder).absoluteFilePath()));
        if (!patch::isEmptyOrMissingFolder(game.path()) &&
            !patch::installUnderWay(launcher, game)) {
            printUpdateError(
                QStringLiteral("Im Verzeichnis \"%1\" liegen schon andere Dateien: dort wird "
                               "Ultima-Online nicht installiert. Bitte gib ein leeres oder "
                               "neues Verzeichnis an.")
                    .arg(game.path()));
            return 1;
        }
        platform::saveLines(launcher.installPath(), {game.path()});
    }

    // What a stage does not word for the player ends the update as a failure with its message;
    // that is printed once, below.
    // No window to watch and nobody to ask for the game folder: the stages follow one another at
    // once; the pause after a fatal error of the patch tool stays, the tool must let go of the
    // files before the clean-up.
    patch::UpdateEngine engine({launcher,
                                downloadBaseFrom(url),
                                {},
                                {std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                 patch::UpdatePace().fatalPause},
                                repair});
    Console console;
    // An alarm waits for what comes next: the window's line for a missing game folder tells the
    // player to restart the window, the tool has its own line for that.
    QString heldAlarm;
    auto printHeldAlarm = [&] {
        if (!heldAlarm.isEmpty())
            console.status(std::exchange(heldAlarm, QString()));
    };
    QObject::connect(&engine, &patch::UpdateEngine::statusShown, &engine,
                     [&](const QString& text, bool alarm) {
                         printHeldAlarm();
                         if (alarm)
                             heldAlarm = text;
                         else
                             console.status(text);
                     });
    QObject::connect(&engine, &patch::UpdateEngine::toolOutput, &engine,
                     [&](const QStringList& lines) {
                         printHeldAlarm();
                         console.toolOutput(lines);
                     });
    QObject::connect(&engine, &patch::UpdateEngine::progressed, &engine,
                     [&](const Progress& progress) {
                         printHeldAlarm();
                         console.progress(progress);
                     });
    QObject::connect(&engine, &patch::UpdateEngine::finished, &engine, [&engine] {
        QTimer::singleShot(0, &engine, [] { QCoreApplication::exit(); });
    });

    // Ctrl-C and a polite kill: the stage at work ends at its next checkpoint, the patch tool at
    // once, and the launcher folder is cleaned up.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        printUpdateError(QStringLiteral("Die Signalbehandlung konnte nicht eingerichtet werden."));
        return 1;
    }
    QSocketNotifier stopSignals(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopSignals, &QSocketNotifier::activated, &engine, [&] {
        unsigned char byte = 0;
        while (::read(signalPipe[0], &byte, 1) == 1) {
        }
        engine.cancel(patch::ToolOnCancel::Stop);
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    engine.start();
    QCoreApplication::exec();
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    console.endProgressLine();

    const std::optional<patch::UpdateOutcome>& outcome = engine.outcome();
    if (!outcome || outcome->kind != patch::UpdateOutcome::Kind::NeedsInstallPath)
        printHeldAlarm();
    if (!outcome) {
        printUpdateError(QStringLiteral("Abgebrochen: die Aktualisierung wurde unterbrochen."));
        return 1;
    }
    switch (outcome->kind) {
    case patch::UpdateOutcome::Kind::Ready:
        return 0;
    case patch::UpdateOutcome::Kind::Cancelled:
        printUpdateError(QStringLiteral("Abgebrochen: die Aktualisierung wurde unterbrochen."));
        return 1;
    case patch::UpdateOutcome::Kind::NeedsInstallPath:
        printUpdateError(
            QStringLiteral("Kein gültiger UO-Installationspfad: Schreibe den Ordner des "
                           "Spiels (mit %1) in die erste Zeile der Datei %2")
                .arg(GameFolder::SkillsFile, launcher.installPath()));
        return 1;
    case patch::UpdateOutcome::Kind::Failed:
        break;
    }
    printUpdateError(outcome->message);
    return 1;
}

} // namespace

int cmdUpdate(const QStringList& arguments) {
    const Arguments parsed = parseArguments(arguments, {"--repair"});
    const QStringList& args = parsed.positional;
    if (args.isEmpty() || args.size() > 2)
        throw UsageError();
    return runUpdate(args[0], args.value(1), parsed.has(QStringLiteral("--repair")), std::nullopt);
}

int cmdInstall(const QStringList& arguments) {
    const Arguments parsed = parseArguments(arguments, {});
    const QStringList& args = parsed.positional;
    if (args.size() < 2 || args.size() > 3)
        throw UsageError();
    return runUpdate(args[0], args.value(2), false, args[1]);
}

} // namespace ruz::tool
